// A stand-in for yt-dlp that the tests put where the program looks for its
// tools. It reads its arguments as yt-dlp does, answers from a catalogue of
// links (JSON) and logs when each call, and each video of a batch file,
// starts and ends, so a test can check the results and how many calls ran at
// the same time; where the catalogue names an "args_log", each call's command
// line too.
//
// The arguments: like yt-dlp, the stand-in first reads "yt-dlp.conf" in its
// own folder (unless the command line says --ignore-config), split into words
// as a shell would, and puts them before the command line's. It knows every
// option yt-dlp has and how many values each takes; one it does not know is
// refused ("unexpected arguments" on standard error, "bad-args" in the log,
// exit status 2), and so is a template form it does not model. Each setting
// takes its last occurrence. What the call is about follows from them: -J
// dumps the record; --flat-playlist with a --print-to-file lists a playlist;
// a --batch-file (mode "batch") or a link (mode "download") downloads.
//
// The options that have an effect, each as yt-dlp has it:
//   -J, --flat-playlist (a flat dump's entries hold url, title, duration,
//   uploader and id; a flat listing's give url, webpage_url, original_url, id,
//   title, duration and uploader), --print-to-file ("video" and "after_move"
//   are written; the other WHENs are taken and never reached), -s/--simulate,
//   --no-simulate and the --simulate that -J, -j, --get-* and an early --print
//   imply, --skip-download, --yes-playlist/--no-playlist, -I/--playlist-items,
//   --playlist-reverse, --download-archive/--no-download-archive,
//   --max-downloads, --abort-on-error/--no-abort-on-error/-i,
//   -a/--batch-file/--no-batch-file, --force-overwrites/--no-force-overwrites/
//   -w, -o (the default template), -P (the home path), -x and --audio-format
//   (the file's extension; the bytes stay the catalogue's), -k/--keep-video
//   (the source left as .webm), --restrict-filenames, --no-windows-filenames,
//   --compat-options (filename-sanitization and abort-on-error; no aliases),
//   -q/--quiet (the lines yt-dlp writes on standard output otherwise).
// Every other option is taken and does nothing: --no-exec, --no-update,
// --trim-filenames, -f, --recode-video, --no-split-chapters, the subtitle
// options, match filters, --config-locations, -t, --alias (what it defines is
// then unknown) and the rest. Templates: "%(field)s", "%(field)d",
// "%(field)j", "%(.{a,b,c})j" and "%%". File names are made as
// sanitize_filename makes them (an empty field is "NA" there), but that
// --restrict-filenames turns every character beyond ASCII into "_" (no
// accents taken off, no NFKC).
//
// yt-dlp's messages on standard error are written in --encoding's encoding
// ("utf-8", "cp1252", "ascii", what cannot be encoded dropped), or else the
// catalogue's "error_encoding", as the console's code page of a redirected
// stream on Windows; a catalogue that names "error_encoding" has it whatever
// --encoding says, and with "errors_unended" the last message has no line end.
//
// The catalogue, from $PELLORIN_FAKE_CATALOGUE or "ytdlp-catalogue.json" in
// the stand-in's folder, holds "links" (by link), and may name the "log"
// (else ytdlp.log in the stand-in's folder), an "args_log" and "start_ms",
// what each start of the process costs, as a real start of yt-dlp costs its
// unpacking and loading. A link's entry may hold:
//   "info": its record; a video's record is it with the entry's own fields
//     (title, uploader, artists, track, album, release_year, release_date,
//     duration, id) over it in a download, beside it in a dump, and what
//     yt-dlp adds: id (the entry's, else what the link names after "v="),
//     webpage_url, original_url, ext, filepath once moved (absolute, as
//     yt-dlp's move to the final folder makes it), and artist from
//     artists (or artists from artist) as yt-dlp makes them. A playlist's
//     "info" holds its "entries".
//   "info_text" or "info_file": a dump's answer as it stands, of any size; an
//     "info_file" tells its "entry_count" and may have a shorter
//     "info_file_first" for --playlist-items 1.
//   "urls" (a playlist's video links) or "urls_text" (a listing's text as it
//     stands, written to its first --print-to-file).
//   "title", "audio" (the file whose bytes a download writes), "list" (the
//     playlist a video link names: without --no-playlist it stands for it).
//   "sleep_ms" (how long the call, or the video's download, takes),
//     "list_sleep_ms" (a listing's own), "entry_ms" (each entry a playlist's
//     dump resolves; by default "sleep_ms").
//   "refuse": by mode ("dump", "list", "download"), YouTube refuses the call
//     of that link as its "answer" says ("limit", "429", "bot"; see "youtube"
//     below), for its first "times" calls (for ever when it names none); a
//     refused listing gives its first "after" entries first.
//   "gone": the video or playlist is gone, as YouTube says it to a dump
//     ("Video unavailable. This video has been removed by the uploader", "The
//     playlist does not exist.").
//   "disk_full": the download cannot write its file, as yt-dlp says it
//     ("unable to open for writing: [Errno 28] No space left on device: ...").
//   "fail", "nothing", "crash", "kill": the modes ("dump", "list",
//     "download") in which the link fails, writes nothing, crashes or is
//     killed; "partial": a download stops half-way; "exit": the status of a
//     download that worked but is not noted; "list_exit": the status a listing
//     stops with; "remove": a folder a dump removes first; "grandchild": the
//     work is done in a child process, as the one-file build of yt-dlp does.
// The catalogue may also name "youtube", how the site pushes back: at most
// "allow" video pages (one for each video downloaded, and for each video's
// record dumped) in any "window_ms";
// past that every page is refused for "block_ms" (a bot check: for ever when
// it names none) with YouTube's "answer" as yt-dlp reports it: "limit" (the
// session rate-limited), "429" (a page answered HTTP 429) or "bot" (asked to
// sign in); each page takes "page_ms" to be answered; with "lengthens", each
// page asked while blocked makes the block last "block_ms" from then, as
// asking YouTube while it locks a session out makes that last longer. Every stand-in of a
// test shares the count, in youtube-pages.log
// beside the log: a line "asked <micros> <link>" a page, "refused ..." for
// each refused, "block <until micros>" where a block begins. The pause that
// --sleep-interval asks for before each download is slept, scaled by
// PELLORIN_TIME_SCALE as the program scales its own waits.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "options.h"
#include "templates.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "utf16_win.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

