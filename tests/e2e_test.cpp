// The built program run as a user runs it: in a fresh working directory, with
// the yt-dlp stand-in and the real ffmpeg beside it, covers served from
// 127.0.0.1, and the whole standard output compared byte for byte.
//
// By default the Linux program is driven. The Windows build is driven the same
// way under Wine when PELLORIN_E2E_PROGRAM names pellorin.exe (see
// scripts/test-windows.sh for the other variables).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "http_server.h"
#include "run.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string fromEnvironment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// How the program under test is started and where its tools stand.
struct Target {
  std::string program = fromEnvironment("PELLORIN_E2E_PROGRAM", PELLORIN_PROGRAM);
  std::string standin = fromEnvironment("PELLORIN_E2E_STANDIN", PELLORIN_STANDIN);
  std::string ffmpeg = fromEnvironment("PELLORIN_E2E_FFMPEG", "/usr/bin/ffmpeg");
  std::string wine = fromEnvironment("PELLORIN_E2E_WINE", "wine");
  bool windows = program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;

  std::string toolFolder() const { return windows ? "bin/windows" : "bin/linux"; }
  std::string tool(const std::string& name) const {
    return toolFolder() + "/" + name + (windows ? ".exe" : "");
  }
  std::vector<std::string> command() const {
    return windows ? std::vector<std::string>{wine, program} : std::vector<std::string>{program};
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
  // A folder of this machine as the program sees it.
  std::string hostPath(const std::string& path) const {
    if (!windows) return path;
    std::string converted = "Z:" + path;
    std::replace(converted.begin(), converted.end(), '/', '\\');
    return converted;
  }
};

const Target& target() {
  static const Target instance;
  return instance;
}

const char* const kBanner =
    "Welcome to Pellorin! You can use playlists or videos from youtube or youtube music (youtube "
    "music is better).\n"
    "Type \"end\" when your finished.\n";

std::string progressLine(const std::string& text) { return "\r\x1b[K" + text; }
std::string gathering() { return progressLine("Gathering info... (this may take a while)"); }
std::string at(const std::string& album, const std::string& artist, int percent) {
  return progressLine(album + " by " + artist + " at " + std::to_string(percent) + "%");
}

std::vector<std::string> sortedNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
       it.increment(error))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool isJpeg(const fs::path& file) { return readFile(file.string()).rfind("\xFF\xD8\xFF", 0) == 0; }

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

  // An info record as yt-dlp writes it, with its second thumbnail at `coverUrl`.
  static json record(const std::string& uploader, const std::string& title,
                     const std::string& coverUrl) {
    return {{"id", "x"},
            {"uploader", uploader},
            {"title", title},
            {"thumbnails",
             {{{"url", "http://127.0.0.1:9/unused.jpg"}, {"id", "0"}},
              {{"url", coverUrl}, {"id", "1"}}}}};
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
                       {"audio", media("tone" + std::to_string(i % 3 + 1) + ".mp3")},
                       {"sleep_ms", sleepMs}};
    }
    json info = record(uploader, title, coverUrl);
    info["entries"] = entries;
    links_[link] = {{"info", info}, {"urls", urls}};
  }

  RunResult run(const std::string& input, std::map<std::string, std::string> env = {}) {
    writeFile(work_ + "/" + target().toolFolder() + "/ytdlp-catalogue.json",
              json{{"links", links_}, {"log", "ytdlp.log"}}.dump(2));
    if (!env.count("USERPROFILE")) env["USERPROFILE"] = target().hostPath(root_ + "/home");
    return runCaptured(withProgram(), work_, env, {"XDG_MUSIC_DIR"}, input, 300);
  }
  std::vector<std::string> withProgram() const { return target().command(); }

  // The stand-in's log: one line per start and end of a call.
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::string text = readFile(work_ + "/ytdlp.log");
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
      lines.push_back(text.substr(from, end - from));
    return lines;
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
    EXPECT_EQ(tags.album, albumName) << file;
    EXPECT_EQ(tags.track, track) << file;
    EXPECT_EQ(tags.hasPicture, picture) << file;
    if (picture) {
      EXPECT_EQ(tags.pictureComment, "Cover (front)") << file;
      EXPECT_EQ(tags.pictureTitle, "Album cover") << file;
    }
  }

  static std::string* media_;
  static TestHttpServer* server_;
  std::string root_, work_, music_;
  json links_ = json::object();
};

