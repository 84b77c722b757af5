#include "filing.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#ifdef __linux__
#include <sys/mount.h>
#endif

#include "journal.h"
#include "music_folder.h"
#include "platform.h"
#include "repair.h"
#include "temp_folder.h"
#include "utils.h"

namespace {

using Filing = InTempFolder;

// The files the test put at the top of the download folder, as the rip hands
// its tracks and cover to the filing.
std::vector<fs::path> waiting() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator("tmp/download"))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> sortedFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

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
    write("tmp/download/track.mp3", "new");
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
    EXPECT_EQ(read("tmp/unfiled/1/track.mp3"), newIsIn ? "" : "new");
    EXPECT_TRUE(fs::is_empty("tmp/download"));
  }
}

// A power cut loses what was never flushed: the copies left in the download
// folder come back empty (or as zeros). Once the album in place is the staged
// one they are done with; otherwise only what holds data is kept, and empty
// files are never reported as kept tracks.
TEST_F(Filing, WhatAPowerCutLeftEmptyIsNoTrackToKeep) {
  const fs::path album = "music/Band/Record";
  const struct {
    const char* what;
    const char* phase;  // of the journal; "" for none
    bool swapped;       // the staged album is in the album's place
    std::vector<std::pair<std::string, std::string>> left;  // what tmp/download holds
    std::vector<std::string> kept;                          // what tmp/unfiled/1 holds then
  } cases[] = {
      {"cut after the swap", "swapped", true, {{"One.mp3", ""}, {"cover.jpg", ""}}, {}},
      {"cut after the swap, not yet written", "staged", true, {{"One.mp3", ""}}, {}},
      {"cut before staging", "started", false, {{"One.mp3", ""}, {"Two.mp3", ""}}, {}},
      {"cut while tagging", "", false, {{"One.mp3", std::string(8192, '\0')}}, {}},
      {"cut before staging, one track whole",
       "started",
       false,
       {{"One.mp3", "ID3 one"}, {"Two.mp3", ""}},
       {"One.mp3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("music");
    fs::remove_all("tmp");
    write(album / "One.mp3", "the album's own");
    for (const auto& file : c.left) write("tmp/download/" + file.first, file.second);
    if (*c.phase) {
      write(stagingFolder(album, "new") / "One.mp3", "new");
      if (c.swapped) {
        fs::remove_all(album);
        fs::rename(stagingFolder(album, "new"), album);
      }
      write("tmp/filings/record.json",
            nlohmann::json{{"destination", album.generic_string()},
                           {"staging", stagingFolder(album, "new").generic_string()},
                           {"aside", stagingFolder(album, "old").generic_string()},
                           {"staged", c.swapped ? entryIdentity(album) : ""},
                           {"phase", c.phase}}
                .dump());
    }

    testing::internal::CaptureStdout();
    finishInterruptedFiling();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, c.kept.empty() ? ""
                                  : "ERROR: The last run was stopped before its tracks were "
                                    "filed; they are kept in tmp/unfiled/1\n");
    EXPECT_TRUE(fs::is_empty("tmp/download"));
    if (c.kept.empty())
      EXPECT_FALSE(fs::exists("tmp/unfiled"));
    else
      EXPECT_EQ(sortedFiles("tmp/unfiled/1"), c.kept);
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

TEST_F(Filing, ReplacesWhatTheAlbumFolderHeld) {
  write("music/Band/Record/old.mp3", "old");
  write("music/Band/Record/sub/old.txt", "old");
  write("music/Band/Other/keep.mp3", "keep");
  write("tmp/download/1.mp3", "one");
  write("tmp/download/cover.jpg", "cover");

  EXPECT_TRUE(moveAndSortTmpFilesToFolder(destinationFolder("music", "Band", "Record"), waiting()));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("music/Band/Record"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1.mp3", "cover.jpg"}));
  EXPECT_EQ(read("music/Band/Record/1.mp3"), "one");
  EXPECT_EQ(read("music/Band/Other/keep.mp3"), "keep");
  EXPECT_TRUE(fs::is_empty("tmp/download"));
}

TEST_F(Filing, KeepsNamesInsideTheMusicFolder) {
  write("tmp/download/1.mp3", "one");
  EXPECT_TRUE(moveAndSortTmpFilesToFolder(destinationFolder("music", "../..", "."), waiting()));
  EXPECT_EQ(read("music/.._/Unknown Album/1.mp3"), "one");

  // With no music folder the relative artist/album folders are used, and a
  // name that would point at the download folder itself is refused.
  write("tmp/download/2.mp3", "two");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(moveAndSortTmpFilesToFolder(destinationFolder("", "tmp", "download"), waiting()));
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("ERROR: ", 0), 0u);
  EXPECT_EQ(read("tmp/download/2.mp3"), "two");
}

#ifndef _WIN32
// A music folder whose name is in another encoding than UTF-8 cannot be
// written into a journal: the filing fails with its line, and the tracks stay.
TEST_F(Filing, IntoAFolderNamedInAnotherEncodingFailsAndKeepsTheTracks) {
  write("tmp/download/1.mp3", "one");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(
      moveAndSortTmpFilesToFolder(destinationFolder("M\xFCsik", "Band", "Record"), waiting()));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("ERROR: Couldn't write tmp/filings/", 0), 0u) << out;
  EXPECT_NE(out.find(": the album's path M\xFCsik/Band/Record is not UTF-8 text\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(read("tmp/download/1.mp3"), "one");
  EXPECT_FALSE(fs::exists("M\xFCsik/Band/Record"));
}
#endif

TEST_F(Filing, ThatCannotCreateTheFolderFailsAndKeepsTheTracks) {
  write("tmp/download/1.mp3", "one");
  write("music/Band", "a file where the artist folder should be");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(
      moveAndSortTmpFilesToFolder(destinationFolder("music", "Band", "Record"), waiting()));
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

#ifdef __linux__
// A journal kept for a leftover that could not be removed (here a folder in it
// that a file system is mounted on) must never make a later start take the
// tracks of another rip for this filing's and delete them.
TEST_F(Filing, AJournalKeptForALeftoverNeverClaimsLaterTracks) {
  const fs::path album = "music/Band/Record";
  const fs::path staging = stagingFolder(album, "new");
  write(album / "track.mp3", "new");
  write(staging / "track.mp3", "old");
  fs::create_directories(staging / "pinned");
  fs::create_directories("pin");
  if (mount("pin", (staging / "pinned").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mount here";
  write(album / "Record.mp3", "new");
  write("tmp/download/Record.mp3", "new");
  write("tmp/filing.json", nlohmann::json{{"destination", album.generic_string()},
                                          {"staging", staging.generic_string()},
                                          {"aside", stagingFolder(album, "old").generic_string()},
                                          {"staged", entryIdentity(album)}}
                               .dump());

  testing::internal::CaptureStdout();
  finishInterruptedFiling();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("ERROR: Couldn't remove ", 0), 0u) << out;
  EXPECT_TRUE(fs::is_empty("tmp/download"));

  // A later rip was stopped after tagging: the next start keeps its track.
  write("tmp/download/Later.mp3", "later");
  testing::internal::CaptureStdout();
  finishInterruptedFiling();
  out = testing::internal::GetCapturedStdout();
  umount2((staging / "pinned").c_str(), MNT_DETACH);
  EXPECT_NE(out.find("ERROR: The last run was stopped before its tracks were filed; they are kept "
                     "in tmp/unfiled/1\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(read("tmp/unfiled/1/Later.mp3"), "later");

  // Once the leftover can go, it goes, and the journal with it.
  testing::internal::CaptureStdout();
  finishInterruptedFiling();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_FALSE(fs::exists("tmp/filing.json"));
  EXPECT_EQ(read(album / "track.mp3"), "new");
}

// A journal that cannot be removed outlives its filing with the new album
// swapped in. A later rip stopped after tagging tracks of the same names is
// not that filing: the next start keeps those tracks, however often it meets
// the journal.
TEST_F(Filing, AJournalThatCannotBeRemovedNeverClaimsLaterTracks) {
  const fs::path album = "music/Band/Record";
  write(album / "Record.mp3", "filed");
  ::Filing filing = newFiling(album);
  filing.staged = entryIdentity(album);
  filing.phase = kSwapped;
  filing.mark = "the filing's own mark";
  ASSERT_TRUE(writeJournal(filing));
  // Bound over itself, the journal can be read but not removed.
  if (mount(filing.journal.c_str(), filing.journal.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mount here";
  write("tmp/download/Record.mp3", "a later rip's track");

  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    testing::internal::CaptureStdout();
    finishInterruptedFiling();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("ERROR: Couldn't remove " + filing.journal.generic_string() + ": ", 0), 0u)
        << out;
    const std::string kept = "tmp/unfiled/" + std::to_string(start);
    EXPECT_NE(out.find("they are kept in " + kept + "\n"), std::string::npos) << out;
    EXPECT_EQ(read(kept + "/Record.mp3"), "a later rip's track");
    write("tmp/download/Record.mp3", "a later rip's track");
  }
  umount2(filing.journal.c_str(), MNT_DETACH);
  EXPECT_EQ(read(album / "Record.mp3"), "filed");
}
#endif

// Runs from two working folders filing the same album of one music folder
// use hidden folders of their own: neither clears the other's.
TEST_F(Filing, RunsFromOtherWorkingFoldersKeepTheirOwnHiddenFolders) {
  const fs::path album = folder_ / "music" / "Band" / "Record";
  fs::create_directories(folder_ / "other" / "tmp" / "download");
  fs::current_path(folder_ / "other");
  const fs::path othersStaging = stagingFolder(album, "new");
  write(othersStaging / "track.mp3", "the other run's track");
  fs::current_path(folder_);
  EXPECT_NE(stagingFolder(album, "new"), othersStaging);
  EXPECT_EQ(stagingFolder(album, "new").parent_path(), othersStaging.parent_path());

  write("tmp/download/1.mp3", "one");
  EXPECT_TRUE(replaceAlbum(album, waiting()));
  EXPECT_EQ(read(album / "1.mp3"), "one");
  EXPECT_EQ(read(othersStaging / "track.mp3"), "the other run's track");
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
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(touchesWorkspace(c.destination, why), c.refused) << c.destination;
  }
}

// Where the folders above the album, or the working folder itself, cannot be
// resolved, nobody can tell that the album lies apart from tmp/ and bin/: the
// filing is refused with a line that says so, and the tracks stay.
TEST_F(Filing, RefusesWhenTheWayToTheAlbumCannotBeResolved) {
  write("tmp/download/1.mp3", "one");
  std::string why;
#ifndef _WIN32
  fs::create_directory_symlink("loop", "loop");
  EXPECT_TRUE(touchesWorkspace("loop/Band/Record", why));
  EXPECT_EQ(why.rfind("it cannot be told whether it lies inside this folder's tmp/ or bin/ (", 0),
            0u)
      << why;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(moveAndSortTmpFilesToFolder(destinationFolder("loop", "Band", "Record"), waiting()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Won't file into loop/Band/Record: " + why + "\n");
  EXPECT_EQ(read("tmp/download/1.mp3"), "one");
#endif
#ifdef __linux__
  // A working folder that was removed has no path any more.
  fs::create_directory("gone");
  fs::current_path("gone");
  fs::remove("../gone");
  why.clear();
  EXPECT_TRUE(touchesWorkspace("music/Band/Record", why));
  EXPECT_EQ(why.rfind("it cannot be told", 0), 0u) << why;
  fs::current_path(folder_);
#endif
}

}  // namespace
