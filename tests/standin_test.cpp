// The yt-dlp stand-in run directly, in a folder of its own with a small
// catalogue: it serves the calls the program makes and is about to make,
// honours the settings a user's configuration may hold, as yt-dlp does, and
// refuses what yt-dlp refuses, so that a program that passes garbage is caught.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run.h"
#include "tools.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string kList = "https://www.youtube.com/playlist?list=PLstandin";

std::string video(int i) { return "https://www.youtube.com/watch?v=standin0" + std::to_string(i); }

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(text.substr(from, end - from));
  return lines;
}

// A call of `kind` as the program makes it: the JavaScript runtime, the
// options that keep the call's contract, then the call's own.
std::vector<std::string> programCall(YtdlpCall kind, const std::vector<std::string>& own) {
  std::vector<std::string> args = {"--js-runtimes", "deno"};
  const std::vector<std::string> contract = contractOptions(kind);
  args.insert(args.end(), contract.begin(), contract.end());
  args.insert(args.end(), own.begin(), own.end());
  return args;
}

class StandIn : public testing::Test {
 protected:
  void SetUp() override { freshFolder(); }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(folder_, error);
  }

  // An empty folder with the stand-in in bin/ and the audio its downloads write.
  void freshFolder() {
    std::error_code error;
    if (!folder_.empty()) fs::remove_all(folder_, error);
    folder_ = makeTempDir("pellorin-standin");
    ASSERT_FALSE(folder_.empty());
    fs::create_directories(folder_ + "/bin");
    fs::copy_file(PELLORIN_STANDIN, folder_ + "/bin/yt-dlp");
    ASSERT_TRUE(writeFile(audio(), "the catalogue's audio"));
  }
  std::string audio() const { return folder_ + "/audio.mp3"; }
  void catalogue(const json& links) {
    ASSERT_TRUE(writeFile(folder_ + "/bin/ytdlp-catalogue.json",
                          json{{"links", links}, {"log", "ytdlp.log"}}.dump(2)));
  }
  void configure(const std::string& text) {
    ASSERT_TRUE(writeFile(folder_ + "/bin/yt-dlp.conf", text));
  }
  void write(const std::string& name, const std::string& text) {
    fs::create_directories(fs::path(folder_ + "/" + name).parent_path());
    ASSERT_TRUE(writeFile(folder_ + "/" + name, text));
  }
  std::string read(const std::string& name) const { return readFile(folder_ + "/" + name); }
  // Runs the stand-in on `args` in the test's folder.
  RunResult call(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {folder_ + "/bin/yt-dlp"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCaptured(argv, folder_, {}, {}, "");
  }
  // Every file the call left, by its path in the folder, but the test's own.
  std::vector<std::string> filesLeft() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      const std::string name = fs::path(entry.path()).lexically_relative(folder_).generic_string();
      const bool own = name.rfind("bin/", 0) == 0 || name == "audio.mp3" || name == "ytdlp.log" ||
                       name == "batch.txt" || name == "archive.txt" || name == "notes.txt";
      if (entry.is_regular_file() && !own) files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  std::string folder_;
};

// The listing the program is moving to: one JSON line for each of the
// playlist's videos, the fields it has in the template's order, as yt-dlp's
// json.dumps writes them.
TEST_F(StandIn, ListingWritesAJsonLineForEachEntry) {
  catalogue({{kList, {{"urls", {video(1), video(2)}}}},
             {video(1),
              {{"title", "Caf\u00e9 \u266b \"live\""},
               {"uploader", "Band - Topic"},
               {"duration", 212},
               {"audio", audio()}}},
             {video(2), {{"title", "Two"}, {"audio", audio()}}}});
  RunResult result = call(programCall(
      YtdlpCall::kListing, {"--print-to-file", "%(.{webpage_url,duration,title,uploader})j",
                            "tmp/urls.txt", "--", kList}));

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(read("tmp/urls.txt"),
            R"({"webpage_url": "https://www.youtube.com/watch?v=standin01", "duration": 212, )"
            R"("title": "Caf\u00e9 \u266b \"live\"", "uploader": "Band - Topic"})"
            "\n"
            R"({"webpage_url": "https://www.youtube.com/watch?v=standin02", "title": "Two"})"
            "\n");
}