// Keeps the catalogue's key order in what it prints, as yt-dlp keeps its own.
using json = nlohmann::ordered_json;

namespace {

FILE* openFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  return _wfopen(wideFromUtf8(path).c_str(), wideFromUtf8(mode).c_str());
#else
  return fopen(path.c_str(), mode);
#endif
}

std::filesystem::path pathFromUtf8(const std::string& text) {
#ifdef _WIN32
  return std::filesystem::path(wideFromUtf8(text));
#else
  return std::filesystem::path(text);
#endif
}

bool environmentVariable(const char* name, std::string& value) {
#ifdef _WIN32
  const wchar_t* wide = _wgetenv(wideFromUtf8(name).c_str());
  if (!wide) return false;
  value = utf8FromWide(wide);
#else
  const char* text = getenv(name);
  if (!text) return false;
  value = text;
#endif
  return true;
}

// Holds the file `path` locked, for one stand-in at a time of all those
// running: the lock goes with its holder, however that ends.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
#ifdef _WIN32
    file_ = CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED whole = {};
    if (file_ != INVALID_HANDLE_VALUE) LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole);
#else
    file_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (file_ >= 0)
      while (flock(file_, LOCK_EX) != 0 && errno == EINTR) {
      }
#endif
  }
  ~FileLock() {
#ifdef _WIN32
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
#else
    if (file_ >= 0) close(file_);
#endif
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
#ifdef _WIN32
  HANDLE file_ = INVALID_HANDLE_VALUE;
#else
  int file_ = -1;
#endif
};

// Appends `line` and `end` in one write, so that lines from several
// stand-ins running at once never interleave. On Windows the C library
// emulates append mode by seeking before each write, which is not atomic
// between processes; an append-only handle is.
void appendLine(const std::string& path, const std::string& line, const char* end = "\n") {
  std::string text = line + end;
#ifdef _WIN32
  HANDLE file = CreateFileW(wideFromUtf8(path).c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
#else
  FILE* file = fopen(path.c_str(), "a");
  if (!file) return;
  fputs(text.c_str(), file);
  fclose(file);
#endif
}

void setStdoutBinary() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

[[noreturn]] void killSelf() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 9);
  abort();
#else
  raise(SIGKILL);
  abort();
#endif
}

[[noreturn]] void crash() {
#ifdef _WIN32
  abort();
#else
  // No core file: a test crashes the stand-in on purpose.
  struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  signal(SIGSEGV, SIG_DFL);
  raise(SIGSEGV);
  abort();
#endif
}

std::string folderOf(const std::string& path) {
#ifdef _WIN32
  size_t slash = path.find_last_of("/\\");
#else
  size_t slash = path.find_last_of('/');
#endif
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The folder of the file this program was started as. A bare name was found
// on PATH; look it up the same way so that a link keeps its own folder.
std::string ownFolder(const std::string& argv0) {
#ifdef _WIN32
  (void)argv0;
  std::wstring wide(32768, L'\0');
  DWORD size = GetModuleFileNameW(nullptr, &wide[0], static_cast<DWORD>(wide.size()));
  wide.resize(size);
  return folderOf(utf8FromWide(wide));
#else
  if (argv0.find('/') != std::string::npos) return folderOf(argv0);
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "";
  size_t begin = 0;
  while (begin <= dirs.size()) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(begin, end - begin);
    if (dir.empty()) dir = ".";
    if (access((dir + "/" + argv0).c_str(), X_OK) == 0) return dir;
    begin = end + 1;
  }
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? "." : self.parent_path().string();
#endif
}

long long steadyMicroseconds() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::microseconds>(since).count();
}

bool readWholeFile(const std::string& path, std::string& data) {
  FILE* file = openFile(path, "rb");
  if (!file) return false;
  char buffer[65536];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, count);
  bool ok = !ferror(file);
  fclose(file);
  return ok;
}

bool writeWholeFile(const std::string& path, const char* mode, const std::string& data) {
  FILE* file = openFile(path, mode);
  if (!file) return false;
  bool ok = fwrite(data.data(), 1, data.size(), file) == data.size();
  return fclose(file) == 0 && ok;
}

// How yt-dlp ends the lines it writes to files: the system's own way.
#ifdef _WIN32
const char* const kLineEnd = "\r\n";
#else
const char* const kLineEnd = "\n";
#endif

// The path as an absolute one, as Python's os.path.abspath gives it.
std::string absolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(pathFromUtf8(path), error);
  if (error) return path;
#ifdef _WIN32
  return utf8FromWide(absolute.lexically_normal().wstring());
#else
  return absolute.lexically_normal().string();
#endif
}

bool fileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(pathFromUtf8(path), error);
}

