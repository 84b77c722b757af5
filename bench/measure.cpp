// Runs one program and reports what it cost by itself, apart from the
// children it started:
//
//   measure [--peak] <report file> <program> [args...]
//
// Appends one line to the report file:
//
//   start=<us> end=<us> status=<exit status> cpu_ms=<user+sys> peak_kb=<VmHWM>
//
// start and end are steady-clock microseconds (the clock the yt-dlp stand-in
// logs in), taken just before the program is started and just after it ended.
// cpu_ms is the program's own user and system time, its threads' included and
// its children's not: /proc/<pid>/stat read while the program is a zombie, not
// yet reaped (kernel clock ticks, so 10 ms steps). peak_kb needs --peak: the
// program is then traced, stopped just before it exits and its VmHWM read;
// tracing stops the program at every signal it gets, so the run's times are
// not used with --peak. Standard input and output are the program's.
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace {

long long steadyMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// utime + stime of /proc/<pid>/stat, in milliseconds; -1 when unreadable.
long long ownCpuMilliseconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name may hold blanks; the fields after it are plain numbers.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long utime = -1, stime = -1;
  // The state is field 3 and utime field 14, so utime is the 12th after the name.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  if (utime < 0 || stime < 0) return -1;
  return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}

long long peakKilobytes(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(file, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool peak = argc > 1 && std::strcmp(argv[1], "--peak") == 0;
  if (peak) ++first;
  if (argc - first < 2) {
    fprintf(stderr, "usage: measure [--peak] <report file> <program> [args...]\n");
    return 2;
  }
  const char* report = argv[first];
  char** command = argv + first + 1;

  long long start = steadyMicroseconds();
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    return 2;
  }
  if (pid == 0) {
    if (peak) {
      ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      raise(SIGSTOP);
    }
    execvp(command[0], command);
    perror(command[0]);
    _exit(127);
  }

  long long peakKb = -1;
  if (peak) {
    int status = 0;
    waitpid(pid, &status, 0);  // the SIGSTOP before exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    for (;;) {
      if (waitpid(pid, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) break;
      if (WIFSTOPPED(status) && (status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        peakKb = peakKilobytes(pid);
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        break;
      }
      // Hand on the signal that stopped it (SIGCHLD, mostly); the exec's own
      // SIGTRAP is not one to hand on.
      int signal = WIFSTOPPED(status) ? WSTOPSIG(status) : 0;
      ptrace(PTRACE_CONT, pid, nullptr, signal == SIGTRAP ? 0 : signal);
    }
  }

  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  long long end = steadyMicroseconds();
  long long cpu = ownCpuMilliseconds(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  FILE* out = fopen(report, "a");
  if (!out) {
    perror(report);
    return 2;
  }
  fprintf(out, "start=%lld end=%lld status=%d cpu_ms=%lld peak_kb=%lld\n", start, end, code, cpu,
          peakKb);
  fclose(out);
  return code;
}