std::string* EndToEnd::media_ = nullptr;
TestHttpServer* EndToEnd::server_ = nullptr;

TEST_F(EndToEnd, OneVideoIsTaggedAndFiledWithItsCover) {
  addVideo("https://www.youtube.com/watch?v=v1", "Band - Topic", "Album - Record",
           media("tone1.mp3"), cover("/cover.jpg"));
  links_["https://www.youtube.com/watch?v=v1"]["title"] = "First Song";
  RunResult result = run("https://www.youtube.com/watch?v=v1\nend\n");

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            expect("0: 1: \n" + gathering() + at("Record", "Band", 50) + at("Record", "Band", 80) +
                   at("Record", "Band", 95) + at("Record", "Band", 100) + "\n"));
  EXPECT_EQ(sortedNames(album("Band", "Record")),
            (std::vector<std::string>{"First Song.mp3", "cover.jpg"}));
  expectTrack(album("Band", "Record") / "First Song.mp3", "First Song", "Band", "Record", "1");
  EXPECT_EQ(readFile((album("Band", "Record") / "cover.jpg").string()),
            readFile(media("cover.jpg")));
  EXPECT_TRUE(fs::is_empty(work_ + "/tmp/download"));
}

TEST_F(EndToEnd, YouTubeMusicLinkIsRippedFromTheMainHost) {
  addVideo("https://www.youtube.com/watch?v=m1&list=RD", "Singer", "Single", media("tone2.mp3"),
           cover("/cover.png"));
  RunResult result = run("https://music.youtube.com/watch?v=m1&list=RD end");

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, expect("0: 1: \n" + gathering() + at("Single", "Singer", 50) +
                               at("Single", "Singer", 80) + at("Single", "Singer", 95) +
                               at("Single", "Singer", 100) + "\n"));
  expectTrack(album("Singer", "Single") / "Single.mp3", "Single", "Singer", "Single", "1");
}

TEST_F(EndToEnd, PlaylistOfFiveRunsTwoStrictBatches) {
  const std::string link = "https://www.youtube.com/playlist?list=P5";
  addPlaylist(link, "Band - Topic", "Album - Five", {"One", "Two", "Three", "Four", "Five"},
              cover("/cover.jpg"), 300);
  RunResult result = run(link + "\nend\n");

  ASSERT_EQ(result.exitCode, 0);
  std::string progress = gathering() + at("Five", "Band", 30);
  for (int percent : {40, 50, 60, 70, 80, 80, 95, 100}) progress += at("Five", "Band", percent);
  EXPECT_EQ(result.out, expect("0: 1: \n" + progress + "\n"));

  const std::string fifth = "https://www.youtube.com/watch?v=P54";
  long long fifthStart = logTime("start", "download", fifth);
  ASSERT_GT(fifthStart, 0);
  std::set<std::string> tracks;
  for (int i = 0; i < 4; ++i) {
    std::string video = "https://www.youtube.com/watch?v=P5" + std::to_string(i);
    long long end = logTime("end", "download", video);
    ASSERT_GT(end, 0) << video;
    EXPECT_LT(end, fifthStart) << video;
    // The four of the first batch ran at the same time.
    EXPECT_LT(logTime("start", "download", video),
              logTime("end", "download", "https://www.youtube.com/watch?v=P50"));
  }
  std::vector<std::string> names = sortedNames(album("Band", "Five"));
  EXPECT_EQ(names, (std::vector<std::string>{"Five.mp3", "Four.mp3", "One.mp3", "Three.mp3",
                                             "Two.mp3", "cover.jpg"}));
  std::set<std::string> numbers;
  for (std::string title : {"One", "Two", "Three", "Four", "Five"}) {
    Tags tags = probeTags((album("Band", "Five") / (title + ".mp3")).string());
    EXPECT_EQ(tags.title, title);
    EXPECT_EQ(tags.album, "Five");
    EXPECT_EQ(tags.artist, "Band");
    EXPECT_TRUE(tags.hasPicture);
    numbers.insert(tags.track);
  }
  EXPECT_EQ(numbers, (std::set<std::string>{"1", "2", "3", "4", "5"}));
}

