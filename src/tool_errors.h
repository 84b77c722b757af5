// What a tool writes to its standard error, sent to a file of the workspace
// and read back as its lines, as the file grows while the tool runs: the one
// reader of every yt-dlp call's error lines (the record's dump, the listing,
// each download run), which the stages print and hear YouTube's answers in.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class ToolErrors {
 public:
  // Makes `file` empty, for a tool about to be started with its standard
  // error there; problem() says why it could not be made.
  explicit ToolErrors(std::string file);
  // Removes the file, whose lines have been read.
  ~ToolErrors();
  ToolErrors(const ToolErrors&) = delete;
  ToolErrors& operator=(const ToolErrors&) = delete;

  const std::string& file() const { return file_; }
  // Why the file could not be made; empty when it was.
  const std::string& problem() const { return problem_; }
  // The whole lines written since the last call, each without its line end.
  std::vector<std::string> newLines();
  // Once the tool has ended: the lines written since the last call, the last
  // one also when no line end closes it.
  std::vector<std::string> lastLines();

 private:
  std::string file_;
  std::string problem_;
  FILE* stream_ = nullptr;
  std::string unfinished_;  // the start of a line still being written
};
