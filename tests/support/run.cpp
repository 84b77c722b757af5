#include "run.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

extern char** environ;

namespace {

// Starts from this process's environment, removes, then sets, so a name in both lists ends up set.
// Entries split at the first equals sign: "A=b=c" gives A the value "b=c".
std::map<std::string, std::string> childEnvironment(const std::map<std::string, std::string>& set,
                                                    const std::vector<std::string>& unset) {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    size_t equals = text.find('=');
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const std::string& name : unset) environment.erase(name);
  for (const auto& pair : set) environment[pair.first] = pair.second;
  return environment;
}

std::string currentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

bool isExecutableFile(const std::string& path) {
  struct stat info;
  // The regular-file test matters because a directory one may enter also passes X_OK.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file execve should run for `name`, searched the way a shell would in
// the child's environment; empty when there is none.
std::string programPath(const std::string& name, const std::map<std::string, std::string>& env,
                        const std::string& cwd) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) {
    // A relative path is taken from the tests' directory, not from cwd, and made absolute because
    // the child changes directory before execve. Whether the file exists is left for execve to
    // find out.
    return name[0] == '/' ? name : currentDirectory() + "/" + name;
  }
  auto path = env.find("PATH");
  std::string dirs = path != env.end() ? path->second : "/usr/local/bin:/usr/bin:/bin";
  size_t begin = 0;
  // The comparison includes the size so that an empty last entry counts: in "/bin:" the second
  // round begins at 5, the size, and yields an empty entry, which stands for cwd.
  while (begin <= dirs.size()) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(begin, end - begin);
    if (dir.empty() || dir[0] != '/') dir = cwd + "/" + (dir.empty() ? "." : dir);
    std::string candidate = dir + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
    begin = end + 1;
  }
  return "";
}

// Everything a child needs, built before fork: after it, in a process with
// threads, the child may only make async-signal-safe calls.
struct ChildCommand {
  std::string program;
  std::vector<std::string> argTexts, envTexts;
  // These point into the strings above, so the texts must stay unchanged and in place until
  // execve.
  std::vector<char*> argv, env;
};

bool prepareChild(const std::vector<std::string>& argv, const std::string& cwd,
                  const std::map<std::string, std::string>& setEnv,
                  const std::vector<std::string>& unsetEnv, ChildCommand& child) {
  if (argv.empty()) return false;
  const std::map<std::string, std::string> environment = childEnvironment(setEnv, unsetEnv);
  child.program = programPath(argv[0], environment, cwd);
  if (child.program.empty()) {
    fprintf(stderr, "runCaptured: %s not found\n", argv[0].c_str());
    return false;
  }
  child.argTexts = argv;
  for (const auto& pair : environment) child.envTexts.push_back(pair.first + "=" + pair.second);
  // Pointers are taken only once the text vectors are complete, since a growing vector may move
  // its strings.
  for (std::string& arg : child.argTexts) child.argv.push_back(&arg[0]);
  // execve finds the end of both arrays by a null pointer.
  child.argv.push_back(nullptr);
  for (std::string& text : child.envTexts) child.env.push_back(&text[0]);
  child.env.push_back(nullptr);
  return true;
}

// Writes `text` to the child's standard input and closes it. Runs on a thread
// of its own; gives up when the child stops reading and `abandon` is set.
void feedInput(int fd, const std::string& text, const std::atomic<bool>& abandon) {
  // A child that exits without reading everything must not kill the tests
  // with SIGPIPE: block it here, so write fails with EPIPE instead.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  size_t written = 0;
  while (written < text.size() && !abandon) {
    pollfd ready = {fd, POLLOUT, 0};
    // The short wait lets the loop notice `abandon` within about 100 ms even while the pipe stays
    // full. If the reader is gone, poll returns at once and write fails, which ends the loop.
    if (poll(&ready, 1, 100) <= 0) continue;
    ssize_t count = write(fd, text.data() + written, text.size() - written);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (count < 0) break;
    written += static_cast<size_t>(count);
  }
  // This is what gives the child its end of input; empty text comes straight here.
  close(fd);
}

// Reads what is there without blocking; false once the pipe is at its end.
bool drainOutput(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      out.append(buffer, static_cast<size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      // EAGAIN means the pipe is empty but still open. A count of zero or another error is treated
      // as the end. The descriptor must be non-blocking, or this loop would hang.
      return count < 0 && errno == EAGAIN;
    }
  }
}

