// The fixture of the tests that run the built program as a user runs it: in a
// fresh working directory, with the yt-dlp stand-in and the real ffmpeg beside
// it, covers served from 127.0.0.1, and the whole standard output compared
// byte for byte.
//
// By default the Linux program is driven. The Windows build is driven the same
// way under Wine when PELLORIN_E2E_PROGRAM names pellorin.exe (see
// scripts/test-windows.sh for the other variables).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "http_server.h"
#include "run.h"

namespace fs = std::filesystem;
using nlohmann::json;

inline std::string fromEnvironment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// How the program under test is started and where its tools stand.
struct Target {
  std::string program =
      fs::absolute(fromEnvironment("PELLORIN_E2E_PROGRAM", PELLORIN_PROGRAM)).string();
  std::string standin = fromEnvironment("PELLORIN_E2E_STANDIN", PELLORIN_STANDIN);
  std::string ffmpeg = fromEnvironment("PELLORIN_E2E_FFMPEG", "/usr/bin/ffmpeg");
  std::string wine = fromEnvironment("PELLORIN_E2E_WINE", "wine");
  // For the Windows program: a Windows exe that holds a folder open.
  std::string folderHolder = fromEnvironment("PELLORIN_E2E_HOLDER", "");
  bool windows = program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;

  std::string toolFolder() const { return windows ? "bin/windows" : "bin/linux"; }
  std::string tool(const std::string& name) const {
    return toolFolder() + "/" + name + (windows ? ".exe" : "");
  }
  // Wine puts its own USERPROFILE into every program's environment, so under
  // Wine the variable is set by cmd right before the program starts.
  std::vector<std::string> command(const std::string& profile) const {
    if (!windows) return {program};
    return {wine, "cmd", "/c", "set USERPROFILE=" + profile + "&& " + hostPath(program)};
  }
  // What the program writes for "\n".
  std::string lines(const std::string& text) const {
    if (!windows) return text;
    std::string converted;
    for (char c : text) {
      if (c == '\n') converted += '\r';
      converted += c;
    }
    return converted;
  }
  // A path of this machine as the program prints it.
  std::string shown(const std::string& path) const { return windows ? "Z:" + path : path; }
  // A folder of this machine as the program sees it.
  std::string hostPath(const std::string& path) const {
    if (!windows) return path;
    std::string converted = "Z:" + path;
    std::replace(converted.begin(), converted.end(), '/', '\\');
    return converted;
  }
};

inline const Target& target() {
  static const Target instance;
  return instance;
}

inline const char* const kBanner =
    "Welcome to Pellorin! You can use playlists or videos from youtube or youtube music (youtube "
    "music is better).\n"
    "Type \"end\" when your finished.\n";

inline std::string progressLine(const std::string& text) { return "\r\x1b[K" + text; }
inline std::string gathering() { return progressLine("Gathering info... (this may take a while)"); }
inline std::string at(const std::string& album, const std::string& artist, int percent) {
  return progressLine(album + " by " + artist + " at " + std::to_string(percent) + "%");
}
// The progress lines of a video rip that succeeds, with what `at80` holds
// printed while tagging.
inline std::string videoRip(const std::string& album, const std::string& artist,
                            const std::string& at80 = "") {
  return gathering() + at(album, artist, 50) + at(album, artist, 80) + at80 +
         at(album, artist, 95) + at(album, artist, 100);
}

// The line of a rip none of whose `tried` pictures arrived.
inline std::string noCover(int tried, const std::string& lastReason) {
  return "ERROR: No cover arrived (" + std::to_string(tried) +
         " of the record's pictures tried; the last: " + lastReason +
         "); the tracks are tagged without one\n";
}

// Polls `done` every 50 ms for up to `limit`; true once it holds.
template <typename Condition>
bool waitFor(Condition done, std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit; !done();) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

inline std::vector<std::string> sortedNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
       it.increment(error))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every entry under `root` by its path relative to it: a file's content, a
