// A rip picks up where it stopped: the downloads that finished before the
// program was interrupted (Ctrl-C, terminated, killed, crashed, the network
// gone) are kept, and the next rip of any link of those videos downloads only
// what had not finished.
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <future>

#include "e2e_fixture.h"
#include "powercut_disk.h"

namespace {

using namespace std::chrono_literals;

class Resume : public EndToEnd {
 protected:
  static constexpr const char* kLink = "https://www.youtube.com/playlist?list=PLresume";
  static constexpr int kVideos = 6;

  // The k-th video of the playlist: its id is eleven characters long, as
  // YouTube's are.
  static std::string id(int k) { return "resumeVid0" + std::to_string(k); }
  static std::string video(int k) { return "https://www.youtube.com/watch?v=" + id(k); }
  static std::string title(int k) { return "Song " + std::to_string(k + 1); }

  // The playlist "Resumed" by "Band": its first three videos download at
  // once, the last three take a minute each.
  void addResumable() {
    std::vector<std::string> titles;
    for (int k = 0; k < kVideos; ++k) titles.push_back(title(k));
    addPlaylist(kLink, "Band - Topic", "Album - Resumed", titles, cover("/cover.jpg"));
    json urls = json::array();
    for (int k = 0; k < kVideos; ++k) {
      links_[video(k)] = {{"title", title(k)},
                          {"audio", media("tone" + std::to_string(k % 3 + 1) + ".mp3")},
                          {"sleep_ms", k < 3 ? 0 : 60000},
                          {"info", record("Band - Topic", title(k), cover("/cover.jpg"))}};
      urls.push_back(video(k));
      // The first's download notes its year; a later rip keeps it.
      if (k == 0) links_[video(k)]["release_year"] = 1975;
    }
    links_[kLink]["urls"] = urls;
  }

  // The kept downloads: the MP3s in the folders of tmp/finished.
  std::vector<std::string> kept() const {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(work_ + "/tmp/finished", error), end;
         !error && it != end; it.increment(error))
      if (it->path().extension() == ".mp3") files.push_back(it->path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
  }

  // Rips the playlist and stops the program once the first three videos
  // are kept: with `signalNumber`, or, for 0, by the network going (the last
  // three fail).
  void ripAndStop(int signalNumber) {
    if (signalNumber == 0) {
      for (int k = 3; k < kVideos; ++k) links_[video(k)]["fail"] = {"download"};
      RunResult first = runToEnd(std::string(kLink) + " end");
      EXPECT_NE(first.out.find("ERROR: No track arrived for " + video(3)), std::string::npos);
      return;
    }
    auto ripping = std::async(std::launch::async, [&] { return run(std::string(kLink) + " end"); });
    const bool three = waitFor([&] { return kept().size() == 3; }, 120s);
    const std::vector<int> programs = running("pellorin");
    ASSERT_EQ(programs.size(), 1u);
    kill(programs[0], signalNumber);
    const RunResult stopped = ripping.get();
    ASSERT_TRUE(three) << stopped.out;
    // Under Wine the program runs inside wine's cmd, which ends by itself.
    if (!target().windows) {
      EXPECT_EQ(stopped.signal, signalNumber);
    }
  }

  // The album of all six, each track tagged and whole.
  void expectWholeAlbum() {
    std::vector<std::string> names = {"cover.jpg"};
    for (int k = 0; k < kVideos; ++k) names.push_back(title(k) + ".mp3");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(sortedNames(album("Band", "Resumed")), names);
    for (int k = 0; k < kVideos; ++k) {
      const fs::path track = album("Band", "Resumed") / (title(k) + ".mp3");
      expectTrack(track, title(k), "Band", "Resumed", std::to_string(k + 1));
      EXPECT_EQ(probeTags(track.string()).year, k == 0 ? "1975" : "") << title(k);
      EXPECT_EQ(audioFrames(readFile(track.string())),
                audioFrames(readFile(media("tone" + std::to_string(k % 3 + 1) + ".mp3"))));
    }
  }
};

TEST_F(Resume, InterruptedRipIsFinishedByDownloadingOnlyWhatHadNotFinished) {
  const struct {
    const char* what;
    int signalNumber;  // 0: the network goes instead
  } cases[] = {
      {"Ctrl-C", SIGINT},  {"terminated", SIGTERM},
      {"killed", SIGKILL}, {"crashed (aborted)", SIGABRT},
      {"network gone", 0},
  };
  // A crash leaves no core file behind.
  const rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Wine hands a Windows program no signal of its own but the kill.
    if (target().windows && c.signalNumber != SIGKILL && c.signalNumber != 0) continue;
    if (!first) {
      TearDown();  // a fresh folder and library for each
      SetUp();
    }
    first = false;
    addResumable();
    ripAndStop(c.signalNumber);
    if (HasFatalFailure()) return;

    for (int k = 3; k < kVideos; ++k) {
      links_[video(k)]["sleep_ms"] = 0;
      links_[video(k)].erase("fail");
    }
    links_[video(0)].erase("release_year");
    fs::remove(work_ + "/ytdlp.log");
    RunResult next = runToEnd(std::string(kLink) + " end");
    EXPECT_NE(next.out.find(at("Resumed", "Band", 100)), std::string::npos) << next.out;
    EXPECT_EQ(next.out.find("ERROR"), std::string::npos) << next.out;
    EXPECT_EQ(downloaded(), (std::vector<std::string>{video(3), video(4), video(5)}));
    expectWholeAlbum();
    // Once the album is filed, nothing of it is kept in the workspace.
    EXPECT_TRUE(kept().empty());
  }
}

