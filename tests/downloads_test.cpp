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
  for (const auto& c : cases) {
    fs::remove_all("tmp/download/3");
    for (const std::string& name : c.left) write("tmp/download/3/" + name, name);
    std::vector<std::string> problems;
    EXPECT_EQ(keepDownloadedTrack(3, c.status, problems), c.track != nullptr) << c.left.size();
    EXPECT_TRUE(problems.empty());
    if (c.track) {
      std::vector<fs::path> kept(fs::directory_iterator("tmp/download/3"), {});
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(kept[0].filename().string(), c.track);
    } else {
      EXPECT_FALSE(fs::exists("tmp/download/3"));
    }
  }
  // A folder yt-dlp never made is no track either.
  std::vector<std::string> problems;
  EXPECT_FALSE(keepDownloadedTrack(7, 0, problems));
}

TEST_F(Downloads, DownloadedTracksComeInPlaylistOrder) {
  for (int number : {10, 2, 1, 33})
    write("tmp/download/" + std::to_string(number) + "/_" + std::to_string(number) + ".mp3", "");
  write("tmp/download/cover.jpg", "");
  write("tmp/download/x/_x.mp3", "");
  fs::create_directories("tmp/download/5");
  std::vector<std::string> names;
  std::vector<std::string> problems;
  for (const fs::path& track : downloadedTracks(problems))
    names.push_back(track.filename().string());
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(names, (std::vector<std::string>{"_1.mp3", "_2.mp3", "_10.mp3", "_33.mp3"}));
}

}  // namespace