void makeParentFolder(const std::string& path) {
  std::error_code error;
  const std::filesystem::path parent = pathFromUtf8(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
}

bool isAbsolute(const std::string& path) {
#ifdef _WIN32
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
         (path.size() > 1 && path[1] == ':');
#else
  return !path.empty() && path[0] == '/';
#endif
}

// `name` under the home path, as os.path.join puts them together.
std::string underHome(const std::string& home, const std::string& name) {
  if (home.empty() || isAbsolute(name)) return name;
#ifdef _WIN32
  const bool separated = home.back() == '/' || home.back() == '\\';
  return home + (separated ? "" : "\\") + name;
#else
  return home + (home.back() == '/' ? "" : "/") + name;
#endif
}

// The name with its extension made `ext`, as yt-dlp's replace_extension does:
// the old one replaced only when it is `expected`.
std::string replaceExtension(const std::string& name, const std::string& ext,
                             const std::string& expected) {
#ifdef _WIN32
  const size_t slash = name.find_last_of("/\\");
#else
  const size_t slash = name.find_last_of('/');
#endif
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = name.rfind('.');
  const size_t firstNotDot = name.find_first_not_of('.', base);
  const bool hasExtension = dot != std::string::npos && dot >= base &&
                            firstNotDot != std::string::npos && dot > firstNotDot;
  if (hasExtension && name.substr(dot + 1) == expected) return name.substr(0, dot) + "." + ext;
  return name + "." + ext;
}

struct Call {
  std::string mode;  // "dump", "list", "download" or "batch" (the links of a batch file)
  std::string link;  // what the log names: the link, or the batch file
  Settings settings;
  std::vector<std::string> links;  // a batch file's, then the command line's
};

// The stand-in's settings file: yt-dlp.conf in its own folder, unless the
// command line says --ignore-config.
bool configurationWords(const std::string& folder, const std::vector<std::string>& commandLine,
                        std::vector<std::string>& words, std::string& error) {
  Arguments given;
  if (!parseArguments(commandLine, given, error)) return false;
  for (const Given& option : given.given)
    if (option.setting == "ignoreconfig" && option.flag == "true") return true;
  std::string text;
  if (!readWholeFile(folder + "/yt-dlp.conf", text)) return true;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  if (!shellWords(text, words, error)) {
    error = "Unable to parse \"" + folder + "/yt-dlp.conf\": " + error;
    return false;
  }
  return true;
}

// Reads the call from the configuration's words and the command line's;
// false, with `error`, for one yt-dlp refuses or the stand-in does not serve.
bool understandCall(const std::string& folder, const std::vector<std::string>& commandLine,
                    Call& call, std::string& error) {
  std::vector<std::string> args;
  if (!configurationWords(folder, commandLine, args, error)) return false;
  args.insert(args.end(), commandLine.begin(), commandLine.end());
  Arguments parsed;
  if (!parseArguments(args, parsed, error) || !readSettings(parsed, call.settings, error))
    return false;
  const Settings& settings = call.settings;
  if (settings.dumpRecord)
    call.mode = "dump";
  else if (settings.hasBatchFile)
    call.mode = "batch";
  else if (settings.flat && !settings.prints.empty())
    call.mode = "list";
  else
    call.mode = "download";
  if (call.mode == "batch") {
    call.link = settings.batchFile;
    return true;
  }
  if (settings.links.size() != 1) {
    error = settings.links.empty() ? "You must provide at least one URL."
                                   : "the stand-in serves one link a call, or a batch file";
    return false;
  }
  call.link = settings.links[0];
  return true;
}

bool loadCatalogue(const std::string& path, json& catalogue, std::string& error) {
  std::string text;
  if (!readWholeFile(path, text)) {
    error = "cannot read the catalogue " + path;
    return false;
  }
  catalogue = json::parse(text, nullptr, false);
  if (catalogue.is_discarded() || !catalogue.is_object()) {
    error = "the catalogue " + path + " is not a JSON object";
    return false;
  }
  return true;
}

const json* catalogueEntry(const json& catalogue, const std::string& link) {
  auto links = catalogue.find("links");
  if (links == catalogue.end() || !links->is_object()) return nullptr;
  auto entry = links->find(link);
  return entry == links->end() ? nullptr : &*entry;
}

bool stringField(const json& object, const char* key, std::string& value) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return false;
  value = found->get<std::string>();
  return true;
}

long long integerField(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_number() ? found->get<long long>() : 0;
}

// True when the entry's list `key` ("fail", "nothing", "crash", "kill") names `mode`.
bool listsMode(const json& entry, const char* key, const std::string& mode) {
  auto found = entry.find(key);
  if (found == entry.end() || !found->is_array()) return false;
  for (const json& item : *found) {
    if (item.is_string() && item.get<std::string>() == mode) return true;
  }
  return false;
}

