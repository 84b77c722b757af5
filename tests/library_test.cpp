// What a rip promises about the library and the workspace, end to end, on
// every system: keys typed after "end" reach no tool, a partial rip never
// replaces an album, tracks are numbered in playlist order under names of
// their own, one run owns the workspace, and the tools end with the program.
#include <signal.h>
#include <sys/mount.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "library_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST_F(Library, KeysTypedAfterEndNeverReachATool) {
  addAlbum({"One", "Two", "Three"});
  // More than the program's own input buffer holds: the rest stays in the
  // pipe, where a tool reading standard input would find it. ffmpeg stops at "q".
  const std::string keys = "q\nq\n" + std::string(200000, 'q') + "\n";
  RunResult result = run(std::string(kAlbumLink) + "\nend\n" + keys);

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            expect("0: 1: \n" + albumProgress({"", "", ""}) + at("Record", "Band", 100) + "\n"));
  expectNewAlbum({"One.mp3", "Three.mp3", "Two.mp3", "cover.jpg"});
  const std::string titles[] = {"One", "Two", "Three"};
  for (int i = 0; i < 3; ++i) {
    const fs::path track = earlier_ / (titles[i] + ".mp3");
    expectTrack(track, titles[i], "Band", "Record", std::to_string(i + 1));
    // The whole audio is there, with the tags and the picture on top.
    EXPECT_GT(fs::file_size(track), fs::file_size(media("tone" + std::to_string(i + 1) + ".mp3")));
  }
}

TEST_F(Library, PartialRipNeverReplacesTheEarlierAlbum) {
  addAlbum({"One", "Two", "Three", "Four"});
  links_[video(1)]["partial"] = true;       // the connection drops: a ".part" file is left
  links_[video(2)]["fail"] = {"download"};  // taken down: nothing is left
  links_[video(3)]["exit"] = 1;             // an MP3 is left, but yt-dlp failed
  // The album as a single video, whose download drops as well.
  const std::string single = "https://www.youtube.com/watch?v=single";
  addVideo(single, "Band", "Record", media("tone1.mp3"), cover("/cover.jpg"));
  links_[single]["partial"] = true;
  RunResult result = run(std::string(kAlbumLink) + " " + single + " end");

  ASSERT_EQ(result.exitCode, 0);
  auto nothing = [](int i) { return "ERROR: No track arrived for " + video(i) + "\n"; };
  EXPECT_EQ(result.out,
            expect("0: 1: 2: \n" + albumProgress({"", nothing(1), nothing(2), nothing(3)}) +
                   "ERROR: Not every video brought a track, so the earlier rip in " +
                   target().shown(earlier_.string()) +
                   " stays as it was; the tracks that arrived are kept in tmp/unfiled/1\n"
                   "Failed to rip content\n\n" +
                   gathering() + at("Record", "Band", 50) +
                   "ERROR: Failed to download video\nFailed to rip content\n\n"));
  expectEarlierAlbum();
  EXPECT_EQ(unfiled(),
            (std::map<std::string, std::vector<std::string>>{{"1", {"One.mp3", "cover.jpg"}}}));
  expectTrack(work_ + "/tmp/unfiled/1/One.mp3", "One", "Band", "Record", "1");
  // No ".part" file and no MP3 of a failed download is left to be filed later.
  EXPECT_TRUE(fs::is_empty(work_ + "/tmp/download"));
}

TEST_F(Library, TracksAreNumberedInPlaylistOrderUnderNamesOfTheirOwn) {
  // Not in alphabetical order, three titles that Windows takes for one file
  // name (two in the first batch, one in the third), and in each batch the
  // later videos finish first.
  const std::vector<std::string> titles = {"Zeta", "Intro", "Alpha", "intro", "Mid",
                                           "Yak",  "Beta",  "Xylo",  "INTRO", "Omega"};
  addAlbum(titles);
  for (int i = 0; i < 10; ++i) links_[video(i)]["sleep_ms"] = (4 - i % 4) * 150;
  RunResult result = run(std::string(kAlbumLink) + " end");

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, expect("0: 1: \n" + albumProgress(std::vector<std::string>(10)) +
                               at("Record", "Band", 100) + "\n"));
  const std::vector<std::string> files = {
      "Zeta.mp3", "Intro.mp3", "Alpha.mp3", "intro (2).mp3", "Mid.mp3",
      "Yak.mp3",  "Beta.mp3",  "Xylo.mp3",  "INTRO (3).mp3", "Omega.mp3"};
  std::vector<std::string> names = files;
  names.push_back("cover.jpg");
  std::sort(names.begin(), names.end());
  expectNewAlbum(names);
  for (size_t i = 0; i < files.size(); ++i)
    expectTrack(earlier_ / files[i], titles[i], "Band", "Record", std::to_string(i + 1));
}

TEST_F(Library, SecondRunInTheSameFolderIsTurnedAway) {
  const std::string slow = "https://www.youtube.com/watch?v=slow";
  const std::string other = "https://www.youtube.com/watch?v=other";
  addVideo(slow, "Band", "Slow", media("tone1.mp3"), cover("/cover.jpg"));
  addVideo(other, "Band", "Other Run", media("tone2.mp3"), cover("/cover.jpg"));
  // Long enough for the second run to start and end while the first downloads.
  links_[slow]["sleep_ms"] = target().windows ? 12000 : 3000;
  auto first = std::async(std::launch::async, [&] { return run(slow + " end"); });
  // Downloading, its cover (fetched beside the download) in.
  ASSERT_TRUE(waitFor(
      [&] {
        return logTime("start", "download", slow) > 0 &&
               fs::exists(work_ + "/tmp/download/cover.jpg");
      },
      120s));

  const auto workspace = snapshot(work_ + "/tmp");
  RunResult second = run(other + " end");
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.out, expect("0: 1: \nERROR: Another run is using this folder "
                               "(tmp/pellorin.lock is locked); try again when it has finished\n"));
  EXPECT_EQ(snapshot(work_ + "/tmp"), workspace);

  RunResult done = first.get();
  EXPECT_EQ(done.exitCode, 0);
  EXPECT_EQ(done.out, expect("0: 1: \n" + videoRip("Slow", "Band") + "\n"));
  EXPECT_EQ(logTime("start", "dump", other), -1);
  expectTrack(album("Band", "Slow") / "Slow.mp3", "Slow", "Band", "Slow", "1");
  EXPECT_FALSE(fs::exists(album("Band", "Other Run")));
}

