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

}  // namespace
