#include "downloads.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "temp_folder.h"

namespace {

using Downloads = InTempFolder;

void append(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

// A run's notes give each video it finished with what its own record says of
// its track, once the note's line is whole; yt-dlp names the file by its
// absolute path. A note of a file outside the run's folder is passed over,
// and one without a title is a video whose fields the listing must give.
TEST_F(Downloads, NotesGiveEachFinishedVideoWithItsOwnFields) {
  write("tmp/downloading/1/songAAAAAAA/_Song.mp3", "audio");
  write("tmp/downloading/1/songBBBBBBB/_Other.mp3", "audio");
  write("tmp/elsewhere/x/_Elsewhere.mp3", "audio");
  DownloadNotes notes(1);
  ASSERT_TRUE(notes.problem().empty());
  const nlohmann::json note = {
      {"original_url", "https://www.youtube.com/watch?v=songAAAAAAA"},
      {"filepath", (fs::current_path() / "tmp/downloading/1/songAAAAAAA/_Song.mp3").string()},
      {"title", "Track 2: What?"},
      {"artists", {"Ann", "Bo, Jr."}},
      {"uploader", "Ann - Topic"},
      {"release_year", 1975}};
  append("tmp/downloading/1.done",
         note.dump() + "\n" +
             R"({"original_url": "https://www.youtube.com/watch?v=elseAAAAAAA", )"
             R"("filepath": "tmp/elsewhere/x/_Elsewhere.mp3", "title": "Elsewhere"})"
             "\n"
             R"({"original_url": "https://www.youtube.com/watch?v=songBBBBBBB", )");
  std::vector<FinishedVideo> finished = notes.newlyFinished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].link, "https://www.youtube.com/watch?v=songAAAAAAA");
  EXPECT_EQ(finished[0].file, "tmp/downloading/1/songAAAAAAA/_Song.mp3");
  EXPECT_TRUE(finished[0].described);
  EXPECT_EQ(finished[0].fields.title, "Track 2: What?");
  EXPECT_EQ(finished[0].fields.artist, "Ann, Bo\uFF0C Jr.");
  EXPECT_EQ(finished[0].fields.year, "1975");

  append("tmp/downloading/1.done",
         R"("filepath": "tmp/downloading/1/songBBBBBBB/_Other.mp3", "uploader": "Cy - Topic"})"
         "\n");
  finished = notes.newlyFinished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].file, "tmp/downloading/1/songBBBBBBB/_Other.mp3");
  EXPECT_FALSE(finished[0].described);
  EXPECT_TRUE(notes.newlyFinished().empty());
}

// Only an MP3 that is not the temporary file of a conversion is a track.
TEST_F(Downloads, OnlyACompleteMp3IsATrack) {
  const struct {
    const char* name;
    bool track;
  } cases[] = {{"_Song.mp3", true},  {"_Song.webm.part", false}, {"_Song.temp.mp3", false},
               {"_Song.m4a", false}, {"_Song.webm", false},      {"_Song.mp3.ytdl", false}};
  for (const auto& c : cases) {
    write(fs::path("tmp/downloading/1/x") / c.name, "audio");
    EXPECT_EQ(isCompleteTrack(fs::path("tmp/downloading/1/x") / c.name), c.track) << c.name;
  }
  fs::create_directories("tmp/downloading/1/x/_Folder.mp3");
  EXPECT_FALSE(isCompleteTrack("tmp/downloading/1/x/_Folder.mp3"));
}

}  // namespace
