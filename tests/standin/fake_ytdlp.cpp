// A stand-in for yt-dlp that the tests put where the program looks for its
// tools. It understands exactly the calls the program makes (the dump, the
// listing, the download of one video and of a list of videos), answers them
// from a catalogue of links (JSON) and logs when each call, and each video of
// a list, starts and ends, so a test can check the results and how many calls
// ran at the same time; and, where the catalogue names an "args_log", each
// call's arguments. A process's start costs
// the catalogue's "start_ms", as a real start of yt-dlp costs its unpacking and loading. Each link
// can also be made slow (its listing slow of its own: "list_sleep_ms"), failing, silent, crashing
// or killed, can answer its info record from a file of any size ("info_file"), can remove a folder
// of the workspace before it answers ("remove"), and can do its work in a child of its own
// ("grandchild"). A video link can name its playlist ("list"): without --no-playlist its dump and
// download are the whole playlist's, as yt-dlp's are.
//
// The catalogue is read from $PELLORIN_FAKE_CATALOGUE, or from
// "ytdlp-catalogue.json" in the folder the stand-in was started from.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "utf16_win.h"
#else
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

// Appends `line` in one write, so that lines from several stand-ins running
// at once never interleave. On Windows the C library emulates append mode by
// seeking before each write, which is not atomic between processes; an
// append-only handle is.
void appendLine(const std::string& path, const std::string& line) {
  std::string text = line + "\n";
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

struct Call {
  std::string mode;  // "dump", "list", "download" or "batch" (a list of videos)
  std::string link;
  std::string listFile;
  std::string durationsFile;  // where a listing writes the lengths, if anywhere
  std::string outputTemplate;
  std::string notesFile;  // where a batch notes each video it finished
  std::string batchFile;  // where a batch reads its links
  bool noPlaylist = false;
  std::string playlistItems;  // what --playlist-items was given, if anything
};

// `shape` holds the expected arguments; nullptr accepts any value there.
bool hasShape(const std::vector<std::string>& args, const std::vector<const char*>& shape) {
  if (args.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] && args[i] != shape[i]) return false;
  }
  return true;
}

// The options the program gives every call, after the user's configuration,
// so that nothing there can undo what the call must do; a call without all of
// its kind's is refused, as one the program does not make. Each is one
// option, or an option and its value.
using Options = std::vector<std::vector<const char*>>;
const Options kEveryCall = {{"--no-download-archive"},
                            {"--no-batch-file"},
                            {"--no-match-filters"},
                            {"--no-break-match-filters"},
                            {"--max-downloads", "0"},
                            {"--no-abort-on-error"},
                            {"--paths", "home,temp:"},
                            {"--trim-filenames", "0"},
                            {"--no-exec"},
                            {"--no-update"},
                            {"--quiet"}};
const Options kRecordCall = {{"--simulate"},
                             {"--no-flat-playlist"},
                             {"--no-playlist-reverse"},
                             {"-f", "bestaudio/best"},
                             {"-o", "%(title)s [%(id)s].%(ext)s"}};
const Options kListingCall = {{"--simulate"},
                              {"--flat-playlist"},
                              {"--yes-playlist"},
                              {"--playlist-items", "1:"},
                              {"--no-playlist-reverse"}};
const Options kDownloadCall = {{"--no-simulate"},
                               {"--no-playlist"},
                               {"-f", "bestaudio/best"},
                               {"-x"},
                               {"--audio-format", "mp3"},
                               {"--recode-video", "mp3"},
                               {"--no-keep-video"},
                               {"--no-split-chapters"},
                               {"--no-write-subs"},
                               {"--no-write-auto-subs"},
                               {"--no-embed-subs"},
                               {"--no-restrict-filenames"},
                               {"--compat-options", "-filename-sanitization"}};

// Takes `options` out of `args` wherever they stand before the first "--";
// false when one of them is not there.
bool takeOptions(std::vector<std::string>& args, const Options& options) {
  const size_t end = std::find(args.begin(), args.end(), "--") - args.begin();
  for (const std::vector<const char*>& option : options) {
    bool found = false;
    for (size_t i = 0; i + option.size() <= end && !found; ++i) {
      found = true;
      for (size_t k = 0; k < option.size(); ++k) found = found && args[i + k] == option[k];
      if (found) args.erase(args.begin() + i, args.begin() + i + option.size());
    }
    if (!found) return false;
  }
  return true;
}

