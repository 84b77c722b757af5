#include "powercut_disk.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace {

#ifdef PELLORIN_POWERCUT_FS
const char* const kFileSystem = PELLORIN_POWERCUT_FS;
#else
const char* const kFileSystem = nullptr;  // libfuse3 was missing when the build was configured
#endif

// How long the file system gets to mount, to answer a cut and to end.
const auto kPatience = std::chrono::seconds(10);

bool isExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// fusermount3 on the PATH or where Debian puts it; empty when there is none.
std::string fusermountPath() {
  const char* path = getenv("PATH");
  std::string dirs = std::string(path ? path : "") + ":/usr/bin:/bin";
  size_t begin = 0;
  while (begin <= dirs.size()) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(begin, end - begin);
    if (!dir.empty() && isExecutableFile(dir + "/fusermount3")) return dir + "/fusermount3";
    begin = end + 1;
  }
  return "";
}

// The device that `folder` is on; 0 when it cannot be read.
dev_t deviceOf(const std::string& folder) {
  struct stat info;
  return stat(folder.c_str(), &info) == 0 ? info.st_dev : 0;
}

// Starts `argv` with its standard input from `in` and its output to `out`
// (-1: the caller's). Its pid, or -1 with `error` set.
pid_t spawn(const std::vector<std::string>& argv, int in, int out, std::string& error) {
  std::vector<char*> args;
  std::vector<std::string> texts = argv;
  for (std::string& text : texts) args.push_back(&text[0]);
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  pid_t pid = -1;
  const int failure = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) {
    error = "cannot start " + argv[0] + ": " + strerror(failure);
    return -1;
  }
  return pid;
}