void sleepFor(long long milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// What a call has done so far.
struct Run {
  const json& catalogue;
  const Call& call;
  std::string logPath;
  std::set<std::string> archive;  // the download archive's lines
  long long downloads = 0;        // the videos that reached their download, for --max-downloads
  int code = 0;                   // the exit status so far
  bool stopped = false;           // by --abort-on-error or --max-downloads
};

// A line that yt-dlp writes on standard output unless told --quiet.
void screen(const Run& run, const std::string& line) {
  if (run.call.settings.quiet) return;
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Reports an error of the call; with --abort-on-error the run stops there.
// The UTF-8 `text` as Python encodes it in `encoding` with errors ignored:
// "utf-8" as it is; "cp1252" the characters that code page has (the curly
// quotes, dashes and Latin-1 among them), "ascii" ASCII, the others dropped.
std::string encodedAs(const std::string& text, const std::string& encoding) {
  if (encoding != "cp1252" && encoding != "ascii") return text;
  static const struct {
    unsigned point;
    char byte;
  } kCp1252[] = {{0x20AC, '\x80'}, {0x2026, '\x85'}, {0x2018, '\x91'}, {0x2019, '\x92'},
                 {0x201C, '\x93'}, {0x201D, '\x94'}, {0x2013, '\x96'}, {0x2014, '\x97'}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned point = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
      point = point << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (encoding == "cp1252") {
      if (point >= 0xA0 && point <= 0xFF) out += static_cast<char>(point);
      for (const auto& mapped : kCp1252)
        if (mapped.point == point) out += mapped.byte;
    }
  }
  return out;
}

// Writes one of yt-dlp's messages to standard error, in the encoding it is
// told (--encoding), or else the catalogue's "error_encoding" (as the
// console's code page of a redirected stream on Windows), UTF-8 by default;
// one that names "error_encoding" has it whatever --encoding says. With
// "errors_unended", no line end follows the last message.
void writeMessage(const Run& run, const std::string& line) {
  std::string encoding = run.call.settings.encoding;
  stringField(run.catalogue, "error_encoding", encoding);
  const std::string text = encodedAs(line, encoding);
  auto unended = run.catalogue.find("errors_unended");
  if (unended != run.catalogue.end() && unended->is_boolean() && unended->get<bool>()) {
    static bool first = true;
    std::fputs(((first ? "" : "\n") + text).c_str(), stderr);
    first = false;
  } else {
    std::fputs((text + "\n").c_str(), stderr);
  }
  std::fflush(stderr);
}

void failed(Run& run, const std::string& message, int code = 1) {
  writeMessage(run, "ERROR: " + message);
  run.code = code;
  if (run.call.settings.abortOnError) run.stopped = true;
}

// yt-dlp's error line for a page YouTube refuses, as the catalogue's
// "youtube" "answer" names it, for the video `id`.
std::string refusalLine(const std::string& answer, const std::string& id,
                        const std::string& extractor = "youtube") {
  if (answer == "429")
    return "[" + extractor + "] " + id +
           ": Unable to download webpage: HTTP Error 429: Too Many Requests (caused by "
           "<HTTPError 429: Too Many Requests>)";
  if (answer == "bot")
    return "[" + extractor + "] " + id +
           ": Sign in to confirm you\u2019re not a bot. Use --cookies-from-browser or --cookies "
           "for the authentication.";
  return "[" + extractor + "] " + id +
         ": Video unavailable. This content isn't available, try again later. The current "
         "session has been rate-limited by YouTube for up to an hour. It is recommended to use "
         "`-t sleep` to add a delay between video requests to avoid exceeding the rate limit.";
}

// True when the site refuses the video page of `link` (see "youtube" above),
// with yt-dlp's line for it in `refusal`.
bool youtubeRefuses(const Run& run, const std::string& link, const std::string& id,
                    std::string& refusal) {
  auto site = run.catalogue.find("youtube");
  if (site == run.catalogue.end() || !site->is_object()) return false;
  const long long allow = integerField(*site, "allow");
  const long long window = integerField(*site, "window_ms") * 1000;
  const long long block = integerField(*site, "block_ms") * 1000;
  std::string answer = "limit";
  stringField(*site, "answer", answer);
  sleepFor(integerField(*site, "page_ms"));
  const std::string pages = folderOf(run.logPath) + "/youtube-pages.log";
  // One page is answered at a time, as a site counts them: two stand-ins
  // asking at once must not both pass on the one page left.
  const FileLock answering(pages + ".lock");
  std::string text;
  readWholeFile(pages, text);
  const long long now = steadyMicroseconds();
  long long asked = 0, until = -1;
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(from, end - from);
    from = end + 1;
    long long micros = 0;
    char kind[16];
    if (std::sscanf(line.c_str(), "%15s %lld", kind, &micros) != 2) continue;
    if (std::string(kind) == "asked" && micros > now - window) ++asked;
    if (std::string(kind) == "block") until = std::max(until, micros);
  }
  const bool blocked = (until >= 0 && (until > now || block <= 0)) || asked >= allow;
  if (!blocked) {
    appendLine(pages, "asked " + std::to_string(now) + " " + link);
    return false;
  }
  // With "lengthens", a page asked while blocked makes the block last
  // "block_ms" from then.
  auto lengthens = site->find("lengthens");
  const bool longer = lengthens != site->end() && lengthens->is_boolean() && lengthens->get<bool>();
  if (until < 0 || (until <= now && block > 0) || (longer && block > 0))
    appendLine(pages, "block " + std::to_string(block > 0 ? now + block : now));
  appendLine(pages, "refused " + std::to_string(now) + " " + link);
  refusal = refusalLine(answer, id);
  return true;
}

// True when the link's entry has YouTube refuse this call of `mode` ("dump",
// "list" or "download"; see "refuse" above), with yt-dlp's line for it in
// `refusal`. The refusals of every stand-in of a test are counted together,
// in youtube-refusals.log beside the log.
bool entryRefuses(const Run& run, const json& entry, const std::string& mode,
                  const std::string& link, const std::string& id, std::string& refusal) {
  auto refuse = entry.find("refuse");
  if (refuse == entry.end() || !refuse->is_object()) return false;
  auto how = refuse->find(mode);
  if (how == refuse->end() || !how->is_object()) return false;
  const std::string log = folderOf(run.logPath) + "/youtube-refusals.log";
  const FileLock answering(log + ".lock");
  std::string text;
  readWholeFile(log, text);
  const std::string line = mode + " " + link;
  long long refused = 0;
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    if (text.compare(from, end - from, line) == 0) ++refused;
    from = end + 1;
  }
  if (how->contains("times") && refused >= integerField(*how, "times")) return false;
  appendLine(log, line);
  std::string answer = "limit";
  stringField(*how, "answer", answer);
  refusal = refusalLine(answer, id, mode == "list" ? "youtube:tab" : "youtube");
  return true;
}

// The extension of a downloaded video's file: the source's ("webm") unless
// its audio is extracted, then --audio-format's.
std::string finalExtension(const Settings& settings) {
  static const struct {
    const char* format;
    const char* ext;
  } kAudio[] = {{"mp3", "mp3"},   {"aac", "m4a"},    {"m4a", "m4a"},
                {"opus", "opus"}, {"vorbis", "ogg"}, {"flac", "flac"},
                {"alac", "m4a"},  {"wav", "wav"},    {"best", "opus"}};
  if (!settings.extractAudio) return "webm";
  for (const auto& audio : kAudio)
    if (settings.audioFormat == audio.format) return audio.ext;
  return "webm";
}

// The video id a link names after "v=", up to the next "&".
std::string idInLink(const std::string& link) {
  const size_t at = link.find("v=");
  if (at == std::string::npos) return "";
  return link.substr(at + 2, link.find('&', at) - at - 2);
}

// The id yt-dlp names a link by in its messages: the video's, else the list's.
std::string linkId(const std::string& link) {
  const std::string video = idInLink(link);
  if (!video.empty()) return video;
  const size_t at = link.find("list=");
  return at == std::string::npos ? link : link.substr(at + 5, link.find('&', at) - at - 5);
}