// `args` are the arguments after the program name: the JavaScript-runtime
// pair, then the options of every call and those of the call's kind, in any
// order, then what the call is about. A dump may be given --no-playlist, or
// --yes-playlist and --playlist-items <spec>, before --dump-single-json.
bool understandCall(std::vector<std::string> args, Call& call) {
  if (args.size() < 2 || args[0] != "--js-runtimes" ||
      (args[1] != "deno" && args[1].compare(0, 5, "deno:") != 0)) {
    return false;
  }
  args.erase(args.begin(), args.begin() + 2);
  if (!takeOptions(args, kEveryCall)) return false;
  std::vector<std::string> rest = args;
  if (takeOptions(rest, kRecordCall)) {
    if (rest.size() > 1 && rest[0] == "--no-playlist") {
      call.noPlaylist = true;
      rest.erase(rest.begin());
    } else if (rest.size() > 3 && rest[0] == "--yes-playlist" && rest[1] == "--playlist-items") {
      call.playlistItems = rest[2];
      rest.erase(rest.begin(), rest.begin() + 3);
    }
    if (!hasShape(rest, {"--dump-single-json", "--", nullptr})) return false;
    call.mode = "dump";
    call.link = rest[2];
    return true;
  }
  rest = args;
  if (takeOptions(rest, kListingCall)) {
    if (!hasShape(rest, {"--print-to-file", "%(webpage_url)s", nullptr, "--print-to-file",
                         "%(duration)s", nullptr, "--", nullptr}))
      return false;
    call.mode = "list";
    call.listFile = rest[2];
    call.durationsFile = rest[5];
    call.link = rest[7];
    return true;
  }
  rest = args;
  if (!takeOptions(rest, kDownloadCall)) return false;
  call.noPlaylist = true;
  if (hasShape(rest, {"-o", nullptr, "--", nullptr})) {
    call.mode = "download";
    call.outputTemplate = rest[1];
    call.link = rest[3];
    return true;
  }
  if (hasShape(rest, {"-o", nullptr, "--print-to-file",
                      "after_move:%(.{original_url,filepath,release_year,release_date})j", nullptr,
                      "--batch-file", nullptr})) {
    call.mode = "batch";
    call.outputTemplate = rest[1];
    call.notesFile = rest[4];
    call.batchFile = rest[6];
    call.link = call.batchFile;
    return true;
  }
  return false;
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
  if (links == catalogue.end()) return nullptr;
  auto entry = links->find(link);
  return entry == links->end() ? nullptr : &*entry;
}

bool stringField(const json& object, const char* key, std::string& value) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return false;
  value = found->get<std::string>();
  return true;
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

// The characters yt-dlp will not put in a file name, and what it writes
// instead (look-alike full-width or mathematical characters).
std::string safeTitle(const std::string& title) {
  static const struct {
    char plain;
    const char* lookAlike;
  } kLookAlikes[] = {
      {'/', u8"\u29F8"}, {'\\', u8"\u29F9"}, {':', u8"\uFF1A"},
      {'?', u8"\uFF1F"}, {'"', u8"\uFF02"},  {'*', u8"\uFF0A"},
      {'<', u8"\uFF1C"}, {'>', u8"\uFF1E"},  {'|', u8"\uFF5C"},
  };
  std::string safe;
  for (char c : title) {
    const char* replacement = nullptr;
    for (const auto& pair : kLookAlikes) {
      if (pair.plain == c) replacement = pair.lookAlike;
    }
    if (replacement) {
      safe += replacement;
    } else {
      safe += c;
    }
  }
  return safe;
}

// The video's id: the catalogue's "id", else what the link names after "v=".
std::string videoId(const json& entry, const std::string& link) {
  std::string id;
  if (stringField(entry, "id", id)) return id;
  const size_t at = link.find("v=");
  if (at == std::string::npos) return "x";
  id = link.substr(at + 2, link.find('&', at) - at - 2);
  return id.empty() ? "x" : safeTitle(id);
}

