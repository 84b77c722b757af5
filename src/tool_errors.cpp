#include "tool_errors.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform.h"
#include "utils.h"

ToolErrors::ToolErrors(std::string file) : file_(std::move(file)) {
  // Made here, empty, and read from its start: the tool writes it from there.
  stream_ = openFile(file_, "w+b");
  if (!stream_)
    problem_ = "Couldn't create " + file_ + ": " +
               std::error_code(errno, std::generic_category()).message();
}

ToolErrors::~ToolErrors() {
  if (!stream_) return;
  std::fclose(stream_);
  // Its lines have been read: nothing is left of them in the workspace.
  std::error_code error;
  std::filesystem::remove(pathFromUtf8(file_), error);
}

std::vector<std::string> ToolErrors::newLines() {
  return stream_ ? newWholeLines(stream_, unfinished_) : std::vector<std::string>();
}

std::vector<std::string> ToolErrors::lastLines() {
  std::vector<std::string> lines = newLines();
  if (!unfinished_.empty()) {
    std::vector<std::string> rest = linesFromText(unfinished_);
    lines.insert(lines.end(), rest.begin(), rest.end());
    unfinished_.clear();
  }
  return lines;
}