// A download run as the program is moving to: each finished video noted with
// its record's fields, a YouTube Music video's artists joined into "artist"
// as yt-dlp joins them, and its title exactly as the record gives it, while
// the file takes the name yt-dlp makes of it.
TEST_F(StandIn, RunNotesTheRecordAndNamesTheFileAsYtdlpDoes) {
  const std::string title = R"(Intro: Who? / \ " < > | * 12:30)";
  catalogue({{video(1),
              {{"title", title},
               {"uploader", "Band - Topic"},
               {"artists", {"Tyler, the Creator", "Kali Uchis"}},
               {"release_date", "20170721"},
               {"audio", audio()}}}});
  write("tmp/downloading/0.txt", video(1) + "\n");
  RunResult result = call(programCall(
      YtdlpCall::kDownload,
      {"-o", "tmp/downloading/0/%(id)s/_%(title)s.%(ext)s", "--force-overwrites", "--print-to-file",
       "after_move:%(.{original_url,filepath,title,uploader,artists,artist,release_year,"
       "release_date})j",
       "tmp/downloading/0.done", "--batch-file", "tmp/downloading/0.txt"}));

  EXPECT_EQ(result.exitCode, 0);
  const std::string file =
      "tmp/downloading/0/standin01/_Intro： Who？ ⧸ ⧹ ＂ ＜ ＞ ｜ ＊ 12_30.mp3";
  EXPECT_EQ(read("tmp/downloading/0.done"),
            R"({"original_url": "https://www.youtube.com/watch?v=standin01", "filepath": ")" +
                folder_ +
                R"(/tmp/downloading/0/standin01/_Intro\uff1a Who\uff1f \u29f8 \u29f9 )"
                R"(\uff02 \uff1c \uff1e \uff5c \uff0a 12_30.mp3", )"
                R"("title": "Intro: Who? / \\ \" < > | * 12:30", "uploader": "Band - Topic", )"
                R"("artists": ["Tyler, the Creator", "Kali Uchis"], )"
                R"("artist": "Tyler\uff0c the Creator, Kali Uchis", "release_date": "20170721"})"
                "\n");
  EXPECT_EQ(filesLeft(),
            (std::vector<std::string>{"tmp/downloading/0.done", "tmp/downloading/0.txt", file}));
  EXPECT_EQ(read(file), "the catalogue's audio");
}

// A file already at the output name is taken as the download, as yt-dlp
// takes it, unless the call says --force-overwrites; noted either way, by its
// absolute path as yt-dlp notes a file once it is moved to its place.
TEST_F(StandIn, FileAtTheOutputNameIsTakenUnlessOverwritesAreForced) {
  const struct {
    bool forced;
    const char* content;
  } cases[] = {{false, "left by an earlier run"}, {true, "the catalogue's audio"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.forced ? "forced" : "not forced");
    freshFolder();
    catalogue({{video(1), {{"title", "One"}, {"audio", audio()}}}});
    write("batch.txt", video(1) + "\n");
    const std::string file = "tmp/downloading/0/standin01/_One.mp3";
    write(file, "left by an earlier run");
    std::vector<std::string> own = {"-o",
                                    "tmp/downloading/0/%(id)s/_%(title)s.%(ext)s",
                                    "--print-to-file",
                                    "after_move:%(filepath)s",
                                    "notes.txt",
                                    "--batch-file",
                                    "batch.txt"};
    // The program's own options force overwrites: a later option undoes it.
    if (!c.forced) own.insert(own.begin(), "--no-force-overwrites");
    RunResult result = call(programCall(YtdlpCall::kDownload, own));

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(read(file), c.content);
    EXPECT_EQ(read("notes.txt"), folder_ + "/" + file + "\n");
  }
}

// What yt-dlp's parser refuses the stand-in refuses, wherever it stands, and
// does nothing more.
TEST_F(StandIn, RefusesWhatYtdlpRefuses) {
  const std::vector<std::string> link = {"--", kList};
  const struct {
    const char* what;
    const char* configuration;
    std::vector<std::string> tail;  // after the program's listing options
  } cases[] = {
      {"an unknown option", "", {"--no-such-option", "--", kList}},
      {"an unknown option in the configuration", "--no-such-option\n", link},
      {"an option short of its values", "", {kList, "--print-to-file", "%(title)s"}},
      {"a value that is no number", "--max-downloads many\n", link},
      {"a quote left open in the configuration", "-o \"tmp/%(title)s\n", link},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    freshFolder();
    catalogue({{kList, {{"urls", {video(1)}}}}, {video(1), {{"title", "One"}}}});
    configure(c.configuration);
    std::vector<std::string> own = {"--print-to-file", "%(webpage_url)s", "tmp/urls.txt"};
    own.insert(own.end(), c.tail.begin(), c.tail.end());
    RunResult result = call(programCall(YtdlpCall::kListing, own));

    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(linesOf(read("ytdlp.log")), (std::vector<std::string>{"bad-args"}));
    EXPECT_FALSE(fs::exists(folder_ + "/tmp"));
  }
}