std::string outputName(const std::string& outputTemplate, const std::string& title,
                       const std::string& id = "x") {
  static const std::string kTitle = "%(title)s";
  static const std::string kId = "%(id)s";
  static const std::string kExt = "%(ext)s";
  std::string name;
  size_t i = 0;
  while (i < outputTemplate.size()) {
    if (outputTemplate.compare(i, kTitle.size(), kTitle) == 0) {
      name += safeTitle(title);
      i += kTitle.size();
    } else if (outputTemplate.compare(i, kId.size(), kId) == 0) {
      name += id;
      i += kId.size();
    } else if (outputTemplate.compare(i, kExt.size(), kExt) == 0) {
      name += "mp3";
      i += kExt.size();
    } else {
      name += outputTemplate[i++];
    }
  }
  return name;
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
// "entry_ms" for each (by default the call's own "sleep_ms") and logging it;
// --playlist-items 1 resolves the first alone. An "info_file" record tells
// how many entries it holds in "entry_count" and may have a shorter form,
// "info_file_first", for --playlist-items 1.
void resolveEntries(const json& entry, const Call& call, size_t count, const std::string& logPath) {
  long long entryMs = 0;
  auto sleep = entry.find("sleep_ms");
  if (sleep != entry.end() && sleep->is_number_integer()) entryMs = sleep->get<long long>();
  auto perEntry = entry.find("entry_ms");
  if (perEntry != entry.end() && perEntry->is_number_integer())
    entryMs = perEntry->get<long long>();
  for (size_t i = 0; i < count; ++i) {
    if (entryMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(entryMs));
    appendLine(logPath, "resolve dump " + std::to_string(steadyMicroseconds()) + " " + call.link +
                            "#" + std::to_string(i + 1));
  }
}

int answerDump(const json& entry, const Call& call, const std::string& logPath) {
  const bool firstOnly = call.playlistItems == "1";
  std::string text;
  if (stringField(entry, "info_file", text)) {
    auto count = entry.find("entry_count");
    size_t entries = count != entry.end() && count->is_number_unsigned() ? count->get<size_t>() : 0;
    resolveEntries(entry, call, firstOnly ? std::min<size_t>(entries, 1) : entries, logPath);
    if (firstOnly) stringField(entry, "info_file_first", text);
    return streamFile(text);
  }
  auto info = entry.find("info");
  if (info != entry.end()) {
    json record = *info;
    auto entries = record.find("entries");
    if (entries != record.end() && entries->is_array()) {
      if (firstOnly && entries->size() > 1) entries->erase(entries->begin() + 1, entries->end());
      resolveEntries(entry, call, entries->size(), logPath);
    }
    text = record.dump(-1, ' ', true, json::error_handler_t::replace) + "\n";
  } else if (!stringField(entry, "info_text", text)) {
    fprintf(stderr, "ERROR: fake yt-dlp has no info for %s\n", call.link.c_str());
    return 1;
  }
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
  return 0;
}

// The length of a listed video as the listing prints it: whole seconds, or
// "NA" when the catalogue gives none.
std::string durationOf(const json& catalogue, const json& url) {
  const json* video = url.is_string() ? catalogueEntry(catalogue, url.get<std::string>()) : nullptr;
  if (!video) return "NA";
  auto duration = video->find("duration");
  if (duration == video->end() || !duration->is_number()) return "NA";
  return std::to_string(duration->get<long long>());
}

int answerList(const json& catalogue, const json& entry, const Call& call) {
  std::string text, durations;
  auto urls = entry.find("urls");
  if (urls != entry.end() && urls->is_array()) {
    for (const json& url : *urls) {
      if (url.is_string()) text += url.get<std::string>() + "\n";
      durations += durationOf(catalogue, url) + "\n";
    }
  } else if (!stringField(entry, "urls_text", text)) {
    fprintf(stderr, "ERROR: fake yt-dlp has no urls for %s\n", call.link.c_str());
    return 1;
  }
  if (!writeWholeFile(call.listFile, "ab", text) ||
      (!call.durationsFile.empty() && !writeWholeFile(call.durationsFile, "ab", durations))) {
    fprintf(stderr, "ERROR: fake yt-dlp cannot write %s\n", call.listFile.c_str());
    return 1;
  }
  // "list_exit": the listing stops there with that status, as when the
  // network drops while a long playlist is paged.
  auto exitStatus = entry.find("list_exit");
  return exitStatus != entry.end() && exitStatus->is_number_integer() ? exitStatus->get<int>() : 0;
}

// A download that "partial" stops half-way leaves what yt-dlp leaves when the
// network drops: the half-fetched source as "<name>.webm.part", no MP3, and
// exit status 1. "exit" gives another exit status to a download that worked.
int answerDownload(const json& entry, const Call& call, std::string* written = nullptr) {
  std::string title, audioPath, audio;
  if (!stringField(entry, "title", title) || !stringField(entry, "audio", audioPath)) {
    fprintf(stderr, "ERROR: fake yt-dlp has no title or audio for %s\n", call.link.c_str());
    return 1;
  }
  auto partial = entry.find("partial");
  if (partial != entry.end() && partial->is_boolean() && partial->get<bool>()) {
    std::string name = outputName(call.outputTemplate, title, videoId(entry, call.link));
    name.replace(name.size() - 3, 3, "webm.part");
    std::error_code error;
    std::filesystem::create_directories(pathFromUtf8(name).parent_path(), error);
    writeWholeFile(name, "wb", "half a download");
    fprintf(stderr, "ERROR: [fake] the connection of %s dropped\n", call.link.c_str());
    return 1;
  }
  if (!readWholeFile(audioPath, audio)) {
    fprintf(stderr, "ERROR: fake yt-dlp cannot read the audio %s\n", audioPath.c_str());
    return 1;
  }
  std::string name = outputName(call.outputTemplate, title, videoId(entry, call.link));
  std::error_code error;
  std::filesystem::path parent = pathFromUtf8(name).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  if (!writeWholeFile(name, "wb", audio)) {
    fprintf(stderr, "ERROR: fake yt-dlp cannot write %s\n", name.c_str());
    return 1;
  }
  if (written) *written = name;
  auto exitStatus = entry.find("exit");
  return exitStatus != entry.end() && exitStatus->is_number_integer() ? exitStatus->get<int>() : 0;
}

// The links of a batch file as yt-dlp reads them: blanks in front dropped,
// empty lines and those starting with "#", ";" or "]" left out, and anything
// after a blank and "#" cut off.
std::vector<std::string> batchLinks(const std::string& file) {
  std::string text;
  std::vector<std::string> links;
  if (!readWholeFile(file, text)) return links;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    line.erase(0, line.find_first_not_of(" \t\r\v\f"));
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == ']') continue;
    for (const char* comment : {" #", "\t#"}) line = line.substr(0, line.find(comment));
    line.erase(line.find_last_not_of(" \t\r\v\f") + 1);
    links.push_back(line);
  }
  return links;
}