// A video's record as yt-dlp fills it. `entryFirst`: the entry's own fields
// over its "info" (a download's), else beside it (a dump's).
json videoRecord(const Run& run, const json& entry, const std::string& link,
                 const std::string& originalUrl, bool entryFirst) {
  static const char* const kFields[] = {"title",        "uploader", "artists",
                                        "track",        "album",    "release_year",
                                        "release_date", "duration", "id"};
  auto info = entry.find("info");
  json record = info != entry.end() && info->is_object() ? *info : json::object();
  for (const char* field : kFields) {
    auto value = entry.find(field);
    if (value != entry.end() && (entryFirst || !record.contains(field))) record[field] = *value;
  }
  if (!entry.contains("id") && !idInLink(link).empty()) record["id"] = idInLink(link);
  if (!record.contains("id")) record["id"] = "x";
  if (!record.contains("webpage_url")) record["webpage_url"] = link;
  record["original_url"] = originalUrl;
  record["ext"] = finalExtension(run.call.settings);
  // yt-dlp keeps the old single-text fields beside their lists.
  static const char* const kListed[][2] = {{"artist", "artists"},
                                           {"composer", "composers"},
                                           {"album_artist", "album_artists"},
                                           {"creator", "creators"},
                                           {"genre", "genres"}};
  for (const auto& pair : kListed) {
    const json one = record.value(pair[0], json()), many = record.value(pair[1], json());
    const bool hasOne = one.is_string() && !one.get<std::string>().empty();
    if (!hasOne && many.is_array() && !many.empty()) {
      std::string joined;
      for (const json& name : many) {
        std::string text = name.is_string() ? name.get<std::string>() : name.dump();
        for (size_t at; (at = text.find(',')) != std::string::npos;)
          text.replace(at, 1, u8"\uFF0C");
        joined += (joined.empty() ? "" : ", ") + text;
      }
      record[pair[0]] = joined;
    } else if (hasOne && !(many.is_array() && !many.empty()) && !record.contains(pair[1])) {
      json names = json::array();
      const std::string text = one.get<std::string>();
      for (size_t from = 0;;) {
        const size_t end = text.find(", ", from);
        names.push_back(text.substr(from, end == std::string::npos ? end : end - from));
        if (end == std::string::npos) break;
        from = end + 2;
      }
      record[pair[1]] = names;
    }
  }
  return record;
}

// A playlist's entry as a flat listing gives it: the link and what the
// video's catalogue entry says of it.
json flatRecord(const Run& run, const std::string& url) {
  json flat = {{"url", url}, {"webpage_url", url}, {"original_url", url}};
  const json* video = catalogueEntry(run.catalogue, url);
  const json record = video ? videoRecord(run, *video, url, url, true)
                            : json{{"id", idInLink(url).empty() ? "x" : idInLink(url)}};
  for (const char* field : {"id", "title", "duration", "uploader"})
    if (record.contains(field)) flat[field] = record[field];
  return flat;
}

// The rules by which the settings have file names made.
NameRules nameRules(const Settings& settings) {
  NameRules rules;
  rules.restricted = settings.restrictNames;
  rules.oldRules = settings.oldSanitization;
  rules.windowsNames = settings.windowsNames;
  return rules;
}

// A template the stand-in does not model ends the call, as a bad one ends yt-dlp's.
[[noreturn]] void unmodelled(const Run& run, const std::string& error) {
  std::fprintf(stderr, "fake yt-dlp: %s\n", error.c_str());
  appendLine(run.logPath, "bad-args");
  std::exit(2);
}

// The file name `tmpl` gives `record`, under the home path.
std::string fileName(const Run& run, const std::string& tmpl, const json& record) {
  const NameRules rules = nameRules(run.call.settings);
  std::string name, error;
  if (!evaluateTemplate(tmpl, record, &rules, name, error)) unmodelled(run, error);
  return underHome(run.call.settings.home, name);
}

// Appends, for each --print-to-file of `when`, its line for `record`.
void writePrints(const Run& run, const std::string& when, const json& record) {
  for (const PrintToFile& print : run.call.settings.prints) {
    if (print.when != when) continue;
    std::string line, error;
    if (!evaluateTemplate(print.tmpl, record, nullptr, line, error)) unmodelled(run, error);
    const std::string file = fileName(run, print.file, record);
    screen(run, "[info] Writing '" + print.tmpl + "' to: " + file);
    makeParentFolder(file);
    appendLine(file, line, kLineEnd);
  }
}

// A record's id as text.
std::string idOf(const json& record) {
  auto id = record.is_object() ? record.find("id") : record.end();
  if (id == record.end() || id->is_null()) return "";
  return id->is_string() ? id->get<std::string>() : id->dump();
}

// Whether the video `id` is in the download archive, as yt-dlp says it is.
bool archived(const Run& run, const std::string& id) {
  if (id.empty() || !run.archive.count("youtube " + id)) return false;
  screen(run, "[download] " + id + ": has already been recorded in the archive");
  return true;
}

// The download archive's lines, as yt-dlp reads them: blanks around each left out.
void readArchive(Run& run) {
  std::string text;
  if (!run.call.settings.hasArchive || !readWholeFile(run.call.settings.archive, text)) return;
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    line.erase(0, line.find_first_not_of(" \t\r\v\f"));
    line.erase(line.find_last_not_of(" \t\r\v\f") + 1);
    if (!line.empty()) run.archive.insert(line);
    from = end + 1;
  }
}

// Counts a video that reached its download; true once --max-downloads is reached.
bool reachesLimit(Run& run) {
  const long long limit = run.call.settings.maxDownloads;
  if (limit <= 0 || run.downloads < limit) return false;
  screen(run, "[info] Maximum number of downloads reached, stopping due to --max-downloads");
  run.stopped = true;
  run.code = 101;
  return true;
}

// The places of a playlist of `count` that the settings pick, in turn.
std::vector<size_t> pickedPlaces(const Settings& settings, size_t count) {
  std::vector<size_t> places;
  playlistPlaces(settings.playlistItems, count, places);
  if (settings.reverse) std::reverse(places.begin(), places.end());
  return places;
}

// The entry the call is about: a video link that names its playlist stands,
// like yt-dlp's, for the whole list unless told --no-playlist.
const json* resolvedEntry(const Run& run, const std::string& link) {
  const json* entry = catalogueEntry(run.catalogue, link);
  std::string list;
  if (entry && !run.call.settings.noPlaylist && stringField(*entry, "list", list))
    entry = catalogueEntry(run.catalogue, list);
  return entry;
}