// link's target after "-> ", "/" for a folder. Links are not followed.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().lexically_relative(root).generic_string();
    if (it->is_symlink())
      entries[name] = "-> " + fs::read_symlink(it->path(), error).string();
    else if (it->is_directory())
      entries[name] = "/";
    else
      entries[name] = readFile(it->path().string());
  }
  return entries;
}

// An MP3's audio frames: the file without its ID3v2 tag in front and its
// ID3v1 tag at the end.
inline std::string audioFrames(const std::string& mp3) {
  size_t start = 0;
  if (mp3.size() >= 10 && mp3.compare(0, 3, "ID3") == 0) {
    size_t size = 0;
    for (int i = 6; i < 10; ++i) size = size << 7 | (static_cast<unsigned char>(mp3[i]) & 0x7F);
    start = 10 + size + ((static_cast<unsigned char>(mp3[5]) & 0x10) ? 10 : 0);
  }
  size_t end = mp3.size();
  if (end >= start + 128 && mp3.compare(end - 128, 3, "TAG") == 0) end -= 128;
  return start < end ? mp3.substr(start, end - start) : std::string();
}

// Puts a value of the same length in place of the track gain in `mp3`'s tag,
// a hundredth off (its last digit one less, or one more when it is 0), so
// that a value measured again would show; returns it ("" when it has none).
// Its gating blocks still agree with it, as they would not with a value
// further off.
inline std::string markTrackGain(const fs::path& mp3) {
  std::string bytes = readFile(mp3.string());
  const std::string key = std::string("REPLAYGAIN_TRACK_GAIN") + '\0';
  const size_t at = bytes.find(key);
  if (at == std::string::npos) return "";
  std::string marked = bytes.substr(at + key.size(), bytes.find(" dB", at) + 3 - at - key.size());
  char& last = marked[marked.size() - 4];
  last = last == '0' ? '1' : static_cast<char>(last - 1);
  bytes.replace(at + key.size(), marked.size(), marked);
  writeFile(mp3.string(), bytes);
  return marked;
}

inline bool isJpeg(const fs::path& file) {
  return readFile(file.string()).rfind("\xFF\xD8\xFF", 0) == 0;
}

