#include "workspace.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace {

using Workspace = InTempFolder;

TEST_F(Workspace, CleaningEmptiesTheDownloadFolderAndMakesItAgainIfGone) {
  std::vector<std::string> problems;
  write("tmp/download/a.mp3", "a");
  write("tmp/download/sub/deeper/b.mp3", "b");
  EXPECT_TRUE(cleanTmpDownloadFolder(problems));
  EXPECT_TRUE(fs::is_directory("tmp/download"));
  EXPECT_TRUE(fs::is_empty("tmp/download"));

  fs::remove_all("tmp/download");
  EXPECT_TRUE(cleanTmpDownloadFolder(problems));
  EXPECT_TRUE(fs::is_directory("tmp/download"));
  EXPECT_FALSE(downloadFolderHasTracks(problems));
  write("tmp/download/cover.jpg", "c");
  EXPECT_FALSE(downloadFolderHasTracks(problems));
#ifndef _WIN32
  // Only the exact name is the cover (where the file system tells case apart).
  write("tmp/download/Cover.JPG", "c");
  EXPECT_TRUE(downloadFolderHasTracks(problems));
#endif
  EXPECT_TRUE(problems.empty());
}

}  // namespace