void logEvent(const std::string& logPath, const char* event, const Call& call,
              long long micros = steadyMicroseconds());

// A list of videos, one after another, as yt-dlp goes through a batch file:
// a video that fails is left and the next one taken; each one finished is
// noted, after it is in its place, as {"original_url": ..., "filepath": ...}.
// "crash" or "kill" for a download ends the whole run there.
int answerBatch(const json& catalogue, const Call& batch, const std::string& logPath) {
  int code = 0;
  for (const std::string& link : batchLinks(batch.batchFile)) {
    Call call = batch;
    call.mode = "download";
    call.link = link;
    logEvent(logPath, "start", call);
    const json* entry = catalogueEntry(catalogue, link);
    std::string written;
    int status = 1;
    if (!entry) {
      fprintf(stderr, "ERROR: unknown link %s\n", link.c_str());
    } else if (listsMode(*entry, "crash", "download")) {
      crash();
    } else if (listsMode(*entry, "kill", "download")) {
      killSelf();
    } else if (listsMode(*entry, "fail", "download")) {
      fprintf(stderr, "ERROR: [fake] download of %s fails as asked\n", link.c_str());
    } else if (!listsMode(*entry, "nothing", "download")) {
      auto sleep = entry->find("sleep_ms");
      if (sleep != entry->end() && sleep->is_number() && sleep->get<double>() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(sleep->get<long long>()));
      status = answerDownload(*entry, call, &written);
    }
    // A video whose conversion or move failed is not noted.
    if (status == 0 && !written.empty()) {
      json note = {{"original_url", link}, {"filepath", written}};
      // As yt-dlp writes it: the fields the video's record has, the others left out.
      for (const char* field : {"release_year", "release_date"})
        if (entry->contains(field)) note[field] = (*entry)[field];
      appendLine(batch.notesFile, note.dump(-1, ' ', true));
    } else {
      code = 1;
    }
    logEvent(logPath, "end", call);
  }
  return code;
}