TEST_F(EndToEnd, EmptyLinkInABatchFailsThePlaylistLevelByLevel) {
  const std::string link = "https://www.youtube.com/playlist?list=PE";
  addPlaylist(link, "Band", "Broken", {"One", "Two", "Three"}, cover("/cover.jpg"), 200);
  json& urls = links_[link]["urls"];
  urls.insert(urls.begin() + 1, "");
  links_["https://www.youtube.com/watch?v=v1"] = {
      {"info", record("Next", "Works", cover("/cover.jpg"))},
      {"title", "Fine"},
      {"audio", media("tone1.mp3")}};
  RunResult result = run(link + " https://www.youtube.com/watch?v=v1 end");

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            expect("0: 1: 2: \n" + gathering() + at("Broken", "Band", 30) +
                   "ERROR: Cannot download video with empty url\n" + at("Broken", "Band", 42) +
                   "ERROR: Failed to download video from playlist concurrently\n"
                   "ERROR: Failed to download playlist currently\n"
                   "ERROR: Failed to download playlsit\n"
                   "Failed to rip content\n\n" +
                   gathering() + at("Works", "Next", 50) + at("Works", "Next", 80) +
                   at("Works", "Next", 95) + at("Works", "Next", 100) + "\n"));
  // The other workers of the batch ran to their end; nothing was filed for the playlist.
  EXPECT_GT(logTime("end", "download", "https://www.youtube.com/watch?v=PE2"), 0);
  EXPECT_FALSE(fs::exists(album("Band", "Broken")));
  expectTrack(album("Next", "Works") / "Fine.mp3", "Fine", "Next", "Works", "1");
}

TEST_F(EndToEnd, UnavailableVideoLeavesTheRestOfThePlaylist) {
  const std::string link = "https://www.youtube.com/playlist?list=PU";
  addPlaylist(link, "Band", "Most", {"One", "Two", "Three"}, cover("/cover.jpg"));
  links_["https://www.youtube.com/watch?v=PU1"]["fail"] = {"download"};
  links_[link]["info"]["entries"][0] = nullptr;  // a private first video
  RunResult result = run(link + " end");

  ASSERT_EQ(result.exitCode, 0);
  std::string progress = gathering();
  for (int percent : {30, 46, 63, 80, 80, 95, 100}) progress += at("Most", "Band", percent);
  EXPECT_EQ(result.out, expect("0: 1: \n" + progress + "\n"));
  EXPECT_EQ(sortedNames(album("Band", "Most")),
            (std::vector<std::string>{"One.mp3", "Three.mp3", "cover.jpg"}));
}

TEST_F(EndToEnd, PlaylistWithEmptyOrMissingListingFails) {
  const std::string empty = "https://www.youtube.com/playlist?list=E0";
  const std::string missing = "https://www.youtube.com/playlist?list=M0";
  addPlaylist(empty, "Band", "Empty", {"One"}, cover("/cover.jpg"));
  addPlaylist(missing, "Band", "Missing", {"One"}, cover("/cover.jpg"));
  links_[empty].erase("urls");
  links_[empty]["urls_text"] = "";
  links_[missing]["fail"] = {"list"};
  // A track left by an earlier run stays: the folder is not emptied.
  fs::create_directories(work_ + "/tmp/download");
  writeFile(work_ + "/tmp/download/_Earlier.mp3", "earlier");
  RunResult result = run(empty + "\n" + missing + "\nend\n");

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            expect("0: 1: 2: \n" + gathering() + at("Empty", "Band", 30) +
                   "ERROR: Couldn't find any urls for playlist " + empty + "\n" +
                   "ERROR: Tried to download empty playlist, " + empty + "\n" +
                   "ERROR: Failed to download playlsit\nFailed to rip content\n\n" + gathering() +
                   at("Missing", "Band", 30) + "ERROR: Couldn't open urls.txt\n" +
                   "ERROR: Tried to download empty playlist, " + missing + "\n" +
                   "ERROR: Failed to download playlsit\nFailed to rip content\n\n"));
  EXPECT_EQ(readFile(work_ + "/tmp/download/_Earlier.mp3"), "earlier");
}