// Waits up to kPatience for `pid` to end; true once it has been reaped, with
// its wait status in `status` when given.
bool waitForEnd(pid_t pid, int* status = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    int ended = 0;
    const pid_t reaped = waitpid(pid, &ended, WNOHANG);
    if (reaped == pid && status) *status = ended;
    if (reaped == pid || (reaped < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// "exit status N" or "signal N".
std::string describeEnd(int status) {
  return WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                           : "signal " + std::to_string(WTERMSIG(status));
}

// Detaches whatever is mounted on `folder`; false with `error` set when fusermount3 fails.
bool detachMount(const std::string& folder, std::string& error) {
  const std::string fusermount = fusermountPath();
  if (fusermount.empty()) {
    error = "fusermount3 is not installed";
    return false;
  }
  const pid_t pid = spawn({fusermount, "-u", "-z", folder}, -1, -1, error);
  if (pid < 0) return false;
  if (!waitForEnd(pid)) {
    kill(pid, SIGKILL);
    waitForEnd(pid);
    error = "fusermount3 -u -z " + folder + " did not end";
    return false;
  }
  return true;
}

// Writes all of `text` to the pipe `fd`; a reader that has gone makes it
// fail with EPIPE instead of killing the test with SIGPIPE.
bool writeToPipe(int fd, const std::string& text, std::string& error) {
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  size_t written = 0;
  int failure = 0;
  while (written < text.size()) {
    const ssize_t count = write(fd, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      failure = errno;
      break;
    }
    written += static_cast<size_t>(count);
  }
  if (failure == EPIPE) {
    const timespec none = {0, 0};
    sigtimedwait(&pipeSignal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (failure != 0) error = strerror(failure);
  return failure == 0;
}

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

bool PowerCutDisk::available(std::string& why) {
  if (!kFileSystem) {
    why = "powercut-fs was not built: libfuse3 (pkg-config fuse3) was not found at configure time";
    return false;
  }
  const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("/dev/fuse cannot be opened: ") + strerror(errno);
    return false;
  }
  close(fd);
  if (fusermountPath().empty()) {
    why = "fusermount3 is not installed (Debian's fuse3 package)";
    return false;
  }
  if (!isExecutableFile(kFileSystem)) {
    why = std::string(kFileSystem) + " is missing: build the powercut_fs target";
    return false;
  }
  return true;
}

PowerCutDisk::~PowerCutDisk() { unmount(); }

bool PowerCutDisk::mount(const std::string& folder) {
  error_.clear();
  if (!folder_.empty()) {
    error_ = "a disk is mounted on " + folder_ + " already";
    return false;
  }
  if (!available(error_)) return false;
  struct stat info;
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error_ = folder + " is not a folder";
    return false;
  }
  // Close-on-exec, so that only the file system holds the other ends: a test
  // that dies must close its commands and so unmount the disk.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + strerror(errno);
    return false;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + strerror(errno);
    close(in[0]);
    close(in[1]);
    return false;
  }
  daemon_ = spawn({kFileSystem, folder}, in[0], out[1], error_);
  close(in[0]);
  close(out[1]);
  commands_ = in[1];
  answers_ = out[0];
  if (daemon_ < 0) {
    closeFd(commands_);
    closeFd(answers_);
    return false;
  }
  folder_ = folder;
  folderDevice_ = info.st_dev;
  answered_.clear();
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    int status = 0;
    if (waitpid(daemon_, &status, WNOHANG) == daemon_) {
      daemon_ = -1;
      error_ = "powercut-fs ended before " + folder + " was mounted (" + describeEnd(status) + ")";
      closeFd(commands_);
      closeFd(answers_);
      folder_.clear();
      return false;
    }
    const dev_t device = deviceOf(folder);
    if (device != 0 && device != folderDevice_) return true;
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string reason = folder + " was not mounted within 10 s";
  unmount();
  error_ = reason;
  return false;
}

bool PowerCutDisk::cut() {
  error_.clear();
  if (daemon_ < 0) {
    error_ = "no disk is mounted";
    return false;
  }
  std::string failure;
  if (!writeToPipe(commands_, "cut\n", failure)) {
    error_ = "cannot send the cut to powercut-fs: " + failure;
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (answered_.find("cut\n") == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) {
      error_ = "powercut-fs did not answer the cut within 10 s";
      return false;
    }
    pollfd ready = {answers_, POLLIN, 0};
    const int events = poll(&ready, 1, 100);
    if (events < 0 && errno != EINTR) {
      error_ = std::string("poll: ") + strerror(errno);
      return false;
    }
    if (events <= 0) continue;
    char buffer[256];
    const ssize_t count = read(answers_, buffer, sizeof buffer);
    if (count == 0) {
      error_ = "powercut-fs ended before it answered the cut";
      return false;
    }
    if (count > 0) answered_.append(buffer, static_cast<size_t>(count));
  }
  answered_.erase(0, answered_.find("cut\n") + 4);
  return true;
}

bool PowerCutDisk::unmount() {
  if (folder_.empty()) return true;
  error_.clear();
  // The end of its commands makes the file system unmount and end.
  closeFd(commands_);
  std::string ending;  // what was wrong with the file system's end
  if (daemon_ > 0) {
    int status = 0;
    if (!waitForEnd(daemon_, &status)) {
      ending = "powercut-fs did not end within 10 s";
      std::string ignored;
      detachMount(folder_, ignored);
      kill(daemon_, SIGKILL);
      waitForEnd(daemon_);
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ending = "powercut-fs ended with " + describeEnd(status);
    }
  }
  daemon_ = -1;
  closeFd(answers_);
  // A file system that died is unmounted by fusermount3 once it sees that,
  // which may take a moment.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (deviceOf(folder_) != folderDevice_ && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string failure;
  if (deviceOf(folder_) != folderDevice_) detachMount(folder_, failure);
  const bool unmounted = deviceOf(folder_) == folderDevice_;
  if (!unmounted)
    error_ = folder_ + " is still a mount" + (failure.empty() ? "" : ": " + failure);
  else
    error_ = ending;
  folder_.clear();
  return unmounted && ending.empty();
}
