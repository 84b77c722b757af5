// The POSIX side of platform.h (Linux and macOS).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform.h"
#include "utils.h"

// On Linux every child asks the kernel to kill it when the thread that started
// it ends (PR_SET_PDEATHSIG), which needs a fork of our own. Elsewhere the
// children are started with posix_spawn, each leading a process group that a
// handler for SIGINT, SIGTERM and SIGHUP kills before the program ends.
// PELLORIN_PROCESS_GROUPS selects the second way on Linux too, to test it.
#if defined(__linux__) && !defined(PELLORIN_PROCESS_GROUPS)
#define PELLORIN_PARENT_DEATH_SIGNAL 1
#include <pthread.h>
#include <sys/prctl.h>
#else
#include <spawn.h>

#include <atomic>
#endif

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

// A descriptor of ours numbered 3 or above, so that handing it to a child as
// its standard input or output cannot overwrite the other (a program started
// with its own standard streams closed gets those numbers from open).
int aboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

#ifdef PELLORIN_PARENT_DEATH_SIGNAL

// The program ignores SIGPIPE; its tools get the default back.
void restoreBrokenPipeSignal() {
  struct sigaction standard;
  std::memset(&standard, 0, sizeof standard);
  standard.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &standard, nullptr);
}

// Starts `program` in a child that asks to be killed when the thread that
// started it ends, and so with the program; should the program have ended
// already, the child ends at once. vfork, so that starting a tool costs no
// copy of the program's memory: the child runs in this process's memory until
// execve, and this thread waits for it till then. So the child only makes
// system calls on what was prepared before. A failed execve is reported
// through a close-on-exec pipe, which works as well where vfork is a fork
// (under ThreadSanitizer). Returns the child's pid, or -1 with `error` set to
// errno.
pid_t startChild(const char* program, char* const* argv, int inputFd, int outputFd, int& error) {
  int execFailure[2];
  if (pipe2(execFailure, O_CLOEXEC) != 0) {
    error = errno;
    return -1;
  }
  // No signal handler may run in the child while it shares our memory.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t parent = getpid();
  pid_t pid = vfork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    restoreBrokenPipeSignal();
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (dup2(inputFd, STDIN_FILENO) >= 0 && (outputFd < 0 || dup2(outputFd, STDOUT_FILENO) >= 0))
      execve(program, argv, environ);
    int failure = errno;
    ssize_t ignored = write(execFailure[1], &failure, sizeof failure);
    (void)ignored;
    _exit(127);
  }
  if (pid < 0) error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close(execFailure[1]);
  if (pid > 0) {
    // The pipe closes at exec; a number arriving means exec failed.
    int failure = 0;
    ssize_t got;
    while ((got = read(execFailure[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof failure)) {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      error = failure;
      pid = -1;
    }
  }
  close(execFailure[0]);
  return pid;
}

void forgetChild(pid_t) {}

void endChildrenOnSignals() {}

#else

// The process groups of the running children, for the signal handler. A slot
// holds 0 when free; there are never more children than slots (four workers
// and the main thread).
std::atomic<pid_t> runningChildren[16];

void endChildrenAndDie(int signalNumber) {
  for (std::atomic<pid_t>& child : runningChildren) {
    pid_t pid = child.load();
    if (pid > 0) kill(-pid, SIGKILL);
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void endChildrenOnSignals() {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = endChildrenAndDie;
    sigaction(signalNumber, &action, nullptr);
  }
}

void rememberChild(pid_t pid) {
  for (std::atomic<pid_t>& child : runningChildren) {
    pid_t free = 0;
    if (child.compare_exchange_strong(free, pid)) return;
  }
}

void forgetChild(pid_t pid) {
  for (std::atomic<pid_t>& child : runningChildren) {
    pid_t own = pid;
    if (child.compare_exchange_strong(own, 0)) return;
  }
}

pid_t startChild(const char* program, char* const* argv, int inputFd, int outputFd, int& error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
  if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  // No signal may end the program between the start and the record of the child.
  sigset_t ending, previous;
  sigemptyset(&ending);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signalNumber);
  pthread_sigmask(SIG_BLOCK, &ending, &previous);
  pid_t pid = 0;
  error = posix_spawn(&pid, program, &actions, &attributes, argv, environ);
  if (error == 0) rememberChild(pid);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

#endif

}  // namespace

void prepareProcess() {
  signal(SIGPIPE, SIG_IGN);
  endChildrenOnSignals();
}

int runProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& stdoutFile) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // Close-on-exec, so that children started at the same time from other
  // threads do not inherit them.
  int inputFd = aboveStandardStreams(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (inputFd < 0) {
    printError("Couldn't open /dev/null: %s", std::strerror(errno));
    return kProcessFailed;
  }
  int outputFd = -1;
  if (!stdoutFile.empty()) {
    outputFd = aboveStandardStreams(
        open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (outputFd < 0) {
      printError("Couldn't create %s: %s", stdoutFile.c_str(), std::strerror(errno));
      close(inputFd);
      return kProcessFailed;
    }
  }

  std::fflush(stdout);
  int startError = 0;
  pid_t pid = startChild(program.c_str(), argv.data(), inputFd, outputFd, startError);
  close(inputFd);
  if (outputFd >= 0) close(outputFd);
  if (pid < 0) {
    printError("Couldn't start %s: %s", program.c_str(), std::strerror(startError));
    return kProcessFailed;
  }

  int status = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  forgetChild(pid);
  if (waited < 0) return kProcessFailed;
  return WIFEXITED(status) ? WEXITSTATUS(status) : kProcessFailed;
}

LockResult lockFileForLife(const std::string& path, std::string& reason) {
  // Close-on-exec: a tool left running must not hold the lock.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    reason = std::strerror(errno);
    return LockResult::kFailed;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return LockResult::kBusy;
    reason = std::strerror(error);
    return LockResult::kFailed;
  }
  // The descriptor stays open, and the lock held, until the process ends.
  return LockResult::kLocked;
}

bool exchangeEntries(const std::filesystem::path& a, const std::filesystem::path& b,
                     std::error_code& error) {
#ifdef __linux__
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
    error.clear();
    return true;
  }
  const int failure = errno;
  // Kernels and file systems without the exchange step say so in these ways.
  if (failure == EINVAL || failure == ENOSYS || failure == EOPNOTSUPP)
    error = std::make_error_code(std::errc::function_not_supported);
  else
    error = std::error_code(failure, std::generic_category());
  return false;
#else
  (void)a;
  (void)b;
  error = std::make_error_code(std::errc::function_not_supported);
  return false;
#endif
}

std::string entryIdentity(const std::filesystem::path& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return "";
  return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(info.st_ino));
}

std::string errorText(int code, const std::string&) { return std::strerror(code); }

FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::string localToolPath(const std::string& name) { return kToolFolder + name; }

std::string findTool(const std::string& name) {
  const std::string local = localToolPath(name);
  if (access(local.c_str(), F_OK) == 0) return local;
  std::string folders;
  environmentVariable("PATH", folders);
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
  if (!text || !*text) return false;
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

std::filesystem::path systemPath(const std::filesystem::path& path) { return path; }

std::filesystem::path plainPath(const std::filesystem::path& path) { return path; }

void writeOutput(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

bool readToken(std::string& token) { return static_cast<bool>(std::cin >> token); }

void prepareConsole() {}