class EndToEnd : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = new std::string(makeTempDir("pellorin-media"));
    ASSERT_TRUE(makeTestMedia(*media_));
    server_ = new TestHttpServer;
    ASSERT_TRUE(server_->start());
    server_->serve("/cover.jpg", 200, "image/jpeg", readFile(*media_ + "/cover.jpg"));
    server_->serve("/cover.png", 200, "image/png", readFile(*media_ + "/cover.png"));
    server_->serve("/cover.webp", 200, "image/webp", readFile(*media_ + "/cover.webp"));
    server_->serve("/error-page", 200, "text/html",
                   "<html><body>Service unavailable</body></html>");
  }
  static void TearDownTestSuite() {
    delete server_;
    fs::remove_all(*media_);
    delete media_;
  }

  void SetUp() override {
    root_ = makeTempDir("pellorin-e2e");
    ASSERT_FALSE(root_.empty());
    work_ = root_ + "/work";
    fs::create_directories(work_ + "/" + target().toolFolder());
    fs::copy_file(target().standin, work_ + "/" + target().tool("yt-dlp"));
    fs::create_symlink(target().ffmpeg, work_ + "/" + target().tool("ffmpeg"));
    music_ = root_ + "/home/Music";
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(root_, error);
  }

  static std::string media(const std::string& name) { return *media_ + "/" + name; }
  static std::string cover(const std::string& path) { return server_->url(path); }

  // An info record as yt-dlp writes it, whose one picture is at `coverUrl`.
  static json record(const std::string& uploader, const std::string& title,
                     const std::string& coverUrl) {
    return {{"id", "x"},
            {"uploader", uploader},
            {"title", title},
            {"thumbnails", {{{"url", coverUrl}, {"id", "0"}}}}};
  }
  // The pictures yt-dlp lists for the YouTube video `id`, worst first, on the
  // test's server: each name as WebP and JPEG (WebP ranked just above), the
  // page's own smaller hqdefault sizes among them, 42 in all.
  static json videoThumbnails(const std::string& id) {
    static const char* const kNames[] = {
        "maxresdefault", "hq720", "sddefault", "hqdefault", "0",   "mqdefault", "default",
        "sd1",           "sd2",   "sd3",       "hq1",       "hq2", "hq3",       "mq1",
        "mq2",           "mq3",   "1",         "2",         "3"};
    json thumbnails = json::array();
    for (int i = std::size(kNames) - 1; i >= 0; --i) {
      const std::string name = kNames[i];
      thumbnails.push_back({{"url", cover("/vi/" + id + "/" + name + ".jpg")},
                            {"preference", -1 - 2 * i},
                            {"id", std::to_string(2 * i + 1)}});
      if (name == "hqdefault") {
        for (int width : {168, 196, 246, 336})
          thumbnails.push_back(
              {{"url", cover("/vi/" + id + "/hqdefault.jpg?sqp=" + std::to_string(width))},
               {"preference", -7},
               {"width", width},
               {"height", width * 9 / 16},
               {"id", "sqp" + std::to_string(width)}});
      }
      thumbnails.push_back({{"url", cover("/vi_webp/" + id + "/" + name + ".webp")},
                            {"preference", -2 * i},
                            {"id", std::to_string(2 * i)}});
    }
    return thumbnails;
  }
  void addVideo(const std::string& link, const std::string& uploader, const std::string& title,
                const std::string& audio, const std::string& coverUrl) {
    links_[link] = {
        {"info", record(uploader, title, coverUrl)}, {"title", title}, {"audio", audio}};
  }
  // A playlist whose videos each download `titles[i]` with the tones in turn.
  void addPlaylist(const std::string& link, const std::string& uploader, const std::string& title,
                   const std::vector<std::string>& titles, const std::string& coverUrl,
                   int sleepMs = 0) {
    json entries = json::array();
    json urls = json::array();
    for (size_t i = 0; i < titles.size(); ++i) {
      std::string video =
          "https://www.youtube.com/watch?v=" + link.substr(link.size() - 2) + std::to_string(i);
      entries.push_back({{"uploader", uploader}, {"title", titles[i]}, {"url", video}});
      urls.push_back(video);
      links_[video] = {{"title", titles[i]},
                       {"uploader", uploader},
                       {"audio", media("tone" + std::to_string(i % 3 + 1) + ".mp3")},
                       {"sleep_ms", sleepMs}};
    }
    json info = record(uploader, title, coverUrl);
    info["entries"] = entries;
    links_[link] = {{"info", info}, {"urls", urls}};
  }

  // Makes a still picture, in the test's folder, from an ffmpeg filter graph, e.g. a black frame
  // with a coloured box: "color=c=black:s=640x480,format=rgb24,drawbox=...".
  std::string makePicture(const std::string& name, const std::string& graph) {
    const std::string file = root_ + "/" + name;
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error",     "-f",
                                     "lavfi",  "-i",       graph,       "-frames:v", "1"};
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".webp") == 0)
      args.insert(args.end(), {"-c:v", "libwebp", "-lossless", "1"});
    args.push_back(file);
    EXPECT_EQ(runCaptured(args, root_, {}, {}, "").exitCode, 0) << name;
    return readFile(file);
  }
  void writeCatalogue() {
    json catalogue = {{"links", links_}, {"log", "ytdlp.log"}};
    if (logArguments_) catalogue["args_log"] = "ytdlp-args.log";
    if (!site_.is_null()) catalogue["youtube"] = site_;
    for (const auto& [key, value] : catalogueExtras_.items()) catalogue[key] = value;
    writeFile(work_ + "/" + target().toolFolder() + "/ytdlp-catalogue.json", catalogue.dump(2));
  }
  // Runs the program on `input`, in `env` (the test's own music folder unless
  // it names USERPROFILE), started through `wrapper` when one is given.
  RunResult run(const std::string& input, std::map<std::string, std::string> env = {},
                const std::vector<std::string>& wrapper = {}, int timeoutSeconds = 300) {
    writeCatalogue();
    if (!env.count("USERPROFILE")) env["USERPROFILE"] = target().hostPath(root_ + "/home");
    // Wine turns the arguments into Windows text through the locale.
    if (target().windows) env["LANG"] = "C.UTF-8";
    std::vector<std::string> command = wrapper;
    for (const std::string& part : target().command(env["USERPROFILE"])) command.push_back(part);
    return runCaptured(command, work_, env, {"XDG_MUSIC_DIR"}, input, timeoutSeconds);
  }
  // A run that must neither crash nor hang, and must end with status 0.
  RunResult runToEnd(const std::string& input, std::map<std::string, std::string> env = {},
                     int timeoutSeconds = 120) {
    RunResult result = run(input, std::move(env), {}, timeoutSeconds);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 0);
    return result;
  }
  // An environment whose PATH has no tool: the program finds them in bin/ or nowhere.
  std::map<std::string, std::string> withoutToolsOnPath() {
    fs::create_directories(root_ + "/nobin");
    return {{"PATH", root_ + "/nobin"}};
  }
  // The command that starts the program with the test's own music folder.
  std::vector<std::string> withProgram() const {
    return target().command(target().hostPath(root_ + "/home"));
  }

  // The processes running in the working folder whose program is `name` (or
  // `name`.exe): under Wine the command line is one text, the program first.
  std::vector<int> running(const std::string& name) const {
    std::vector<int> pids;
    for (const ProcessInfo& process : processesIn(work_)) {
      if (process.argv.empty()) continue;
      const std::string program = programName(process.argv[0].substr(0, process.argv[0].find(' ')));
      if (program == name || program == name + ".exe") pids.push_back(process.pid);
    }
    return pids;
  }

  // The stand-in's log: one line per start and end of a call.
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::string text = readFile(work_ + "/ytdlp.log");
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
      lines.push_back(text.substr(from, end - from));
    return lines;
  }
  // The videos whose downloads started, by their links, sorted.
  std::vector<std::string> downloaded() const {
    std::vector<std::string> links;
    for (const std::string& line : log())
      if (line.rfind("start download ", 0) == 0) links.push_back(line.substr(line.rfind(' ') + 1));
    std::sort(links.begin(), links.end());
    return links;
  }
  // The microseconds at which a call of `mode` on `link` started or ended.
  long long logTime(const std::string& event, const std::string& mode,
                    const std::string& link) const {
    for (const std::string& line : log()) {
      char name[16], kind[16];
      long long micros = 0;
      int used = 0;
      if (std::sscanf(line.c_str(), "%15s %15s %lld %n", name, kind, &micros, &used) == 3 &&
          event == name && mode == kind && line.substr(used) == link)
        return micros;
    }
    return -1;
  }

  std::string expect(const std::string& output) const {
    return target().lines(kBanner) + target().lines(output);
  }
  fs::path album(const std::string& artist, const std::string& name) const {
    return fs::path(music_) / artist / name;
  }
  void expectTrack(const fs::path& file, const std::string& title, const std::string& artist,
                   const std::string& albumName, const std::string& track, bool picture = true) {
    Tags tags = probeTags(file.string());
    ASSERT_TRUE(tags.ok) << file;
    EXPECT_EQ(tags.title, title) << file;
    EXPECT_EQ(tags.artist, artist) << file;
    EXPECT_EQ(tags.albumArtist, artist) << file;
    EXPECT_EQ(tags.album, albumName) << file;
    EXPECT_EQ(tags.track, track) << file;
    EXPECT_EQ(tags.hasPicture, picture) << file;
    if (picture) {
      EXPECT_EQ(tags.pictureComment, "Cover (front)") << file;
      EXPECT_EQ(tags.pictureTitle, "Album cover") << file;
    }
  }

  inline static std::string* media_ = nullptr;
  inline static TestHttpServer* server_ = nullptr;
  std::string root_, work_, music_;
  json links_ = json::object();
  bool logArguments_ = false;  // the stand-in logs each call's arguments in ytdlp-args.log
  json site_;                  // how the stand-in's site pushes back ("youtube"); none when null
  json catalogueExtras_ = json::object();  // more of the stand-in's catalogue, by key
};
