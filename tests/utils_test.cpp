#include "utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(TrackName, DropsTheLeadingUnderscoreAndOnlyAFinalMp3) {
  const struct {
    const char* file;
    const char* name;
  } cases[] = {
      {"_Song.mp3", "Song"},
      {"_Best mp3 hits.mp3", "Best mp3 hits"},
      {"_Song.m4a", "Song.m4a"},
      {"_.mp3", ""},
      {"_Song.MP3", "Song.MP3"},
      {"Song.mp3", "Song"},
      {"__Twice.mp3", "_Twice"},
      {"_Ünïcödé ⧸ ＂.mp3", "Ünïcödé ⧸ ＂"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trackName(c.file), c.name) << c.file;
}

TEST(FolderName, GivesOneComponentThatEverySystemAccepts) {
  const std::string longName = std::string(254, 'a') + "é";  // 256 bytes, é split at 255
  const struct {
    std::string name;
    std::string folder;
  } cases[] = {
      {"Artist", "Artist"},
      {"../..", ".._"},  // trailing dots go too
      {"a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j"},
      {"tab\there\nnew\x7f", "tab_here_new_"},
      {"Name. . ", "Name"},
      {"", "Unknown Artist"},
      {".", "Unknown Artist"},
      {"..", "Unknown Artist"},
      {" ... ", "Unknown Artist"},
      {"../..", ".._"},  // trailing dots go too
      {"CON", "CON_"},
      // A device name stays one whatever follows its first dot, so the "_" goes before it.
      {"nul.txt", "nul_.txt"},
      {"Com1", "Com1_"},
      {"lpt9.tar.gz", "lpt9_.tar.gz"},
      {"CON .txt", "CON _.txt"},
      {"COM\xC2\xB9", "COM\xC2\xB9_"},
      {"conout$", "conout$_"},
      {"NUL." + std::string(300, 'a'), "NUL_." + std::string(250, 'a')},
      {"CONSOLE", "CONSOLE"},
      {"COM0", "COM0"},
      {"Mötley Crüe ⧸ ＂", "Mötley Crüe ⧸ ＂"},
      {longName, std::string(254, 'a')},
      {std::string(300, 'b'), std::string(255, 'b')},
  };
  for (const auto& c : cases) EXPECT_EQ(folderName(c.name, "Unknown Artist"), c.folder) << c.name;
}

TEST(FreeFileName, GivesEachTrackANameOfItsOwnIgnoringCase) {
  std::vector<std::string> taken = {foldCase("cover.jpg")};
  const struct {
    std::string stem;
    std::string name;
  } cases[] = {
      {"Intro", "Intro.mp3"},
      {"intro", "intro (2).mp3"},
      {"INTRO", "INTRO (3).mp3"},
      {"Intro (2)", "Intro (2) (2).mp3"},
      {"Ärger", "Ärger.mp3"},
      {"ärger", "ärger (2).mp3"},
      {"ΣΟΦΙΑ", "ΣΟΦΙΑ.mp3"},
      {"σοφια", "σοφια (2).mp3"},
      {"Ёлка", "Ёлка.mp3"},
      {"ёлка", "ёлка (2).mp3"},
      {"Łódź", "Łódź.mp3"},
      {"łódź", "łódź (2).mp3"},
      {"cover.jpg", "cover.jpg.mp3"},
      // Cut to 255 bytes with the mark, never in the middle of a character.
      {std::string(300, 'x'), std::string(251, 'x') + ".mp3"},
      {std::string(300, 'X'), std::string(247, 'X') + " (2).mp3"},
      {std::string(250, 'a') + "é", std::string(250, 'a') + ".mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(freeFileName(c.stem, ".mp3", taken), c.name) << c.stem;
  // Names are folded the same way each time, and other letters are left as they are.
  EXPECT_EQ(foldCase("ABC xyz ÀÉÎ × Ω Я Ѐ Ÿ ☃ 𝄞"), "abc xyz àéî × ω я ѐ ÿ ☃ 𝄞");
  EXPECT_EQ(foldCase("\xFF\xC3 \xC3\x41"),
            "\xFF\xC3 \xC3"
            "a");
}

using ReadLines = InTempFolder;

TEST_F(ReadLines, SplitsOnLfAndCrLfKeepingEmptyLines) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"last without end", {"last without end"}},
      {"", {}},
      {"\n", {""}},
      {"a\rb\n", {"a\rb"}},
  };
  for (const auto& c : cases) {
    write("list.txt", c.text);
    std::vector<std::string> lines;
    ASSERT_TRUE(readLines("list.txt", lines));
    EXPECT_EQ(lines, c.lines) << c.text;
  }
  std::vector<std::string> lines;
  EXPECT_FALSE(readLines("missing.txt", lines));
}