TEST_F(EndToEnd, CoverThatIsNoImageLeavesTracksWithoutPicture) {
  server_->serve("/missing.jpg", 404, "text/html", "<html>Not Found</html>");
  addVideo("https://www.youtube.com/watch?v=c4", "Band", "Four O Four", media("tone1.mp3"),
           cover("/missing.jpg"));
  addVideo("https://www.youtube.com/watch?v=ch", "Band", "Html", media("tone2.mp3"),
           cover("/error-page"));
  RunResult result =
      run("https://www.youtube.com/watch?v=c4 https://www.youtube.com/watch?v=ch end");

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            expect("0: 1: 2: \n" + gathering() + at("Four O Four", "Band", 50) +
                   at("Four O Four", "Band", 80) + "ERROR: HTTP response code said error\n" +
                   at("Four O Four", "Band", 95) + at("Four O Four", "Band", 100) + "\n" +
                   gathering() + at("Html", "Band", 50) + at("Html", "Band", 80) +
                   "ERROR: Cover image is neither JPEG nor PNG and couldn't be converted\n" +
                   at("Html", "Band", 95) + at("Html", "Band", 100) + "\n"));
  EXPECT_EQ(sortedNames(album("Band", "Four O Four")),
            (std::vector<std::string>{"Four O Four.mp3"}));
  expectTrack(album("Band", "Four O Four") / "Four O Four.mp3", "Four O Four", "Band",
              "Four O Four", "1", false);
  EXPECT_EQ(sortedNames(album("Band", "Html")), (std::vector<std::string>{"Html.mp3"}));
  expectTrack(album("Band", "Html") / "Html.mp3", "Html", "Band", "Html", "1", false);
}

TEST_F(EndToEnd, WebpCoverIsConvertedToJpegAndAttached) {
  addVideo("https://www.youtube.com/watch?v=wp", "Band", "Webp", media("tone3.mp3"),
           cover("/cover.webp"));
  RunResult result = run("https://www.youtube.com/watch?v=wp end");

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            expect("0: 1: \n" + gathering() + at("Webp", "Band", 50) + at("Webp", "Band", 80) +
                   at("Webp", "Band", 95) + at("Webp", "Band", 100) + "\n"));
  EXPECT_TRUE(isJpeg(album("Band", "Webp") / "cover.jpg"));
  expectTrack(album("Band", "Webp") / "Webp.mp3", "Webp", "Band", "Webp", "1");
}

TEST_F(EndToEnd, FrontEndLinesForUnmatchedLinksAndInputEnds) {
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"end\n", "0: \n"},
      {"   \n\n end extra tokens", "0: \n"},
      {"https://youtu.be/abc END end.\nend",
       "0: 1: 2: 3: \nERROR: Failed to create content object\n"
       "ERROR: Failed to create content object\nERROR: Failed to create content object\n"},
      // Input that ends without "end": the links read so far are still handled.
      {"nothing-here", "0: 1: \nERROR: Failed to create content object\n"},
      {"", "0: \n"},
  };
  for (const auto& c : cases) {
    RunResult result = run(c.input);
    EXPECT_EQ(result.exitCode, 0) << c.input;
    EXPECT_EQ(result.out, expect(c.output)) << c.input;
    EXPECT_TRUE(fs::is_directory(work_ + "/tmp/download")) << c.input;
  }
}

TEST_F(EndToEnd, WorkspaceThatCannotBeMadeStopsBeforeAnyLink) {
  writeFile(work_ + "/tmp", "a file where the workspace should be");
  addVideo("https://www.youtube.com/watch?v=v1", "Band", "Never", media("tone1.mp3"),
           cover("/cover.jpg"));
  RunResult result = run("https://www.youtube.com/watch?v=v1 end");

  EXPECT_EQ(result.exitCode, 1);
  const std::string head = expect("0: 1: \nERROR: Couldn't create tmp/download: ");
  EXPECT_EQ(result.out.substr(0, head.size()), head);
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 4) << result.out;
  EXPECT_TRUE(log().empty());
}

TEST_F(EndToEnd, NamesWithNonAsciiAndReservedCharacters) {
  const std::string title = "Ünïcødé: a/b? \"quoted\" ♫";
  addVideo("https://www.youtube.com/watch?v=nu", "AC/DC: \"Live\"? - Topic", "Album - Back/Black*",
           media("tone1.mp3"), cover("/cover.jpg"));
  links_["https://www.youtube.com/watch?v=nu"]["title"] = title;
  RunResult result = run("https://www.youtube.com/watch?v=nu end");

  ASSERT_EQ(result.exitCode, 0);
  const std::string artist = "AC/DC: \"Live\"?", albumName = "Back/Black*";
  EXPECT_EQ(result.out, expect("0: 1: \n" + gathering() + at(albumName, artist, 50) +
                               at(albumName, artist, 80) + at(albumName, artist, 95) +
                               at(albumName, artist, 100) + "\n"));
  // yt-dlp's file name carries look-alike characters, and so does the title tag.
  const std::string fileTitle = "Ünïcødé： a⧸b？ ＂quoted＂ ♫";
  fs::path folder = album("AC_DC_ _Live__", "Back_Black_");
  EXPECT_EQ(sortedNames(folder), (std::vector<std::string>{"cover.jpg", fileTitle + ".mp3"}));
  expectTrack(folder / (fileTitle + ".mp3"), fileTitle, artist, albumName, "1");
}