// Streams the file to standard output, so that a record of any size can be
// answered without holding it.
int streamFile(const std::string& path) {
  FILE* file = openFile(path, "rb");
  if (!file) {
    fprintf(stderr, "ERROR: fake yt-dlp cannot read %s\n", path.c_str());
    return 1;
  }
  char buffer[65536];
  size_t count;
  bool ok = true;
  while (ok && (count = fread(buffer, 1, sizeof buffer, file)) > 0)
    ok = fwrite(buffer, 1, count, stdout) == count;
  ok = !ferror(file) && ok;
  fclose(file);
  return fflush(stdout) == 0 && ok ? 0 : 1;
}

// A playlist's dump resolves each of its entries, one after another, taking
// "entry_ms" for each (by default the link's own "sleep_ms") and logging it.
void resolveEntry(const Run& run, const json& entry, size_t number) {
  auto perEntry = entry.find("entry_ms");
  sleepFor(perEntry != entry.end() ? integerField(entry, "entry_ms")
                                   : integerField(entry, "sleep_ms"));
  appendLine(run.logPath, "resolve dump " + std::to_string(steadyMicroseconds()) + " " +
                              run.call.link + "#" + std::to_string(number));
}

// A playlist's record: its entries picked, in turn; those in the archive left
// out; each resolved, unless flat, as a video that counts for --max-downloads.
// False when the limit stops the dump.
bool playlistRecord(Run& run, const json& entry, json& record) {
  const Settings& settings = run.call.settings;
  json entries = json::array();
  auto urls = entry.find("urls");
  if (settings.flat && urls != entry.end() && urls->is_array()) {
    for (const json& url : *urls) {
      json flat = flatRecord(run, url.is_string() ? url.get<std::string>() : "");
      flat.erase("webpage_url");
      flat.erase("original_url");
      entries.push_back(flat);
    }
  } else if (record.contains("entries") && record["entries"].is_array()) {
    entries = record["entries"];
  }
  json picked = json::array();
  size_t resolved = 0;
  for (size_t place : pickedPlaces(settings, entries.size())) {
    const json& video = entries[place - 1];
    std::string id = idOf(video);
    if (id.empty() && video.is_object() && video.contains("url") && video["url"].is_string())
      id = idInLink(video["url"].get<std::string>());
    if (archived(run, id)) continue;
    if (!settings.flat) {
      resolveEntry(run, entry, ++resolved);
      if (video.is_object()) {
        writePrints(run, "video", video);
        ++run.downloads;
        if (reachesLimit(run)) return false;
      }
    }
    picked.push_back(video);
  }
  record["entries"] = picked;
  return true;
}

// The record on standard output: the video's, or the playlist's with the
// entries picked; nothing when --max-downloads stops it first.
int answerDump(Run& run, const json& entry) {
  const Settings& settings = run.call.settings;
  std::string text;
  std::string refusal;
  if (entryRefuses(run, entry, "dump", run.call.link, linkId(run.call.link), refusal)) {
    failed(run, refusal);
    return run.code;
  }
  auto gone = entry.find("gone");
  if (gone != entry.end() && gone->is_boolean() && gone->get<bool>()) {
    const bool video = !idInLink(run.call.link).empty();
    failed(run, std::string(video ? "[youtube] " : "[youtube:tab] ") + linkId(run.call.link) +
                    (video ? ": Video unavailable. This video has been removed by the uploader"
                           : ": The playlist does not exist."));
    return run.code;
  }
  if (stringField(entry, "info_file", text)) {
    // Resolving is all of its cost: it tells how many entries it holds.
    const bool firstOnly = settings.playlistItems == "1";
    const long long count = integerField(entry, "entry_count");
    for (long long i = 0; i < (firstOnly ? std::min<long long>(count, 1) : count); ++i)
      resolveEntry(run, entry, static_cast<size_t>(i + 1));
    if (firstOnly) stringField(entry, "info_file_first", text);
    return streamFile(text);
  }
  // A record is made from "info", or from the entry's own fields when there
  // is neither "info" nor "info_text".
  auto info = entry.find("info");
  const bool hasInfo = info != entry.end() && info->is_object();
  const bool playlist = entry.contains("urls") || (hasInfo && info->contains("entries"));
  if (hasInfo || (!entry.contains("info_text") && !playlist)) {
    json record = hasInfo ? *info : json::object();
    if (playlist && !playlistRecord(run, entry, record)) return run.code;
    if (!playlist) {
      record = videoRecord(run, entry, run.call.link, run.call.link, false);
      std::string refusal;
      // yt-dlp's dump of a video it skips is "null".
      if (!archived(run, idOf(record)) &&
          youtubeRefuses(run, run.call.link, idOf(record), refusal)) {
        failed(run, refusal);
        return run.code;
      } else if (archived(run, idOf(record))) {
        record = json();
      } else {
        writePrints(run, "video", record);
        ++run.downloads;
        if (reachesLimit(run)) return run.code;
      }
    }
    text = record.dump(-1, ' ', true, json::error_handler_t::replace) + "\n";
  } else if (!stringField(entry, "info_text", text)) {
    fprintf(stderr, "ERROR: fake yt-dlp has no info for %s\n", run.call.link.c_str());
    return 1;
  }
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
  return run.code;
}