[[noreturn]] void reportExecFailure(int errorFd) {
  // Saved first, because the write may change errno. _exit is used so that the copied stdio
  // buffers and exit handlers of the parent do not run a second time in the child.
  int error = errno;
  ssize_t ignored = write(errorFd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

std::string lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The string value of `key` in a JSON object, whatever the letter case of
// the key.
std::string tagValue(const nlohmann::json& tags, const std::string& key) {
  if (!tags.is_object()) return "";
  for (auto item = tags.begin(); item != tags.end(); ++item) {
    // Only the stored key is lowered, so `key` must be given in lower case: "title" finds "TITLE".
    // A match that is not a string is passed over.
    if (lowercase(item.key()) == key && item.value().is_string()) {
      return item.value().get<std::string>();
    }
  }
  return "";
}

// The last argument must be the output file, since the failure message names it; args may
// therefore not be empty.
bool runFfmpeg(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ffmpeg",    "-nostdin", "-hide_banner",
                                   "-loglevel", "error",    "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result = runCaptured(argv, dir, {}, {}, "", 60);
  if (result.started && result.exitCode == 0) return true;
  fprintf(stderr, "makeTestMedia: ffmpeg could not make %s in %s\n", args.back().c_str(),
          dir.c_str());
  return false;
}

}  // namespace

RunResult runCaptured(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::map<std::string, std::string>& setEnv,
                      const std::vector<std::string>& unsetEnv, const std::string& stdinText,
                      int timeoutSeconds) {
  RunResult result;
  ChildCommand child;
  if (!prepareChild(argv, cwd, setEnv, unsetEnv, child)) return result;

  int input[2], output[2], execError[2];
  // Close-on-exec keeps the pipe ends out of programs started here; a stray copy of a write end
  // would delay the end of file for its reader.
  if (pipe2(input, O_CLOEXEC) != 0) return result;
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return result;
  }
  if (pipe2(execError, O_CLOEXEC) != 0) {
    for (int fd : {input[0], input[1], output[0], output[1]}) close(fd);
    return result;
  }

  pid_t pid = fork();
  if (pid == 0) {
    // The child leads a group of its own, so the deadline can kill its descendants along with it.
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    // A blocked signal mask and ignored signals survive execve, so both are reset for the new
    // program.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (chdir(cwd.c_str()) != 0) reportExecFailure(execError[1]);
    // Moved above 2 first, in case a pipe got one of the standard numbers.
    int childIn = fcntl(input[0], F_DUPFD_CLOEXEC, 3);
    int childOut = fcntl(output[1], F_DUPFD_CLOEXEC, 3);
    // The copies made by dup2 lose close-on-exec and survive into the program. Standard error is
    // not redirected and stays that of the tests.
    if (childIn < 0 || childOut < 0 || dup2(childIn, 0) < 0 || dup2(childOut, 1) < 0) {
      reportExecFailure(execError[1]);
    }
    execve(child.program.c_str(), child.argv.data(), child.env.data());
    reportExecFailure(execError[1]);
  }
  close(input[0]);
  close(output[1]);
  // The parent must drop its own write end, or the read from execError below would never see the
  // end of the pipe.
  close(execError[1]);
  if (pid < 0) {
    for (int fd : {input[1], output[0], execError[0]}) close(fd);
    return result;
  }
  setpgid(pid, pid);  // also here, so the group exists whichever runs first

  int error = 0;
  ssize_t errorSize;
  do {
    // Blocks until the child has either run execve, which closes the pipe and gives 0 bytes, or
    // sent its errno, which gives the size of an int.
    errorSize = read(execError[0], &error, sizeof error);
  } while (errorSize < 0 && errno == EINTR);
  close(execError[0]);
  if (errorSize == static_cast<ssize_t>(sizeof error)) {
    fprintf(stderr, "runCaptured: cannot run %s in %s: %s\n", child.program.c_str(), cwd.c_str(),
            strerror(error));
    waitpid(pid, nullptr, 0);
    close(input[1]);
    close(output[0]);
    return result;
  }
  result.started = true;

  // Without this a write larger than the free space would block past the poll in feedInput, and
  // drainOutput would block on an empty pipe.
  fcntl(input[1], F_SETFL, O_NONBLOCK);
  fcntl(output[0], F_SETFL, O_NONBLOCK);
  std::atomic<bool> abandonInput{false};
  // Input has its own thread because a child can stop reading until its output is drained; writing
  // and reading in turn could leave both sides waiting. The references stay valid because the
  // thread is joined below.
  std::thread writer(feedInput, input[1], std::cref(stdinText), std::cref(abandonInput));

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool outputOpen = true;
  bool exited = false;
  int status = 0;
  // Both conditions are needed: a child may close its output and keep running, or exit while a
  // descendant still holds the pipe open.
  while (outputOpen || !exited) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // The negative number addresses the whole process group.
      kill(-pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    if (outputOpen) {
      pollfd ready = {output[0], POLLIN, 0};
      poll(&ready, 1, 50);
      outputOpen = drainOutput(output[0], result.out);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
  }
  if (!exited) waitpid(pid, &status, 0);
  // Set before the join, because a surviving process may hold the input pipe open without reading
  // it.
  abandonInput = true;
  writer.join();
  close(output[0]);

  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

RunResult runOnTerminal(const std::vector<std::string>& argv, const std::string& cwd,
                        const std::map<std::string, std::string>& setEnv,
                        const std::vector<std::string>& unsetEnv, const std::vector<Typing>& typing,
                        int timeoutSeconds) {
  RunResult result;
  ChildCommand child;
  if (!prepareChild(argv, cwd, setEnv, unsetEnv, child)) return result;

  int terminal = -1;
  winsize size = {};
  size.ws_row = 50;
  size.ws_col = 200;  // no line is wrapped
  // The child gets the terminal as standard input, output and error, so error messages end up in
  // result.out as well.
  pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execve(child.program.c_str(), child.argv.data(), child.env.data());
    _exit(127);
  }
  if (pid < 0) return result;
  result.started = true;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  size_t typed = 0;
  // The default value means that no keys are scheduled. It is set when the awaited text appears
  // and reset once the keys are sent.
  std::chrono::steady_clock::time_point typeAt;
  int status = 0;
  bool exited = false;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // After a normal exit the deadline only ends the reading and does not count as a timeout.
      if (exited) break;
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    pollfd ready = {terminal, POLLIN, 0};
    // The 50 ms limit keeps the typing and exit checks running while the program is silent.
    if (poll(&ready, 1, 50) > 0) {
      char buffer[4096];
      ssize_t count = read(terminal, buffer, sizeof buffer);
      // Once the program and all that share the terminal are gone, reading fails.
      if (count <= 0) break;
      result.out.append(buffer, static_cast<size_t>(count));
    }
    // Keys typed before the program reads the console are lost under Wine,
    // so they follow the awaited text a while later, as a person's would.
    if (typed < typing.size() && result.out.find(typing[typed].after) != std::string::npos) {
      if (typeAt == std::chrono::steady_clock::time_point())
        typeAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
      if (std::chrono::steady_clock::now() >= typeAt) {
        const std::string& keys = typing[typed].keys;
        ssize_t ignored = write(terminal, keys.data(), keys.size());
        (void)ignored;
        ++typed;
        typeAt = std::chrono::steady_clock::time_point();
      }
    }
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      // What is left to read comes at once; something else holding the
      // terminal must not keep us here.
      deadline = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(3));
    }
  }
  if (!exited) waitpid(pid, &status, 0);
  close(terminal);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::vector<ProcessInfo> processesIn(const std::string& folder) {
  std::vector<ProcessInfo> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string base = "/proc/" + name;
    char cwd[PATH_MAX];
    ssize_t length = readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1);
    // The link holds the resolved absolute path, so `folder` must be in that form, as makeTempDir
    // returns it. Processes that have gone or may not be inspected fail the readlink and are
    // skipped.
    if (length <= 0 || std::string(cwd, static_cast<size_t>(length)) != folder) continue;
    // The state follows the command name in parentheses: "pid (name) S ...".
    const std::string stat = readFile(base + "/stat");
    // The last parenthesis is taken because the name may contain some itself: in "12 (a) b) S" it
    // is at 8 and the state at 10. Zombies are left out, as they have already ended.
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
    ProcessInfo process;
    process.pid = std::stoi(name);
    const std::string cmdline = readFile(base + "/cmdline");
    size_t from = 0;
    while (from < cmdline.size()) {
      size_t end = cmdline.find('\0', from);
      if (end == std::string::npos) end = cmdline.size();
      process.argv.push_back(cmdline.substr(from, end - from));
      // Each argument ends with a zero byte, so "sh", 0, "-c", 0 gives two arguments and from
      // reaches the size 6 without adding an empty third.
      from = end + 1;
    }
    found.push_back(process);
  }
  closedir(proc);
  return found;
}

