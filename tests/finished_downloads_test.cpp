#include "finished_downloads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "temp_folder.h"

namespace {

using FinishedDownloads = InTempFolder;

// A kept download's folder, made `daysOld` days ago, with an MP3 of `bytes`
// (sparse: the size is what counts). False where a folder's time cannot be set.
bool keep(const std::string& id, int daysOld, unsigned long long bytes) {
  const fs::path folder = "tmp/finished/" + id;
  fs::create_directories(folder);
  std::ofstream(folder / "_Song.mp3", std::ios::binary).close();
  fs::resize_file(folder / "_Song.mp3", bytes);
  std::error_code error;
  fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::hours(24 * daysOld),
                      error);
  return !error;
}

std::vector<std::string> keptIds() {
  std::vector<std::string> ids;
  for (const auto& entry : fs::directory_iterator("tmp/finished"))
    ids.push_back(entry.path().filename().string());
  std::sort(ids.begin(), ids.end());
  return ids;
}

// At start-up kept downloads older than 30 days go, then, while they take
// more than 4 GiB, the oldest; nothing else in the folder is touched.
TEST_F(FinishedDownloads, StartUpKeepsThemWithinTheirAgeAndSize) {
  const unsigned long long gib = 1ULL << 30;
  if (!keep("oldSong0001", 31, 1000)) GTEST_SKIP() << "no folder times here";  // too old
  keep("bigSong0002", 10, 3 * gib);  // the oldest of the rest
  keep("bigSong0003", 5, 1 * gib);   // with the newer ones, 4 GiB and a little
  keep("newSong0004", 1, 1000);
  keep("newSong0005", 0, 1000);
  keep("not an id", 100, 1000);
  write("tmp/finished/stray.txt", "not a kept download");

  EXPECT_TRUE(tidyFinishedDownloads().empty());
  EXPECT_EQ(keptIds(), (std::vector<std::string>{"bigSong0003", "newSong0004", "newSong0005",
                                                 "not an id", "stray.txt"}));
  EXPECT_EQ(fs::file_size("tmp/finished/not an id/_Song.mp3"), 1000u);
}

// What the runs of a rip that was stopped noted as finished is kept at the
// next start, whatever the rip had done with it; a note that names a file
// outside its run's folder is passed over.
TEST_F(FinishedDownloads, StartUpKeepsWhatTheRunsNotedAsFinished) {
  write("tmp/downloading/2/notedSong01/_Noted.mp3", "audio");
  write("tmp/downloading/2/otherSong02/_Other.mp3", "audio");
  write("tmp/elsewhere/_Elsewhere.mp3", "audio");
  write("tmp/downloading/2.done",
        R"({"original_url": "https://www.youtube.com/watch?v=notedSong01", )"
        R"("filepath": "tmp/downloading/2/notedSong01/_Noted.mp3"})"
        "\n"
        R"({"original_url": "https://www.youtube.com/watch?v=elseSong003", )"
        R"("filepath": "tmp/elsewhere/_Elsewhere.mp3"})"
        "\n");

  EXPECT_TRUE(tidyFinishedDownloads().empty());
  EXPECT_EQ(read("tmp/finished/notedSong01/_Noted.mp3"), "audio");
  EXPECT_EQ(keptIds(), std::vector<std::string>{"notedSong01"});
  EXPECT_TRUE(fs::exists("tmp/elsewhere/_Elsewhere.mp3"));
  EXPECT_TRUE(fs::exists("tmp/downloading/2/otherSong02/_Other.mp3"));
}