// A playlist's flat listing: each picked entry's --print-to-file lines.
int answerList(Run& run, const json& entry) {
  const Settings& settings = run.call.settings;
  auto urls = entry.find("urls");
  std::string text;
  // A refused listing gives the entries of the pages answered before it.
  std::string refusal;
  long long refusedAfter = -1;
  if (entryRefuses(run, entry, "list", run.call.link, linkId(run.call.link), refusal))
    refusedAfter = integerField(entry["refuse"]["list"], "after");
  if (urls != entry.end() && urls->is_array()) {
    long long listed = 0;
    for (size_t place : pickedPlaces(settings, urls->size())) {
      if (refusedAfter >= 0 && listed++ >= refusedAfter) break;
      const json& url = (*urls)[place - 1];
      if (!url.is_string()) continue;
      const json flat = flatRecord(run, url.get<std::string>());
      if (!archived(run, idOf(flat))) writePrints(run, "video", flat);
    }
  } else if (stringField(entry, "urls_text", text)) {
    const std::string file = fileName(run, settings.prints[0].file, json::object());
    makeParentFolder(file);
    if (!writeWholeFile(file, "ab", text)) {
      fprintf(stderr, "ERROR: fake yt-dlp cannot write %s\n", file.c_str());
      return 1;
    }
  } else {
    fprintf(stderr, "ERROR: fake yt-dlp has no urls for %s\n", run.call.link.c_str());
    return 1;
  }
  if (refusedAfter >= 0) {
    failed(run, refusal);
    return run.code;
  }
  // "list_exit": the listing stops there with that status, as when the
  // network drops while a long playlist is paged.
  return static_cast<int>(integerField(entry, "list_exit"));
}

// One video of a download: skipped when its archive line is there, else
// downloaded where -o says (a file already there taken as the download unless
// told --force-overwrites), its audio extracted, and noted once in its place.
// "partial" leaves what yt-dlp leaves when the network drops: the half-fetched
// source as "<name>.webm.part".
void downloadVideo(Run& run, const json& entry, const std::string& link,
                   const std::string& originalUrl) {
  const Settings& settings = run.call.settings;
  json record = videoRecord(run, entry, link, originalUrl, true);
  if (archived(run, idOf(record))) return;
  if (listsMode(entry, "crash", "download")) crash();
  if (listsMode(entry, "kill", "download")) killSelf();
  if (listsMode(entry, "fail", "download"))
    return failed(run, "[fake] download of " + link + " fails as asked");
  if (listsMode(entry, "nothing", "download")) return;
  if (settings.sleepInterval > 0) {
    std::string scale = "1";
    environmentVariable("PELLORIN_TIME_SCALE", scale);
    sleepFor(static_cast<long long>(settings.sleepInterval * 1000 * std::atof(scale.c_str())));
  }
  std::string refusal;
  if (entryRefuses(run, entry, "download", link, idOf(record), refusal) ||
      youtubeRefuses(run, link, idOf(record), refusal))
    return failed(run, refusal);
  ++run.downloads;
  sleepFor(integerField(entry, "sleep_ms"));
  const std::string ext = record["ext"].get<std::string>();
  record["ext"] = "webm";
  const std::string source = fileName(run, settings.outputTemplate, record);
  const std::string name = replaceExtension(source, ext, "webm");
  record["filename"] = source;
  auto full = entry.find("disk_full");
  if (full != entry.end() && full->is_boolean() && full->get<bool>())
    return failed(run, "unable to open for writing: [Errno 28] No space left on device: '" +
                           source + ".part'");
  writePrints(run, "video", record);
  if (settings.simulate || settings.skipDownload) {
    reachesLimit(run);
    return;
  }
  std::string audioPath, audio;
  if (!stringField(entry, "audio", audioPath))
    return failed(run, "fake yt-dlp has no audio for " + link);
  auto partial = entry.find("partial");
  if (partial != entry.end() && partial->is_boolean() && partial->get<bool>()) {
    makeParentFolder(source);
    writeWholeFile(source + ".part", "wb", "half a download");
    return failed(run, "[fake] the connection of " + link + " dropped");
  }
  const std::string taken = settings.overwrites == 1 ? ""
                            : fileExists(name)       ? name
                            : fileExists(source)     ? source
                                                     : "";
  if (!taken.empty()) {
    screen(run, "[download] " + taken + " has already been downloaded");
    if (!readWholeFile(taken, audio)) return failed(run, "fake yt-dlp cannot read " + taken);
  } else {
    for (const std::string& old : {name, source}) {
      std::error_code error;
      if (!fileExists(old)) continue;
      screen(run, "Deleting existing file " + old);
      std::filesystem::remove(pathFromUtf8(old), error);
    }
    if (!readWholeFile(audioPath, audio))
      return failed(run, "fake yt-dlp cannot read the audio " + audioPath);
  }
  makeParentFolder(name);
  if (taken != name && !writeWholeFile(name, "wb", audio))
    return failed(run, "fake yt-dlp cannot write " + name);
  if (settings.keepVideo && taken.empty()) {
    writeWholeFile(source, "wb", audio);
  } else if (!settings.keepVideo && taken == source && source != name) {
    std::error_code error;
    std::filesystem::remove(pathFromUtf8(source), error);
  }
  const int status = static_cast<int>(integerField(entry, "exit"));
  if (status != 0) return failed(run, "Postprocessing: [fake] " + link + " ends as asked", status);
  record["filepath"] = absolutePath(name);
  record["ext"] = ext;
  writePrints(run, "after_move", record);
  if (settings.hasArchive) {
    const std::string line = "youtube " + idOf(record);
    appendLine(settings.archive, line, kLineEnd);
    run.archive.insert(line);
  }
  reachesLimit(run);
}

// One link of a download: its video, or each video its playlist picks.
void downloadLink(Run& run, const std::string& link) {
  const json* entry = resolvedEntry(run, link);
  if (!entry) return failed(run, "unknown link " + link);
  auto urls = entry->find("urls");
  if (urls == entry->end() || !urls->is_array()) return downloadVideo(run, *entry, link, link);
  if (listsMode(*entry, "crash", "download")) crash();
  if (listsMode(*entry, "kill", "download")) killSelf();
  if (listsMode(*entry, "fail", "download"))
    return failed(run, "[fake] download of " + link + " fails as asked");
  sleepFor(integerField(*entry, "sleep_ms"));
  for (size_t place : pickedPlaces(run.call.settings, urls->size())) {
    const json& url = (*urls)[place - 1];
    const json* video = url.is_string() ? catalogueEntry(run.catalogue, url) : nullptr;
    // A flat playlist's entries are listed, not downloaded.
    if (run.call.settings.flat && url.is_string()) {
      const json flat = flatRecord(run, url.get<std::string>());
      if (!archived(run, idOf(flat))) writePrints(run, "video", flat);
    } else if (!video)
      failed(run, "unknown link " + (url.is_string() ? url.get<std::string>() : url.dump()));
    else
      downloadVideo(run, *video, url, url);
    if (run.stopped) return;
  }
}