std::string programName(const std::string& path) {
  // Both separators count, so Windows paths work too: "C:\bin\a.exe" gives "a.exe".
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string readFile(const std::string& path) {
  // Read to the end without asking for a size, since files under /proc report zero. A file that
  // cannot be opened looks the same as an empty one.
  std::string data;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return data;
  char buffer[65536];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, count);
  fclose(file);
  return data;
}

bool writeFile(const std::string& path, const std::string& data) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = fwrite(data.data(), 1, data.size(), file) == data.size();
  // fclose comes first so the file is closed even after a short write. It also flushes the buffer,
  // so a full disk may only show here.
  return fclose(file) == 0 && ok;
}

std::string makeTempDir(const std::string& prefix) {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
  // mkdtemp replaces the six X characters in place and so needs a writable, terminated buffer. The
  // caller owns the new directory.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return "";
  // Symbolic links are resolved so that the result can be compared with the working directories
  // seen by processesIn.
  char* absolute = realpath(buffer.data(), nullptr);
  std::string dir = absolute ? absolute : buffer.data();
  free(absolute);
  return dir;
}

// Makes tone1.mp3 to tone3.mp3, one second each at 440, 660 and 880 Hz, and one cover per image
// format. The first failure ends the work and leaves earlier files in place.
bool makeTestMedia(const std::string& dir) {
  const char* frequencies[] = {"440", "660", "880"};
  for (int i = 0; i < 3; ++i) {
    std::string tone = std::string("sine=frequency=") + frequencies[i] + ":duration=1";
    std::string name = "tone" + std::to_string(i + 1) + ".mp3";
    if (!runFfmpeg(dir, {"-f", "lavfi", "-i", tone, "-ac", "1", "-c:a", "libmp3lame", "-b:a", "64k",
                         name})) {
      return false;
    }
  }
  return runFfmpeg(dir, {"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1", "-c:v",
                         "mjpeg", "-pix_fmt", "yuvj420p", "cover.jpg"}) &&
         runFfmpeg(dir, {"-f", "lavfi", "-i", "color=c=green:s=64x64", "-frames:v", "1", "-c:v",
                         "png", "cover.png"}) &&
         runFfmpeg(dir, {"-f", "lavfi", "-i", "color=c=blue:s=64x64", "-frames:v", "1", "-c:v",
                         "libwebp", "cover.webp"});
}

