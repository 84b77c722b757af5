// The least any driver of strict batches loses on this machine: starts the
// download calls the program makes, four at a time, each batch after the
// last one ended, and does nothing else.
//
//   batch_floor <yt-dlp> <file of links, one a line>
//
// Run in a folder prepared like the program's; the stand-in logs the calls.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: batch_floor <yt-dlp> <links file>\n");
    return 2;
  }
  std::vector<std::string> links;
  std::ifstream in(argv[2]);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) links.push_back(line);

  for (size_t start = 0; start < links.size(); start += 4) {
    std::vector<pid_t> batch;
    for (size_t i = start; i < links.size() && i < start + 4; ++i) {
      std::vector<std::string> args = {argv[1],
                                       "--js-runtimes",
                                       "deno",
                                       "--quiet",
                                       "--no-playlist",
                                       "-f",
                                       "bestaudio/best",
                                       "-x",
                                       "--audio-format",
                                       "mp3",
                                       "-o",
                                       "tmp/download/_%(title)s.%(ext)s",
                                       "--",
                                       links[i]};
      std::vector<char*> pointers;
      for (std::string& arg : args) pointers.push_back(&arg[0]);
      pointers.push_back(nullptr);
      pid_t pid = 0;
      if (posix_spawn(&pid, argv[1], nullptr, nullptr, pointers.data(), environ) == 0)
        batch.push_back(pid);
    }
    for (pid_t pid : batch) waitpid(pid, nullptr, 0);
  }
  return 0;
}