void logEvent(const std::string& logPath, const char* event, const std::string& mode,
              const std::string& link, long long micros = steadyMicroseconds()) {
  appendLine(logPath, std::string(event) + " " + mode + " " + std::to_string(micros) + " " + link);
}

// The links of a batch file as yt-dlp reads them: blanks in front dropped,
// empty lines and those starting with "#", ";" or "]" left out, and anything
// after a blank and "#" cut off.
bool batchLinks(const std::string& file, std::vector<std::string>& links) {
  std::string text;
  if (!readWholeFile(file, text)) return false;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    line.erase(0, line.find_first_not_of(" \t\r\v\f"));
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == ']') continue;
    for (const char* comment : {" #", "\t#"}) line = line.substr(0, line.find(comment));
    line.erase(line.find_last_not_of(" \t\r\v\f") + 1);
    links.push_back(line);
  }
  return true;
}

// The videos of a batch file or of a link, one after another, as yt-dlp goes
// through them: a video that fails is left and the next one taken, unless
// told --abort-on-error. Each link of a batch file is logged.
int answerDownloads(Run& run) {
  for (const std::string& link : run.call.links) {
    if (run.call.mode == "batch") logEvent(run.logPath, "start", "download", link);
    downloadLink(run, link);
    if (run.call.mode == "batch") logEvent(run.logPath, "end", "download", link);
    if (run.stopped) break;
  }
  return run.code;
}

// `args` holds the program name and its arguments, as UTF-8.
int run(const std::vector<std::string>& args) {
  // A call starts when the process does: reading the catalogue is the tool's
  // own time, as a real tool's start-up is.
  const long long started = steadyMicroseconds();
  setStdoutBinary();
  const std::string folder = ownFolder(args.empty() ? std::string() : args[0]);

  std::string cataloguePath;
  if (!environmentVariable("PELLORIN_FAKE_CATALOGUE", cataloguePath)) {
    cataloguePath = folder + "/ytdlp-catalogue.json";
  }
  json catalogue;
  std::string catalogueError;
  bool loaded = loadCatalogue(cataloguePath, catalogue, catalogueError);
  std::string logPath = folder + "/ytdlp.log";
  if (loaded) stringField(catalogue, "log", logPath);

  Call call;
  std::string error;
  const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
  if (!understandCall(folder, rest, call, error)) {
    fprintf(stderr, "fake yt-dlp: unexpected arguments:");
    for (const std::string& arg : rest) fprintf(stderr, " [%s]", arg.c_str());
    fprintf(stderr, "\nfake yt-dlp: %s\n", error.c_str());
    appendLine(logPath, "bad-args");
    return 2;
  }
  if (!loaded) {
    fprintf(stderr, "ERROR: fake yt-dlp: %s\n", catalogueError.c_str());
    return 3;
  }
  // Each call's arguments, for the tests that check what each call is given.
  std::string argsLog;
  if (stringField(catalogue, "args_log", argsLog))
    appendLine(argsLog, json{{"mode", call.mode}, {"args", rest}}.dump(
                            -1, ' ', true, json::error_handler_t::replace));

  const bool batchRead =
      !call.settings.hasBatchFile || batchLinks(call.settings.batchFile, call.links);
  call.links.insert(call.links.end(), call.settings.links.begin(), call.settings.links.end());
  bool grandchild = false;
  for (const std::string& link :
       call.mode == "batch" ? call.links : std::vector<std::string>{call.link}) {
    const json* entry = catalogueEntry(catalogue, link);
    grandchild = grandchild || (entry && entry->value("grandchild", false));
  }
#ifndef _WIN32
  // "grandchild": like the one-file build of yt-dlp, a starter runs the real
  // work in a child of its own and waits for it.
  std::string inChild;
  if (grandchild && !environmentVariable("PELLORIN_FAKE_IN_CHILD", inChild)) {
    pid_t pid = fork();
    if (pid == 0) {
      setenv("PELLORIN_FAKE_IN_CHILD", "1", 1);
      std::vector<char*> argv;
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv("/proc/self/exe", argv.data());
      _exit(127);
    }
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
#else
  (void)grandchild;
#endif
  appendLine(logPath, "process " + std::to_string(started));
  // What every start of the tool costs before it does anything.
  sleepFor(integerField(catalogue, "start_ms"));
  logEvent(logPath, "start", call.mode, call.link, started);
  Run state = {catalogue, call, logPath, {}, 0, 0, false};
  readArchive(state);
  int code = 0;
  if (!batchRead) {
    fprintf(stderr, "ERROR: batch file %s could not be read\n", call.settings.batchFile.c_str());
    code = 1;
  } else if (call.mode == "batch" || call.mode == "download") {
    code = answerDownloads(state);
  } else if (const json* entry = resolvedEntry(state, call.link)) {
    const bool listing = call.mode == "list";
    sleepFor(integerField(
        *entry, listing && entry->contains("list_sleep_ms") ? "list_sleep_ms" : "sleep_ms"));
    std::string removed;
    if (!listing && stringField(*entry, "remove", removed)) {
      std::error_code removeError;
      std::filesystem::remove_all(pathFromUtf8(removed), removeError);
    }
    if (listsMode(*entry, "crash", call.mode)) crash();
    if (listsMode(*entry, "kill", call.mode)) killSelf();
    if (listsMode(*entry, "fail", call.mode)) {
      fprintf(stderr, "ERROR: [fake] %s of %s fails as asked\n", call.mode.c_str(),
              call.link.c_str());
      code = 1;
    } else if (!listsMode(*entry, "nothing", call.mode)) {
      code = listing ? answerList(state, *entry) : answerDump(state, *entry);
    }
  } else {
    fprintf(stderr, "ERROR: unknown link %s\n", call.link.c_str());
    code = 1;
  }
  logEvent(logPath, "end", call.mode, call.link);
  return code;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(utf8FromWide(argv[i]));
  return run(args);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv, argv + argc)); }
#endif