// Windows will not rename a folder that another program holds open, nor
// Linux one that a file system is mounted on: the earlier album stays then.
TEST_F(Library, AlbumFolderThatCannotBeMovedStaysAsItWas) {
  addAlbum({"One", "Two"});
  std::future<RunResult> holder;
  if (target().windows) {
    if (target().folderHolder.empty()) GTEST_SKIP() << "PELLORIN_E2E_HOLDER names no exe";
    const std::string marker = root_ + "/held";
    holder = std::async(std::launch::async, [&] {
      return runCaptured({target().wine, target().folderHolder,
                          target().hostPath(earlier_.string()), target().hostPath(marker), "120"},
                         work_, {}, {}, "", 300);
    });
    ASSERT_TRUE(waitFor([&] { return fs::exists(marker); }, 120s));
  } else if (mount(earlier_.c_str(), earlier_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no bind mount here";
  }
  RunResult result = run(std::string(kAlbumLink) + " end");
  if (target().windows) {
    for (int pid : running("hold-folder")) kill(pid, SIGKILL);
    holder.get();
  } else {
    umount2(earlier_.c_str(), MNT_DETACH);
  }

  EXPECT_EQ(result.exitCode, 0);
  const std::string head =
      expect("0: 1: \n" + albumProgress({"", ""}) + "ERROR: Couldn't replace " +
             target().shown(earlier_.string()) + ": ");
  const std::string tail = target().lines(
      "\nERROR: The tracks that could not be filed are kept in tmp/unfiled/1\n"
      "ERROR: Failed to move files to music folder\nFailed to rip content\n\n");
  EXPECT_EQ(result.out.substr(0, head.size()), head);
  ASSERT_GT(result.out.size(), tail.size());
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
  expectEarlierAlbum();
  EXPECT_EQ(unfiled(), (std::map<std::string, std::vector<std::string>>{
                           {"1", {"One.mp3", "Two.mp3", "cover.jpg"}}}));
}

// The program is ended from outside while the first batch downloads; every
// tool it started ends with it, and the next run's album holds its own tracks only.
class ToolsEndWithTheProgram : public Library {
 protected:
  // With `grandchild`, each download works in a child of the tool, as the
  // one-file build of yt-dlp does.
  void endDuringDownloads(int signalNumber, bool grandchild = false) {
    const int sleepMs = target().windows ? 15000 : 4000;
    addAlbum({"One", "Two", "Three", "Four", "Five"}, sleepMs);
    for (int i = 0; i < 5; ++i) links_[video(i)]["grandchild"] = grandchild;
    auto ripping =
        std::async(std::launch::async, [&] { return run(std::string(kAlbumLink) + " end"); });
    auto downloadsStarted = [&] {
      std::vector<std::string> lines = log();
      return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
               return line.rfind("start download ", 0) == 0;
             }) == 4;
    };
    ASSERT_TRUE(waitFor(downloadsStarted, 120s));
    if (grandchild) {
      // Four starters, each waiting for its child.
      ASSERT_TRUE(waitFor([&] { return running("yt-dlp").size() == 8; }, 10s));
    }
    const std::vector<int> programs = running("pellorin");
    ASSERT_EQ(programs.size(), 1u);
    kill(programs[0], signalNumber);
    ripping.get();

    EXPECT_TRUE(waitFor([&] { return running("yt-dlp").empty(); }, 10s));
    // None of them lived on to finish its download into the workspace.
    for (const std::string& line : log()) EXPECT_NE(line.rfind("end download ", 0), 0u) << line;
    expectEarlierAlbum();

    for (int i = 0; i < 5; ++i) links_[video(i)]["sleep_ms"] = 0;
    RunResult next = run(std::string(kAlbumLink) + " end");
    EXPECT_EQ(next.exitCode, 0);
    expectNewAlbum({"Five.mp3", "Four.mp3", "One.mp3", "Three.mp3", "Two.mp3", "cover.jpg"});
  }
};

TEST_F(ToolsEndWithTheProgram, WhenItIsKilled) { endDuringDownloads(SIGKILL); }

TEST_F(ToolsEndWithTheProgram, WhenItIsTerminated) {
  // Wine has no SIGTERM of Windows' own to hand the program.
  if (target().windows) GTEST_SKIP() << "a Windows program is ended, not terminated";
  endDuringDownloads(SIGTERM);
}

// A tool's own children end too, whichever signal ends the program.
TEST_F(ToolsEndWithTheProgram, WithTheWorkOfEachToolInAGrandchild) {
  if (target().windows) GTEST_SKIP() << "the stand-in works in a grandchild on POSIX only";
  bool first = true;
  for (int signalNumber : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signalNumber));
    if (!first) {
      TearDown();  // a fresh folder and library for each
      SetUp();
    }
    first = false;
    endDuringDownloads(signalNumber, true);
  }
}

}  // namespace
