/*
 * Fills a folder with the files each case names, hands it to keepDownloadedTrack and checks the
 * returned path and what remains on disk. Status 0 with a complete MP3 gives that file's path, and
 * the files beside it go. Otherwise the path is empty and the folder is gone.
 */
#include "downloads.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace {

using Downloads = InTempFolder;

TEST_F(Downloads, OnlyACompleteMp3OfADownloadThatWorkedIsATrack) {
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
  const fs::path folder = "tmp/downloading/video";
  for (const auto& c : cases) {
    // The cases share one folder, so the last one's files must go first; the case without files
    // leaves it absent.
    fs::remove_all(folder);
    for (const std::string& name : c.left) write(folder / name, name);
    std::vector<std::string> problems;
    const fs::path kept = keepDownloadedTrack(folder, c.status, problems);
    EXPECT_EQ(!kept.empty(), c.track != nullptr) << c.left.size();
    EXPECT_TRUE(problems.empty());
    if (c.track) {
      EXPECT_EQ(kept, folder / c.track);
      std::vector<fs::path> left(fs::directory_iterator(folder), {});
      EXPECT_EQ(left, std::vector<fs::path>{kept});
    } else {
      EXPECT_FALSE(fs::exists(folder));
    }
  }
  // A folder yt-dlp never made is no track either.
  std::vector<std::string> problems;
  EXPECT_TRUE(keepDownloadedTrack("tmp/downloading/none", 0, problems).empty());
}

}  // namespace
