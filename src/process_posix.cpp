// The POSIX side of process.h (Linux and macOS).
//
// Every tool leads a process group of its own, which the processes it starts
// join (yt-dlp's one-file build does its work in a child of its starter). A
// keeper process, forked at start-up before any thread, holds the read end of
// a pipe whose write end only the program holds; the program writes each
// group there as it starts and as it ends. When the program ends, however it
// ends (SIGKILL among the ways), the pipe reaches its end and the keeper kills
// every group still listed.
//
// SIGINT, SIGTERM and SIGHUP are blocked in every thread and taken by one
// thread of their own, which ends the program only while no tool is between
// its start and its listing.
//
// On Linux a tool is started with vfork and also asks the kernel to kill it
// when the thread that started it ends (PR_SET_PDEATHSIG). Elsewhere it is
// started with posix_spawn; PELLORIN_PROCESS_GROUPS selects that way on Linux
// too, to test it.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "process.h"

#if defined(__linux__) && !defined(PELLORIN_PROCESS_GROUPS)
#define PELLORIN_PARENT_DEATH_SIGNAL 1
#include <pthread.h>
#include <sys/prctl.h>
#else
#include <spawn.h>
#endif

extern char** environ;

namespace {

// The write end of the keeper's pipe; -1 when there is no keeper.
int keeperPipe = -1;
// Held from a tool's start to its listing, and by the thread that ends the
// program on a signal.
std::mutex startingTools;

sigset_t endingSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signalNumber);
  return signals;
}

// Tells the keeper that the group `group` started (positive) or ended
// (negative). One write of four bytes is never split or interleaved.
void tellKeeper(std::int32_t group) {
  if (keeperPipe < 0) return;
  while (write(keeperPipe, &group, sizeof group) < 0 && errno == EINTR) {
  }
}

[[noreturn]] void runKeeper(int readEnd) {
  // Nothing of the program's stays open here: not its output (a reader
  // waiting for its end), not its working folder.
  int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= STDERR_FILENO; ++fd) dup2(null, fd);
  for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd)
    if (fd != readEnd) close(fd);
  if (chdir("/") != 0) {
  }
  // The keys that end the program reach its whole process group; the keeper
  // outlives the program to end the tools.
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(signalNumber, SIG_IGN);
  std::set<std::int32_t> groups;
  std::int32_t group = 0;
  ssize_t got;
  while ((got = read(readEnd, &group, sizeof group)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (got != static_cast<ssize_t>(sizeof group)) break;
    if (group > 0)
      groups.insert(group);
    else
      groups.erase(-group);
  }
  for (std::int32_t leader : groups) kill(-leader, SIGKILL);
  _exit(0);
}

void startKeeper() {
  int ends[2];
  if (pipe(ends) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    close(ends[1]);
    runKeeper(ends[0]);
  }
  close(ends[0]);
  if (pid < 0) {
    close(ends[1]);
    return;
  }
  // No tool inherits the write end, or the pipe would outlive the program.
  fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  keeperPipe = ends[1];
}