using Workspace = InTempFolder;

TEST_F(Workspace, CleaningEmptiesTheDownloadFolderAndMakesItAgainIfGone) {
  write("tmp/download/a.mp3", "a");
  write("tmp/download/sub/deeper/b.mp3", "b");
  EXPECT_TRUE(cleanTmpDownloadFolder());
  EXPECT_TRUE(fs::is_directory("tmp/download"));
  EXPECT_TRUE(fs::is_empty("tmp/download"));

  fs::remove_all("tmp/download");
  EXPECT_TRUE(cleanTmpDownloadFolder());
  EXPECT_TRUE(fs::is_directory("tmp/download"));
  EXPECT_FALSE(downloadFolderHasTracks());
  write("tmp/download/cover.jpg", "c");
  EXPECT_FALSE(downloadFolderHasTracks());
#ifndef _WIN32
  // Only the exact name is the cover (where the file system tells case apart).
  write("tmp/download/Cover.JPG", "c");
  EXPECT_TRUE(downloadFolderHasTracks());
#endif
}

TEST_F(Workspace, OnlyACompleteMp3OfADownloadThatWorkedIsATrack) {
  const struct {
    std::vector<std::string> left;  // what yt-dlp left in the video's folder
    int status;
    const char* track;  // the one kept, or nullptr
  } cases[] = {
      {{"_Song.mp3"}, 0, "_Song.mp3"},
      {{"_Song.mp3", "_Song.webm", "_Song.ytdl"}, 0, "_Song.mp3"},
      {{"_Song.webm.part"}, 1, nullptr},
      {{"_Song.mp3"}, 1, nullptr},
      {{"_Song.temp.mp3", "_Song.webm"}, 0, nullptr},
      {{}, 0, nullptr},
      {{"_Song.m4a"}, 0, nullptr},
  };
  for (const auto& c : cases) {
    fs::remove_all("tmp/download/3");
    for (const std::string& name : c.left) write("tmp/download/3/" + name, name);
    EXPECT_EQ(keepDownloadedTrack(3, c.status), c.track != nullptr) << c.left.size();
    if (c.track) {
      std::vector<fs::path> kept(fs::directory_iterator("tmp/download/3"), {});
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(kept[0].filename().string(), c.track);
    } else {
      EXPECT_FALSE(fs::exists("tmp/download/3"));
    }
  }
  // A folder yt-dlp never made is no track either.
  EXPECT_FALSE(keepDownloadedTrack(7, 0));
}

TEST_F(Workspace, DownloadedTracksComeInPlaylistOrder) {
  for (int number : {10, 2, 1, 33})
    write("tmp/download/" + std::to_string(number) + "/_" + std::to_string(number) + ".mp3", "");
  write("tmp/download/cover.jpg", "");
  write("tmp/download/x/_x.mp3", "");
  fs::create_directories("tmp/download/5");
  std::vector<std::string> names;
  for (const fs::path& track : downloadedTracks()) names.push_back(track.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"_1.mp3", "_2.mp3", "_10.mp3", "_33.mp3"}));
}