TEST_F(EndToEnd, FilingReplacesAnEarlierRipOfTheAlbumOnly) {
  fs::create_directories(album("Band", "Record") / "old sub");
  fs::create_directories(album("Band", "Other"));
  writeFile((album("Band", "Record") / "old.mp3").string(), "old");
  writeFile((album("Band", "Record") / "old sub" / "x").string(), "x");
  writeFile((album("Band", "Other") / "keep.mp3").string(), "keep");
  addVideo("https://www.youtube.com/watch?v=v1", "Band", "Record", media("tone1.mp3"),
           cover("/cover.jpg"));
  RunResult result = run("https://www.youtube.com/watch?v=v1 end");

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(sortedNames(album("Band", "Record")),
            (std::vector<std::string>{"Record.mp3", "cover.jpg"}));
  EXPECT_EQ(readFile((album("Band", "Other") / "keep.mp3").string()), "keep");
}

TEST_F(EndToEnd, MusicFolderOnAnotherFileSystem) {
  const fs::path shm = "/dev/shm";
  struct stat workInfo, shmInfo;
  if (stat(work_.c_str(), &workInfo) != 0 || stat(shm.c_str(), &shmInfo) != 0 ||
      workInfo.st_dev == shmInfo.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  std::string profile = (shm / ("pellorin-" + std::to_string(getpid()))).string();
  addVideo("https://www.youtube.com/watch?v=v1", "Band", "Elsewhere", media("tone1.mp3"),
           cover("/cover.jpg"));
  RunResult result =
      run("https://www.youtube.com/watch?v=v1 end", {{"USERPROFILE", target().hostPath(profile)}});

  ASSERT_EQ(result.exitCode, 0);
  fs::path folder = fs::path(profile) / "Music" / "Band" / "Elsewhere";
  EXPECT_EQ(sortedNames(folder), (std::vector<std::string>{"Elsewhere.mp3", "cover.jpg"}));
  expectTrack(folder / "Elsewhere.mp3", "Elsewhere", "Band", "Elsewhere", "1");
  EXPECT_TRUE(fs::is_empty(work_ + "/tmp/download"));
  fs::remove_all(profile);
}

TEST_F(EndToEnd, TrackThatCannotBeTaggedIsFiledAsItCame) {
  writeFile(root_ + "/not-audio.mp3", "this is not audio");
  addVideo("https://www.youtube.com/watch?v=na", "Band", "Raw", root_ + "/not-audio.mp3",
           cover("/cover.jpg"));
  RunResult result = run("https://www.youtube.com/watch?v=na end");

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            expect("0: 1: \n" + gathering() + at("Raw", "Band", 50) + at("Raw", "Band", 80) +
                   "ERROR: Couldn't tag tmp/download/_Raw.mp3; the track is kept "
                   "untagged\n" +
                   at("Raw", "Band", 95) + at("Raw", "Band", 100) + "\n"));
  EXPECT_EQ(sortedNames(album("Band", "Raw")), (std::vector<std::string>{"_Raw.mp3", "cover.jpg"}));
  EXPECT_EQ(readFile((album("Band", "Raw") / "_Raw.mp3").string()), "this is not audio");
}

TEST_F(EndToEnd, VideoThatDownloadsNothingFails) {
  addVideo("https://www.youtube.com/watch?v=nd", "Band", "Nothing", media("tone1.mp3"),
           cover("/cover.jpg"));
  links_["https://www.youtube.com/watch?v=nd"]["nothing"] = {"download"};
  RunResult result = run("https://www.youtube.com/watch?v=nd end");

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, expect("0: 1: \n" + gathering() + at("Nothing", "Band", 50) +
                               "ERROR: Failed to download video\nFailed to rip content\n\n"));
  EXPECT_FALSE(fs::exists(album("Band", "Nothing")));
}

}  // namespace