// Takes the ending signals for the whole program: waits for one, lets no tool
// start meanwhile, and ends the program with it as its default action would.
void endOnSignals() {
  sigset_t signals = endingSignals();
  int signalNumber = 0;
  while (sigwait(&signals, &signalNumber) != 0) {
  }
  startingTools.lock();
  signal(signalNumber, SIG_DFL);
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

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

// Starts `program` in a child that leads a process group of its own and asks
// to be killed when the thread that started it ends; should the program have
// ended already, the child ends at once. vfork, so that starting a tool costs
// no copy of the program's memory: the child runs in this process's memory
// until execve, and this thread waits for it till then. So the child only
// makes system calls on what was prepared before. A failed execve is reported
// through a close-on-exec pipe, which works as well where vfork is a fork
// (under ThreadSanitizer). Returns the child's pid, or -1 with `error` set to
// errno.
pid_t startChild(const char* program, char* const* argv, int inputFd, int outputFd, int errorFd,
                 const rlimit* memory, int& error) {
  int execFailure[2];
  if (pipe2(execFailure, O_CLOEXEC) != 0) {
    error = errno;
    return -1;
  }
  // No signal handler may run in the child while it shares our memory; the
  // tool gets every signal unblocked and SIGPIPE's default action.
  sigset_t all, previous, none;
  sigfillset(&all);
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t parent = getpid();
  pid_t pid = vfork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);
    signal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if ((!memory || setrlimit(RLIMIT_AS, memory) == 0) && dup2(inputFd, STDIN_FILENO) >= 0 &&
        (outputFd < 0 || dup2(outputFd, STDOUT_FILENO) >= 0) &&
        (errorFd < 0 || dup2(errorFd, STDERR_FILENO) >= 0))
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

#else

// posix_spawn has no way to limit the child's memory; macOS does not enforce
// such a limit anyway.
pid_t startChild(const char* program, char* const* argv, int inputFd, int outputFd, int errorFd,
                 const rlimit*, int& error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
  if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  if (errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  error = posix_spawn(&pid, program, &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

#endif

// Waits for the child `pid`; after `timeoutMs` (0: never), or once `*stop`
// is set, its group is killed. False when waiting failed.
bool waitForChild(pid_t pid, const ProcessLimits& limits, int& status, bool& timedOut) {
  if (limits.timeoutMs <= 0 && !limits.stop) {
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return waited >= 0;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.timeoutMs);
  // Polled: a bounded run is a short one, and a few milliseconds late is soon enough.
  for (long long pauseMs = 1;; pauseMs = std::min<long long>(pauseMs * 2, 20)) {
    const pid_t waited = waitpid(pid, &status, WNOHANG);
    if (waited == pid) return true;
    if (waited < 0 && errno != EINTR) return false;
    if (limits.stop && limits.stop->load()) break;
    if (limits.timeoutMs > 0 && std::chrono::steady_clock::now() >= deadline) {
      timedOut = true;
      break;
    }
    usleep(static_cast<useconds_t>(pauseMs * 1000));
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  pid_t waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return waited >= 0;
}

}  // namespace

void prepareProcess() {
  signal(SIGPIPE, SIG_IGN);
  startKeeper();
  // Blocked here, before any thread, so that every thread has them blocked.
  sigset_t signals = endingSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    std::thread(endOnSignals).detach();
  } catch (const std::exception&) {
    // Without the thread the signals end the program as they always do.
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  }
}

namespace {

// Opens `file` (created, or emptied) for a child's output, numbered above the
// standard streams; -1 with the reason in `failure` when it cannot be.
int openOutput(const std::string& file, std::string& failure) {
  const int fd =
      aboveStandardStreams(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd < 0) failure = "Couldn't create " + file + ": " + std::strerror(errno);
  return fd;
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdoutFile, const ProcessLimits& limits,
                         const std::string& stderrFile) {
  ProcessResult result;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Close-on-exec, so that children started at the same time from other
  // threads do not inherit them.
  int inputFd = aboveStandardStreams(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (inputFd < 0) {
    result.failure = std::string("Couldn't open /dev/null: ") + std::strerror(errno);
    return result;
  }
  const int outputFd = stdoutFile.empty() ? -1 : openOutput(stdoutFile, result.failure);
  const int errorFd =
      stderrFile.empty() || !result.failure.empty() ? -1 : openOutput(stderrFile, result.failure);
  if (!result.failure.empty()) {
    for (int fd : {inputFd, outputFd, errorFd})
      if (fd >= 0) close(fd);
    return result;
  }
  rlimit memory = {static_cast<rlim_t>(limits.memoryBytes),
                   static_cast<rlim_t>(limits.memoryBytes)};
  std::fflush(stdout);
  int startError = 0;
  pid_t pid;
  {
    std::lock_guard<std::mutex> starting(startingTools);
    pid = startChild(program.c_str(), argv.data(), inputFd, outputFd, errorFd,
                     limits.memoryBytes > 0 ? &memory : nullptr, startError);
    if (pid > 0) tellKeeper(pid);
  }
  for (int fd : {inputFd, outputFd, errorFd})
    if (fd >= 0) close(fd);
  if (pid < 0) {
    result.failure = "Couldn't start " + program + ": " + std::strerror(startError);
    return result;
  }
  int status = 0;
  const bool waited = waitForChild(pid, limits, status, result.timedOut);
  // Whatever the tool left running in its group ends with it.
  kill(-pid, SIGKILL);
  tellKeeper(-pid);
  if (waited && !result.timedOut && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}