// A playlist downloaded whole: each of its videos in turn.
int downloadEach(const json& catalogue, const json& playlist, const Call& call) {
  int code = 0;
  for (const json& url : playlist["urls"]) {
    const json* video =
        url.is_string() ? catalogueEntry(catalogue, url.get<std::string>()) : nullptr;
    if (!video || answerDownload(*video, call) != 0) code = 1;
  }
  return code;
}

void logEvent(const std::string& logPath, const char* event, const Call& call, long long micros) {
  appendLine(logPath,
             std::string(event) + " " + call.mode + " " + std::to_string(micros) + " " + call.link);
}

// `args` holds the program name and its arguments, as UTF-8.
int run(const std::vector<std::string>& args) {
  // A call starts when the process does: reading the catalogue is the tool's
  // own time, as a real tool's start-up is.
  const long long started = steadyMicroseconds();
  setStdoutBinary();
  std::string folder = ownFolder(args.empty() ? std::string() : args[0]);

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
  std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
  if (!understandCall(rest, call)) {
    fprintf(stderr, "fake yt-dlp: unexpected arguments:");
    for (const std::string& arg : rest) fprintf(stderr, " [%s]", arg.c_str());
    fprintf(stderr, "\n");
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

  const json* entry = catalogueEntry(catalogue, call.link);
  bool grandchild = entry && entry->value("grandchild", false);
  if (call.mode == "batch") {
    for (const std::string& link : batchLinks(call.batchFile)) {
      const json* video = catalogueEntry(catalogue, link);
      grandchild = grandchild || (video && video->value("grandchild", false));
    }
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
#endif
  appendLine(logPath, "process " + std::to_string(started));
  // What every start of the tool costs before it does anything.
  auto startCost = catalogue.find("start_ms");
  if (startCost != catalogue.end() && startCost->is_number_integer() && startCost->get<int>() > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(startCost->get<int>()));
  logEvent(logPath, "start", call, started);
  if (call.mode == "batch") {
    const int code = answerBatch(catalogue, call, logPath);
    logEvent(logPath, "end", call);
    return code;
  }
  // A video link that names its playlist ("list") stands, like yt-dlp's, for
  // the whole list unless told --no-playlist.
  std::string list;
  if (entry && !call.noPlaylist && stringField(*entry, "list", list)) {
    entry = catalogueEntry(catalogue, list);
  }
  if (!entry) {
    fprintf(stderr, "ERROR: unknown link %s\n", call.link.c_str());
    logEvent(logPath, "end", call);
    return 1;
  }

  auto sleep = entry->find(call.mode == "list" && entry->contains("list_sleep_ms") ? "list_sleep_ms"
                                                                                   : "sleep_ms");
  if (sleep != entry->end() && sleep->is_number() && sleep->get<double>() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(sleep->get<long long>()));
  }

  std::string removed;
  if (call.mode == "dump" && stringField(*entry, "remove", removed)) {
    std::error_code error;
    std::filesystem::remove_all(pathFromUtf8(removed), error);
  }

  int code = 0;
  if (listsMode(*entry, "crash", call.mode)) {
    crash();
  } else if (listsMode(*entry, "kill", call.mode)) {
    killSelf();
  } else if (listsMode(*entry, "fail", call.mode)) {
    fprintf(stderr, "ERROR: [fake] %s of %s fails as asked\n", call.mode.c_str(),
            call.link.c_str());
    code = 1;
  } else if (listsMode(*entry, "nothing", call.mode)) {
    code = 0;
  } else if (call.mode == "dump") {
    code = answerDump(*entry, call, logPath);
  } else if (call.mode == "list") {
    code = answerList(catalogue, *entry, call);
  } else if (entry->contains("urls")) {
    code = downloadEach(catalogue, *entry, call);
  } else {
    code = answerDownload(*entry, call);
  }
  logEvent(logPath, "end", call);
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