// A finished download is taken by any link of its video: here the video of an
// interrupted playlist typed as a shared link of its own.
TEST_F(Resume, FinishedDownloadIsTakenByTheVideosOwnLink) {
  addResumable();
  ripAndStop(SIGKILL);
  if (HasFatalFailure()) return;
  fs::remove(work_ + "/ytdlp.log");
  // Only the video's own link is ripped: the playlist's, which the stop left
  // queued, is taken out of the queue.
  fs::remove(work_ + "/tmp/queue");
  RunResult single = runToEnd("https://youtu.be/" + id(1) + "?si=shared end");

  EXPECT_EQ(single.out, expect("0: 1: \n" + videoRip(title(1), "Band") + "\n"));
  EXPECT_TRUE(downloaded().empty());
  expectTrack(album("Band", title(1)) / (title(1) + ".mp3"), title(1), "Band", title(1), "1");
  EXPECT_EQ(kept(), (std::vector<std::string>{"_" + title(0) + ".mp3", "_" + title(2) + ".mp3"}));
}

// A kept download that a power cut left short reads as no whole audio: it is
// downloaded again, and nothing is said of it.
TEST_F(Resume, KeptDownloadCutShortIsDownloadedAgain) {
  addResumable();
  ripAndStop(SIGKILL);
  if (HasFatalFailure()) return;
  const fs::path cutShort = fs::path(work_) / "tmp/finished" / id(0) / ("_" + title(0) + ".mp3");
  ASSERT_TRUE(fs::exists(cutShort));
  fs::resize_file(cutShort, fs::file_size(cutShort) / 2);
  for (int k = 3; k < kVideos; ++k) links_[video(k)]["sleep_ms"] = 0;
  fs::remove(work_ + "/ytdlp.log");
  RunResult next = runToEnd(std::string(kLink) + " end");

  EXPECT_EQ(next.out.find("ERROR"), std::string::npos) << next.out;
  EXPECT_EQ(downloaded(), (std::vector<std::string>{video(0), video(3), video(4), video(5)}));
  expectWholeAlbum();
}

// A power cut keeps what was flushed and nothing else. The downloads that
// had finished and were kept survive it, and with them every folder they are
// in; whatever the cut left of the downloads under way (here a file cut
// short at a run's name for a video, as a journalling disk may keep one) is
// never taken for a download. The next rip downloads only what had not
// finished.
TEST_F(Resume, PowerCutDuringTheDownloadsCostsOnlyWhatHadNotFinished) {
  std::string why;
  if (target().windows || !PowerCutDisk::available(why))
    GTEST_SKIP() << "no disk whose power can be cut here: " << why;
  fs::create_directories(work_ + "/tmp");
  PowerCutDisk disk;
  ASSERT_TRUE(disk.mount(work_ + "/tmp")) << disk.error();
  addResumable();
  auto ripping = std::async(std::launch::async, [&] { return run(std::string(kLink) + " end"); });
  const bool three = waitFor([&] { return kept().size() == 3; }, 120s);
  std::this_thread::sleep_for(1500ms);
  for (int pid : running("pellorin")) kill(pid, SIGKILL);
  ripping.get();
  ASSERT_TRUE(three);
  // The tools end with the program.
  ASSERT_TRUE(waitFor([&] { return running("yt-dlp").empty(); }, 10s));
  ASSERT_TRUE(disk.cut()) << disk.error();
  EXPECT_EQ(kept().size(), 3u);
  fs::create_directories(work_ + "/tmp/downloading/1/" + id(3));
  writeFile(work_ + "/tmp/downloading/1/" + id(3) + "/_" + title(3) + ".mp3", "cut short");

  for (int k = 3; k < kVideos; ++k) links_[video(k)]["sleep_ms"] = 0;
  fs::remove(work_ + "/ytdlp.log");
  RunResult next = runToEnd(std::string(kLink) + " end");
  EXPECT_EQ(next.out.find("ERROR"), std::string::npos) << next.out;
  EXPECT_EQ(downloaded(), (std::vector<std::string>{video(3), video(4), video(5)}));
  expectWholeAlbum();
}

}  // namespace
