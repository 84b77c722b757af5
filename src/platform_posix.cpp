#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"

extern char** environ;

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

#ifdef __APPLE__
const char* const kToolFolder = "bin/macos/";
#else
const char* const kToolFolder = "bin/linux/";
#endif

}  // namespace

int runProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& stdoutFile) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos) {
      printf("ERROR: Argument for %s holds a NUL byte\n", program.c_str());
      return kProcessFailed;
    }
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int outFd = -1;
  if (!stdoutFile.empty()) {
    // Close-on-exec, so that children started at the same time from other
    // threads do not inherit it.
    outFd = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outFd < 0) {
      printf("ERROR: Couldn't create %s: %s\n", stdoutFile.c_str(), std::strerror(errno));
      posix_spawn_file_actions_destroy(&actions);
      return kProcessFailed;
    }
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  }

  std::fflush(stdout);
  pid_t pid = 0;
  int spawnError = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (outFd >= 0) close(outFd);
  if (spawnError != 0) {
    printf("ERROR: Couldn't start %s: %s\n", program.c_str(), std::strerror(spawnError));
    return kProcessFailed;
  }

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return kProcessFailed;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : kProcessFailed;
}

std::string localToolPath(const std::string& name) { return kToolFolder + name; }

std::string findTool(const std::string& name) {
  const std::string local = localToolPath(name);
  if (access(local.c_str(), F_OK) == 0) return local;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    start = end + 1;
    if (folder.empty()) continue;
    std::string candidate = folder + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return "";
}

bool environmentVariable(const char* name, std::string& value) {
  const char* text = std::getenv(name);
  if (!text) return false;
  value = text;
  return true;
}

std::string defaultMusicFolder() {
  std::string folder;
  if (environmentVariable("XDG_MUSIC_DIR", folder)) return folder;
  if (environmentVariable("HOME", folder)) return folder + "/Music";
  return "";
}

std::filesystem::path pathFromUtf8(const std::string& text) { return std::filesystem::path(text); }

std::string utf8FromPath(const std::filesystem::path& path) { return path.string(); }

void prepareConsole() {}
