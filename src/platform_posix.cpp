// The POSIX side of platform.h (Linux and macOS).
#include <fcntl.h>
#include <sched.h>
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
#include <thread>

#include "platform.h"
#include "utils.h"

namespace {

// The regular-file test is needed because folders usually carry the execute bit too. stat follows
// links, so a link to a program counts.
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

LockResult lockFileForLife(const std::string& path, std::string& reason) {
  // Close-on-exec: a tool left running must not hold the lock.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    reason = std::strerror(errno);
    return LockResult::kFailed;
  }
  // LOCK_NB makes flock return at once instead of waiting for the holder, which is how a busy lock
  // can be reported at all. A signal that interrupts the call is no answer, so it is tried again.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Saved before close, which may overwrite errno.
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

bool flushToDisk(const std::filesystem::path& path) {
  // A read-only descriptor is enough for fsync, and a folder can be opened in no other way, so
  // files and folders share this code.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool flushed = fsync(fd) == 0;
  // close stands first so that the descriptor is released even when fsync failed.
  return close(fd) == 0 && flushed;
}

bool flushStream(FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

void releaseFromCache(const std::filesystem::path& path) {
#ifdef POSIX_FADV_DONTNEED
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Offset 0 with length 0 means the whole file. Pages not yet written to the disk are not
  // dropped, so flushToDisk has to come first. The call is only advice, so its result is ignored.
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
#else
  (void)path;
#endif
}

// Goes depth first and stops at the first obstacle; the innermost call that fails has set
// `reason`. A folder that does not exist gives false as well.
bool removableTree(const std::filesystem::path& folder, std::string& reason) {
  // Removing an entry takes the right to change the folder that holds it.
  if (access(folder.c_str(), R_OK | W_OK | X_OK) != 0) {
    reason = folder.string() + ": " + std::strerror(errno);
    return false;
  }
  std::error_code error;
  // The error_code overloads keep the iterator from throwing. A failed step also ends the loop, so
  // `error` must be looked at afterwards to tell a full listing from a broken one.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code kind;
    // The status of the link itself is taken: a link to a folder is just an entry to remove, and
    // following it would test a tree outside this one or run in circles.
    if (it->symlink_status(kind).type() == std::filesystem::file_type::directory &&
        !removableTree(it->path(), reason))
      return false;
  }
  if (error) {
    reason = folder.string() + ": " + error.message();
    return false;
  }
  return true;
}

std::string entryIdentity(const std::filesystem::path& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return "";
  // Inode numbers are unique only within one file system, so the device goes in front: device
  // 2049, inode 131 gives "2049:131".
  return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(info.st_ino));
}

std::string errorText(int code, const std::string&) { return std::strerror(code); }

FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::string localToolPath(const std::string& name) { return kToolFolder + name; }

const char* toolFetchCommand() { return "bash scripts/fetch-tools.sh"; }

std::string findTool(const std::string& name) {
  const std::string local = localToolPath(name);
  // Existence alone decides here: a local file without the execute bit still wins over PATH.
  if (access(local.c_str(), F_OK) == 0) return local;
  std::string folders;
  environmentVariable("PATH", folders);
  size_t start = 0;
  // With "/usr/bin::/bin" (14 characters) `start` goes 0, 9, 10, then 15, which ends the loop. An
  // unset PATH leaves `folders` empty: one pass, nothing found.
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
  // `value` is left untouched on false, so callers keep what they had in it.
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

void writeToolErrors(const std::string& text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool readToken(std::string& token) { return static_cast<bool>(std::cin >> token); }

size_t usableCores() {
#ifdef __linux__
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) return CPU_COUNT(&cores);
#endif
  return std::thread::hardware_concurrency();
}

bool coreTimes(unsigned long long& idle, unsigned long long& total) {
#ifdef __linux__
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return false;
  FILE* stat = std::fopen("/proc/stat", "r");
  if (!stat) return false;
  idle = total = 0;
  bool read = false;
  char line[512];
  while (std::fgets(line, sizeof line, stat)) {
    unsigned cpu = 0;
    unsigned long long t[8] = {};
    // "cpu<n> user nice system idle iowait irq softirq steal ...": the cores' own lines.
    if (std::sscanf(line, "cpu%u %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &t[0], &t[1],
                    &t[2], &t[3], &t[4], &t[5], &t[6], &t[7]) != 9 ||
        cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &cores))
      continue;
    idle += t[3] + t[4];
    for (unsigned long long ticks : t) total += ticks;
    read = true;
  }
  std::fclose(stat);
  return read;
#else
  (void)idle;
  (void)total;
  return false;
#endif
}

void prepareConsole() {}
