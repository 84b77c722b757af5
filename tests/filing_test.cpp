#include "filing.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform.h"
#include "temp_folder.h"
#include "utils.h"

namespace {

using Filing = InTempFolder;

// A filing stopped at each of its stages, and what the next start makes of it:
// the album's folder holds the earlier album or the whole new one, the hidden
// folders are gone, and the new tracks are in the album or kept aside.
TEST_F(Filing, NextStartSettlesAFilingStoppedAtAnyStage) {
  const fs::path album = "music/Band/Record";
  const fs::path staging = stagingFolder(album, "new");
  const fs::path aside = stagingFolder(album, "old");
  enum Stage { kJournalOnly, kStaged, kEarlierAside, kSwappedTwoSteps, kExchanged };
  const struct {
    const char* what;
    bool earlier;  // the album had an earlier rip
    Stage stage;
    const char* after;  // what the album's folder holds then: "old", "new" or ""
  } cases[] = {
      {"journal written, nothing staged", true, kJournalOnly, "old"},
      {"new album staged", true, kStaged, "old"},
      {"earlier album moved aside", true, kEarlierAside, "old"},
      {"new album moved in", true, kSwappedTwoSteps, "new"},
      {"the two exchanged", true, kExchanged, "new"},
      {"first rip staged", false, kStaged, ""},
      {"first rip moved in", false, kSwappedTwoSteps, "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("music");
    fs::remove_all("tmp");
    write("tmp/download/New.mp3", "new");
    write("tmp/download/cover.jpg", "cover");
    if (c.earlier) write(album / "track.mp3", "old");
    std::string staged;
    if (c.stage != kJournalOnly) {
      write(staging / "track.mp3", "new");
      staged = entryIdentity(staging);
    }
    if (c.stage == kEarlierAside || (c.stage == kSwappedTwoSteps && c.earlier))
      fs::rename(album, aside);
    if (c.stage == kSwappedTwoSteps) fs::rename(staging, album);
    if (c.stage == kExchanged) {
      fs::rename(album, "music/Band/swap");
      fs::rename(staging, album);
      fs::rename("music/Band/swap", staging);
    }
    write("tmp/filing.json", nlohmann::json{{"destination", album.generic_string()},
                                            {"staging", staging.generic_string()},
                                            {"aside", aside.generic_string()},
                                            {"staged", staged}}
                                 .dump());

    testing::internal::CaptureStdout();
    finishInterruptedFiling();
    const std::string out = testing::internal::GetCapturedStdout();

    const bool newIsIn = std::string(c.after) == "new";
    EXPECT_EQ(read(album / "track.mp3"), c.after);
    EXPECT_EQ(std::distance(fs::directory_iterator("music/Band"), {}), *c.after ? 1 : 0);
    EXPECT_FALSE(fs::exists("tmp/filing.json"));
    EXPECT_EQ(out, newIsIn ? ""
                           : "ERROR: The last run was stopped before its tracks were filed; "
                             "they are kept in tmp/unfiled/1\n");
    EXPECT_EQ(read("tmp/unfiled/1/New.mp3"), newIsIn ? "" : "new");
    EXPECT_TRUE(fs::is_empty("tmp/download"));
  }
}

TEST_F(Filing, NothingToSettleChangesNothing) {
  write("tmp/download/1/_Half.mp3", "a download of a run stopped before tagging");
  testing::internal::CaptureStdout();
  finishInterruptedFiling();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(read("tmp/download/1/_Half.mp3"), "a download of a run stopped before tagging");
  EXPECT_FALSE(fs::exists("tmp/unfiled"));
}

TEST_F(Filing, WorkspaceFoldersAreNoPlaceForAnAlbum) {
  fs::create_directories("bin/linux");
  fs::create_directories("music/Band");
  fs::create_directories("tmp/unfiled/1");
  const fs::path work = fs::current_path();
  struct Case {
    fs::path destination;
    bool refused;
  };
  std::vector<Case> cases = {
      {"tmp/download", true},
      {"tmp/unfiled/1", true},
      {"tmp/unfiled/2", true},
      {"bin/linux", true},
      {"bin", true},
      {"tmp", true},
      {work, true},
      {work.parent_path(), true},
      {work / "bin" / ".." / "music" / "Band" / "Record", false},
      {"music/Band/Record", false},
      {"music/Band", false},
      {"Band/Record", false},
  };
#ifndef _WIN32
  // A link on the way is followed; the album's own link is replaced, not followed.
  fs::create_directory_symlink(work / "tmp", "music/ToTmp");
  cases.push_back({"music/ToTmp/Record", true});
  cases.push_back({"music/ToTmp", false});
#endif
  for (const Case& c : cases)
    EXPECT_EQ(touchesWorkspace(c.destination), c.refused) << c.destination;
}

}  // namespace