Tags probeTags(const std::string& mp3Path) {
  Tags tags;
  RunResult probe =
      runCaptured({"ffprobe", "-v", "error", "-show_entries",
                   "format_tags:stream=codec_type:stream_tags", "-of", "json", mp3Path},
                  ".", {}, {}, "", 60);
  if (!probe.started || probe.exitCode != 0) return tags;
  nlohmann::json answer = nlohmann::json::parse(probe.out, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return tags;

  auto format = answer.find("format");
  if (format != answer.end() && format->is_object()) {
    nlohmann::json formatTags = format->value("tags", nlohmann::json::object());
    tags.title = tagValue(formatTags, "title");
    tags.artist = tagValue(formatTags, "artist");
    tags.album = tagValue(formatTags, "album");
    tags.track = tagValue(formatTags, "track");
    tags.purl = tagValue(formatTags, "purl");
    tags.comment = tagValue(formatTags, "comment");
    tags.albumArtist = tagValue(formatTags, "album_artist");
    tags.compilation = tagValue(formatTags, "compilation");
    tags.trackGain = tagValue(formatTags, "replaygain_track_gain");
    tags.trackPeak = tagValue(formatTags, "replaygain_track_peak");
    tags.albumGain = tagValue(formatTags, "replaygain_album_gain");
    tags.albumPeak = tagValue(formatTags, "replaygain_album_peak");
    tags.year = tagValue(formatTags, "date");
  }
  auto streams = answer.find("streams");
  if (streams != answer.end() && streams->is_array()) {
    for (const nlohmann::json& stream : *streams) {
      if (tagValue(stream, "codec_type") != "video") continue;
      nlohmann::json streamTags = stream.value("tags", nlohmann::json::object());
      tags.hasPicture = true;
      tags.pictureComment = tagValue(streamTags, "comment");
      tags.pictureTitle = tagValue(streamTags, "title");
    }
  }
  tags.ok = true;
  return tags;
}
