// Stands where the program looks for a tool (bin/linux/ffmpeg), runs the real
// one named by $PELLORIN_BENCH_TOOL with the same arguments and appends
//
//   tool <start us> <end us>
//
// to $PELLORIN_BENCH_TOOL_LOG, in the steady clock the yt-dlp stand-in logs
// in, so that the benchmark can tell the tool's time from the program's.
// Built static: its own start-up counts against the program.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char** environ;

static long long steadyMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

int main(int, char** argv) {
  const char* tool = std::getenv("PELLORIN_BENCH_TOOL");
  const char* log = std::getenv("PELLORIN_BENCH_TOOL_LOG");
  if (!tool || !log) {
    fprintf(stderr, "timed tool: PELLORIN_BENCH_TOOL and PELLORIN_BENCH_TOOL_LOG must be set\n");
    return 127;
  }
  long long start = steadyMicroseconds();
  argv[0] = const_cast<char*>(tool);
  pid_t pid = 0;
  int error = posix_spawn(&pid, tool, nullptr, nullptr, argv, environ);
  if (error != 0) {
    fprintf(stderr, "timed tool: cannot start %s: %s\n", tool, std::strerror(error));
    return 127;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  long long end = steadyMicroseconds();

  char line[96];
  int length = snprintf(line, sizeof line, "tool %lld %lld\n", start, end);
  int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    ssize_t written = write(fd, line, static_cast<size_t>(length));
    (void)written;
    close(fd);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