// A kept download comes back as the track it was kept as, with its own
// fields; one an earlier version kept (its year beside it) comes back without
// them, for the listing to give; a note of the file that names a way out of
// its folder is not followed.
TEST_F(FinishedDownloads, KeptDownloadComesBackWithItsOwnFields) {
  const std::string link = "https://www.youtube.com/watch?v=keptSong001";
  // Ten frames of MPEG-1 layer III, 128 kbit/s at 44.1 kHz, mono: whole audio.
  std::string audio;
  for (int frame = 0; frame < 10; ++frame)
    audio += std::string("\xFF\xFB\x90\xC4", 4) + std::string(413, '\0');
  write("tmp/downloading/1/keptSong001/_Track 2.mp3", audio);
  VideoTrack track = videoTrack(link, "tmp/downloading/1/keptSong001/_Track 2.mp3",
                                {"Track 2: What?", "Ann, Bo", "1975"}, true);
  const Status kept = keepFinishedDownload(track);
  ASSERT_TRUE(kept.ok()) << kept.problem();
  // Measured once kept, and kept beside it too.
  track.loudness = loudnessOfTexts("-6.52 dB", "0.988525", "v1 5:3 7:1");
  const Status measured = keepMeasuredLoudness(track);
  ASSERT_TRUE(measured.ok()) << measured.problem();
  VideoTrack taken;
  ASSERT_TRUE(takeFinishedDownload(link, taken));
  EXPECT_TRUE(taken.loudness.measured);
  EXPECT_NEAR(taken.loudness.integrated, -11.48, 1e-9);
  EXPECT_EQ(taken.loudness.blocks, track.loudness.blocks);
  EXPECT_EQ(taken.file, track.file);
  EXPECT_TRUE(taken.described);
  EXPECT_EQ(taken.fields.title, "Track 2: What?");
  EXPECT_EQ(taken.fields.artist, "Ann, Bo");
  EXPECT_EQ(taken.fields.year, "1975");

  write("tmp/finished/oldVersion1/_Old.mp3", audio);
  write("tmp/finished/oldVersion1/year", "1980");
  ASSERT_TRUE(takeFinishedDownload("https://www.youtube.com/watch?v=oldVersion1", taken));
  EXPECT_FALSE(taken.described);
  EXPECT_EQ(taken.fields.year, "1980");
  EXPECT_EQ(taken.file, fs::path("tmp/finished/oldVersion1/_Old.mp3"));

  write("tmp/finished/wayOutSong1/track.json", R"({"file": "../keptSong001/x.mp3"})");
  EXPECT_FALSE(takeFinishedDownload("https://www.youtube.com/watch?v=wayOutSong1", taken));
  EXPECT_FALSE(fs::exists("tmp/finished/wayOutSong1"));
  EXPECT_TRUE(fs::exists(track.file));
}

// What is kept beside a download is read as input from outside: a track.json
// with a member of another type, or cut, or no object, is damage, and the
// download is fetched again rather than tagged from it.
TEST_F(FinishedDownloads, DamagedFieldsAreDownloadedAgain) {
  std::string audio;
  for (int frame = 0; frame < 10; ++frame)
    audio += std::string("\xFF\xFB\x90\xC4", 4) + std::string(413, '\0');
  const char* const kDamaged[] = {
      R"({"file": "_Song.mp3", "loudness": {"gain": -6.52, "peak": "0.9", "blocks": "v1 5:3"}})",
      R"({"file": "_Song.mp3", "loudness": {"gain": "-6.52 dB", "peak": "0.9"}})",
      R"({"file": "_Song.mp3", "loudness": "-6.52 dB"})",
      R"({"file": "_Song.mp3", "title": ["Song"], "artist": "Band"})",
      R"({"file": "_Song.mp3", "title": "Song"})",
      R"({"file": "_Song.mp3", "year": 1975})",
      R"({"file": 7})",
      R"({"file": "_Song.mp3", "title": "So)",
      R"(["_Song.mp3"])",
      "",
  };
  for (const char* damaged : kDamaged) {
    SCOPED_TRACE(damaged);
    EXPECT_FALSE(readKeptFields(damaged).ok());
    write("tmp/finished/damagedSng1/_Song.mp3", audio);
    write("tmp/finished/damagedSng1/track.json", damaged);
    VideoTrack taken;
    EXPECT_FALSE(takeFinishedDownload("https://www.youtube.com/watch?v=damagedSng1", taken));
    EXPECT_FALSE(fs::exists("tmp/finished/damagedSng1"));
  }
  const Result<KeptFields> whole = readKeptFields(
      R"({"file": "_Song.mp3", "year": "1975", "title": "Song", "artist": "Band", "extra": 1})");
  ASSERT_TRUE(whole.ok()) << whole.problem();
  EXPECT_EQ(whole->file, "_Song.mp3");
  EXPECT_EQ(whole->fields.title, "Song");
  EXPECT_TRUE(whole->described);
  EXPECT_FALSE(whole->loudness.measured);
}

}  // namespace
