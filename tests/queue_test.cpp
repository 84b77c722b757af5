// The queue of typed links is kept in the workspace until each rip has ended:
// a run killed part-way, or cut by a power cut, leaves the links it had not
// ripped to the next start, which shows them first and rips them, downloading
// nothing twice; a link that no rip can change leaves the queue.
#include <signal.h>

#include <chrono>
#include <future>

#include "e2e_fixture.h"
#include "powercut_disk.h"

namespace {

using namespace std::chrono_literals;

class Queue : public EndToEnd {
 protected:
  static constexpr int kLinks = 6;

  static std::string id(int k) { return "queueVide0" + std::to_string(k); }
  static std::string video(int k) { return "https://www.youtube.com/watch?v=" + id(k); }
  static std::string title(int k) { return "Song " + std::to_string(k + 1); }

  // Six videos by "Band", each an album of its own; the first three are
  // ripped at once, the others take a minute a call.
  void addSix() {
    for (int k = 0; k < kLinks; ++k) {
      addVideo(video(k), "Band", title(k), media("tone1.mp3"), cover("/cover.jpg"));
      links_[video(k)]["sleep_ms"] = k < 3 ? 0 : 60000;
    }
  }
  std::string typed() const {
    std::string input;
    for (int k = 0; k < kLinks; ++k) input += video(k) + " ";
    return input + "end";
  }
  bool filed(int k) const { return fs::exists(album("Band", title(k)) / (title(k) + ".mp3")); }

  // Rips the six and kills the program once the third is filed, while the
  // fourth's record is dumped; `disk`, when given, then has its power cut.
  void ripAndKill(PowerCutDisk* disk) {
    addSix();
    auto ripping = std::async(std::launch::async, [&] { return run(typed()); });
    ASSERT_TRUE(waitFor([&] { return filed(2) && logTime("start", "dump", video(3)) > 0; }, 120s));
    const std::vector<int> programs = running("pellorin");
    ASSERT_EQ(programs.size(), 1u);
    kill(programs[0], SIGKILL);
    EXPECT_EQ(ripping.get().signal, SIGKILL);
    ASSERT_TRUE(waitFor([&] { return running("yt-dlp").empty(); }, 10s));
    if (disk) {
      ASSERT_TRUE(disk->cut()) << disk->error();
    }
    EXPECT_FALSE(filed(3));
    for (int k = 3; k < kLinks; ++k) links_[video(k)]["sleep_ms"] = 0;
    fs::remove(work_ + "/ytdlp.log");
  }

  // The next start shows the three links left, rips them after "end" and
  // downloads only them; then nothing is left. (What the repair says of the
  // filing the stop came after is the repair's.)
  void expectTheRestRipped() {
    const RunResult next = runToEnd("end");
    EXPECT_EQ(next.out.rfind(expect("3 links left by a run that stopped are ripped first:\n0: " +
                                    video(3) + "\n1: " + video(4) + "\n2: " + video(5) + "\n3: \n"),
                             0),
              0u)
        << next.out;
    EXPECT_NE(next.out.find(target().lines(videoRip(title(3), "Band") + "\n" +
                                           videoRip(title(4), "Band") + "\n" +
                                           videoRip(title(5), "Band") + "\n")),
              std::string::npos)
        << next.out;
    EXPECT_EQ(downloaded(), (std::vector<std::string>{video(3), video(4), video(5)}));
    for (int k = 0; k < kLinks; ++k) EXPECT_TRUE(filed(k)) << title(k);
    EXPECT_FALSE(fs::exists(work_ + "/tmp/queue"));
    const RunResult after = runToEnd("end");
    EXPECT_EQ(after.out, expect("0: \n"));
  }
};

TEST_F(Queue, LinksOfARunKilledPartWayAreRippedAtTheNextStart) {
  if (target().windows) GTEST_SKIP() << "the program is killed through Linux's processes";
  ripAndKill(nullptr);
  if (HasFatalFailure()) return;
  expectTheRestRipped();
}

// The same when the power is cut: each link and each rip's end was on the
// disk as soon as it was written.
TEST_F(Queue, LinksOfARunCutByAPowerCutAreRippedAtTheNextStart) {
  std::string why;
  if (target().windows || !PowerCutDisk::available(why))
    GTEST_SKIP() << "no disk whose power can be cut here: " << why;
  fs::create_directories(work_ + "/tmp");
  PowerCutDisk disk;
  ASSERT_TRUE(disk.mount(work_ + "/tmp")) << disk.error();
  ripAndKill(&disk);
  if (HasFatalFailure()) return;
  expectTheRestRipped();
  EXPECT_TRUE(disk.unmount()) << disk.error();
}

// A link no rip can change leaves the queue: one that is no YouTube link, a
// video YouTube says is gone. One whose rip failed for another reason (yt-dlp
// failed) stays for the next start.
TEST_F(Queue, OnlyLinksThatAnotherRipMayChangeStay) {
  const std::string gone = "https://www.youtube.com/watch?v=goneVideo01";
  const std::string failing = "https://www.youtube.com/watch?v=failVideo01";
  addVideo(gone, "Band", "Gone", media("tone1.mp3"), cover("/cover.jpg"));
  links_[gone]["gone"] = true;
  addVideo(failing, "Band", "Failing", media("tone1.mp3"), cover("/cover.jpg"));
  links_[failing]["fail"] = {"dump"};
  runToEnd("https://example.com/watch?v=x " + gone + " " + failing + " end");

  const RunResult next = runToEnd("end");
  EXPECT_EQ(next.out.rfind(
                target().lines(std::string(kBanner) +
                               "1 link left by a run that stopped is ripped first:\n0: " + failing +
                               "\n1: \n"),
                0),
            0u)
      << next.out;
}

}  // namespace