// Each setting a user's configuration may hold has the effect it has in
// yt-dlp on a call that does not set it back: downloads of a batch file
// (whose second video fails), of a video link that names its playlist, the
// playlist's flat listing and its record. The configuration is read first,
// as shell words, and what the command line gives after it wins.
TEST_F(StandIn, ConfigurationSettingsTakeEffect) {
  enum Kind { kBatch, kListedVideo, kListing, kRecord };
  const std::vector<std::string> all = {"Song One", "Song Two", "Song Three"};
  const std::vector<std::string> arrived = {"Song One", "Song Three"};
  const std::vector<std::string> sources = {"Song One [standin01].webm",
                                            "Song Three [standin03].webm"};
  const struct {
    const char* configuration;
    std::vector<std::string> added;  // to the command line, before the rest
    Kind kind;
    std::vector<std::string> lines;  // the notes or listing written, the record's entries
    std::vector<std::string> files;  // the downloads
  } cases[] = {
      {"", {}, kBatch, arrived, sources},
      {"--max-downloads 1", {}, kBatch, {"Song One"}, {sources[0]}},
      {"--max-downloads 1", {"--max-downloads", "0"}, kBatch, arrived, sources},
      {"--max-downloads 1", {"--ignore-config"}, kBatch, arrived, sources},
      {"--abort-on-error", {}, kBatch, {"Song One"}, {sources[0]}},
      {"--download-archive archive.txt", {}, kBatch, {"Song Three"}, {sources[1]}},
      {"--simulate", {}, kBatch, {}, {}},
      {"--skip-download", {}, kBatch, {}, {}},
      {"# where the music goes\n-o 'my music/%(title)s.%(ext)s'  # quoted\n",
       {},
       kBatch,
       arrived,
       {"my music/Song One.webm", "my music/Song Three.webm"}},
      {"--paths elsewhere",
       {},
       kBatch,
       arrived,
       {"elsewhere/Song One [standin01].webm", "elsewhere/Song Three [standin03].webm"}},
      {"-x --audio-format m4a",
       {},
       kBatch,
       arrived,
       {"Song One [standin01].m4a", "Song Three [standin03].m4a"}},
      {"-x --audio-format mp3 --keep-video",
       {},
       kBatch,
       arrived,
       {"Song One [standin01].mp3", sources[0], "Song Three [standin03].mp3", sources[1]}},
      {"--restrict-filenames",
       {},
       kBatch,
       arrived,
       {"Song_One [standin01].webm", "Song_Three [standin03].webm"}},
      {"", {}, kListedVideo, arrived, sources},
      {"--no-playlist", {}, kListedVideo, {"Song One"}, {sources[0]}},
      {"", {}, kListing, all, {}},
      {"--playlist-reverse", {}, kListing, {"Song Three", "Song Two", "Song One"}, {}},
      {"--playlist-items 2:", {}, kListing, {"Song Two", "Song Three"}, {}},
      {"--download-archive archive.txt", {}, kListing, {"Song Two", "Song Three"}, {}},
      {"", {}, kRecord, all, {}},
      {"--playlist-items 1", {}, kRecord, {"Song One"}, {}},
      {"--max-downloads 1", {}, kRecord, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.configuration) + " " + json(c.added).dump() + " kind " +
                 std::to_string(c.kind));
    freshFolder();
    json links = {{kList,
                   {{"info",
                     {{"title", "Album - Songs"},
                      {"entries",
                       {{{"title", "Song One"}, {"url", video(1)}},
                        {{"title", "Song Two"}, {"url", video(2)}},
                        {{"title", "Song Three"}, {"url", video(3)}}}}}},
                    {"urls", {video(1), video(2), video(3)}}}}};
    for (int i = 1; i <= 3; ++i) links[video(i)] = {{"title", all[i - 1]}, {"audio", audio()}};
    links[video(2)]["fail"] = {"download"};
    links[video(1) + "&list=PLstandin"] = {
        {"title", "Song One"}, {"audio", audio()}, {"list", kList}};
    catalogue(links);
    configure(c.configuration);
    write("batch.txt", video(1) + "\n" + video(2) + "\n" + video(3) + "\n");
    write("archive.txt", "youtube standin01\n");
    const std::string notes = folder_ + "/notes.txt";
    std::vector<std::string> args = c.added;
    const std::vector<std::string> rest =
        c.kind == kBatch ? std::vector<std::string>{"--print-to-file", "after_move:%(title)s",
                                                    notes, "--batch-file", "batch.txt"}
        : c.kind == kListedVideo
            ? std::vector<std::string>{"--print-to-file", "after_move:%(title)s", notes, "--",
                                       video(1) + "&list=PLstandin"}
        : c.kind == kListing ? std::vector<std::string>{"--flat-playlist",
                                                        "--print-to-file",
                                                        "%(title)s",
                                                        notes,
                                                        "--",
                                                        kList}
                             : std::vector<std::string>{"-J", "--", kList};
    args.insert(args.end(), rest.begin(), rest.end());
    RunResult result = call(args);

    std::vector<std::string> lines = linesOf(read("notes.txt"));
    if (c.kind == kRecord) {
      const json record = json::parse(result.out, nullptr, false);
      if (record.is_object())
        for (const json& entry : record["entries"])
          lines.push_back(entry["title"].get<std::string>());
    }
    EXPECT_EQ(lines, c.lines);
    std::vector<std::string> files = c.files;
    std::sort(files.begin(), files.end());
    EXPECT_EQ(filesLeft(), files);
  }
}

}  // namespace