TEST_F(Workspace, FilingReplacesWhatTheAlbumFolderHeld) {
  write("music/Band/Record/old.mp3", "old");
  write("music/Band/Record/sub/old.txt", "old");
  write("music/Band/Other/keep.mp3", "keep");
  write("tmp/download/1.mp3", "one");
  write("tmp/download/cover.jpg", "cover");

  EXPECT_TRUE(moveAndSortTmpFilesToFolder("music", "Band", "Record"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("music/Band/Record"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1.mp3", "cover.jpg"}));
  EXPECT_EQ(read("music/Band/Record/1.mp3"), "one");
  EXPECT_EQ(read("music/Band/Other/keep.mp3"), "keep");
  EXPECT_TRUE(fs::is_empty("tmp/download"));
}

TEST_F(Workspace, FilingKeepsNamesInsideTheMusicFolder) {
  write("tmp/download/1.mp3", "one");
  EXPECT_TRUE(moveAndSortTmpFilesToFolder("music", "../..", "."));
  EXPECT_EQ(read("music/.._/Unknown Album/1.mp3"), "one");

  // With no music folder the relative artist/album folders are used, and a
  // name that would point at the download folder itself is refused.
  write("tmp/download/2.mp3", "two");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(moveAndSortTmpFilesToFolder("", "tmp", "download"));
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("ERROR: ", 0), 0u);
  EXPECT_EQ(read("tmp/download/2.mp3"), "two");
}

TEST_F(Workspace, FilingThatCannotCreateTheFolderFailsAndKeepsTheTracks) {
  write("tmp/download/1.mp3", "one");
  write("music/Band", "a file where the artist folder should be");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(moveAndSortTmpFilesToFolder("music", "Band", "Record"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("ERROR: Couldn't create music/Band/Record: ", 0), 0u) << out;
  EXPECT_EQ(read("tmp/download/1.mp3"), "one");
}

#ifndef _WIN32
TEST(MusicFolder, ComesFromUserProfileThenTheSystemsUsualPlace) {
  const char* names[] = {"USERPROFILE", "XDG_MUSIC_DIR", "HOME"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; ++i) had[i] = environmentVariable(names[i], saved[i]);

  setenv("USERPROFILE", "/profile/", 1);
  EXPECT_EQ(musicFolder(), "/profile//Music");
  unsetenv("USERPROFILE");
  setenv("XDG_MUSIC_DIR", "/xdg/music", 1);
  EXPECT_EQ(musicFolder(), "/xdg/music");
  unsetenv("XDG_MUSIC_DIR");
  setenv("HOME", "/home/me", 1);
  EXPECT_EQ(musicFolder(), "/home/me/Music");
  unsetenv("HOME");
  EXPECT_EQ(musicFolder(), "");
  // Set but empty counts as unset.
  setenv("USERPROFILE", "", 1);
  setenv("XDG_MUSIC_DIR", "", 1);
  setenv("HOME", "/home/me", 1);
  EXPECT_EQ(musicFolder(), "/home/me/Music");
  unsetenv("USERPROFILE");
  unsetenv("XDG_MUSIC_DIR");
  unsetenv("HOME");

  for (int i = 0; i < 3; ++i)
    if (had[i]) setenv(names[i], saved[i].c_str(), 1);
}
#endif

TEST(ReadInfoRecord, KeepsOnlyWhatTheRipsRead) {
  std::istringstream in(R"({
    "id": "x", "title": "Album - Record", "uploader": "Band - Topic",
    "formats": [{"format_id": "251", "url": "https://a/b", "title": "not this",
                 "http_headers": {"User-Agent": "u"}, "tbr": 129.5, "width": null}],
    "thumbnails": [{"url": "https://t/0.jpg", "id": "0", "width": 120},
                   {"url": "https://t/1.jpg", "preference": -1, "deep": {"url": "no"}}],
    "entries": [null,
                {"title": "Song", "uploader": "Band", "formats": [{"uploader": "no"}],
                 "thumbnails": [{"url": "no"}]},
                {"title": "No uploader"}, 7],
    "description": {"title": "no", "entries": [1, [2, {"uploader": "no"}]]}
  })");
  nlohmann::json record;
  ASSERT_TRUE(readInfoRecord(in, record));
  EXPECT_EQ(record, nlohmann::json::parse(R"({
    "title": "Album - Record", "uploader": "Band - Topic",
    "thumbnails": [{"url": "https://t/0.jpg"}, {"url": "https://t/1.jpg"}],
    "entries": [null, {"uploader": "Band"}, {}, 7]
  })"));
}

TEST(ReadInfoRecord, KeepsAKeptMemberWholeWhateverItHolds) {
  std::istringstream in(R"({"title": {"a": [1, {"b": 2}]}, "uploader": 5, "thumbnails": 3})");
  nlohmann::json record;
  ASSERT_TRUE(readInfoRecord(in, record));
  EXPECT_EQ(record, nlohmann::json::parse(
                        R"({"title": {"a": [1, {"b": 2}]}, "uploader": 5, "thumbnails": 3})"));
}

TEST(ReadInfoRecord, FailsOnWhatIsNoJsonDocument) {
  for (const char* text : {"", "{", R"({"title": "a"} x)", R"({"formats": [1,]})",
                           R"({"id": "x", "formats": [{"url": "a"})", "nul"}) {
    std::istringstream in(text);
    nlohmann::json record;
    EXPECT_FALSE(readInfoRecord(in, record)) << text;
  }
}

TEST(RemoveAll, RemovesEveryLiteralOccurrence) {
  EXPECT_EQ(removeAll("a.b.c", "."), "abc");
  EXPECT_EQ(removeAll("aaaa", "aa"), "");
  EXPECT_EQ(removeAll("abc", ""), "abc");
}

}  // namespace
