#include "playlist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

std::vector<int> progressSteps(size_t total) {
  std::vector<int> steps;
  for (size_t done = 1; done <= total; ++done) steps.push_back(playlistProgress(done, total));
  return steps;
}

TEST(PlaylistProgress, MovesForEverySizeAndEndsAt80) {
  EXPECT_EQ(progressSteps(1), (std::vector<int>{80}));
  EXPECT_EQ(progressSteps(3), (std::vector<int>{46, 63, 80}));
  EXPECT_EQ(progressSteps(4), (std::vector<int>{42, 55, 67, 80}));
  EXPECT_EQ(progressSteps(5), (std::vector<int>{40, 50, 60, 70, 80}));
  for (size_t total : {50, 51, 200}) {
    std::vector<int> steps = progressSteps(total);
    EXPECT_EQ(steps.back(), 80) << total;
    for (size_t i = 0; i < steps.size(); ++i)
      EXPECT_EQ(steps[i], 30 + static_cast<int>(50 * (i + 1) / total)) << total;
  }
  EXPECT_EQ(progressSteps(200)[3], 31);  // not stuck at 30 for a long playlist
}

// Records what forEachConcurrent does with its workers.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> events;
  std::atomic<int> running{0};
  int mostAtOnce = 0;
  std::vector<int> progress;

  void note(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
  }
};

std::vector<std::string> numberedLinks(int count) {
  std::vector<std::string> links;
  for (int i = 0; i < count; ++i) links.push_back(std::to_string(i));
  return links;
}

TEST(ForEachConcurrent, RunsStrictBatchesOfFourAndReportsInOrder) {
  Playlist playlist("https://www.youtube.com/playlist?list=a");
  Recorder recorder;
  const std::thread::id mainThread = std::this_thread::get_id();
  auto task = [&](size_t index, const std::string& link) {
    EXPECT_EQ(link, std::to_string(index));
    int now = ++recorder.running;
    {
      std::lock_guard<std::mutex> lock(recorder.mutex);
      recorder.mostAtOnce = std::max(recorder.mostAtOnce, now);
      recorder.events.push_back("start " + link);
    }
    // The first batch waits until all four of it run at once, however slowly
    // threads start here; then the first of each batch is the slowest.
    for (int waited = 0; std::stoi(link) < 4 && recorder.running < 4 && waited < 5000; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(link) % 4 == 0 ? 150 : 10));
    recorder.note("end " + link);
    --recorder.running;
    return std::this_thread::get_id() != mainThread;
  };
  auto progress = [&](int percent) {
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    recorder.progress.push_back(percent);
  };
  // Each result is handed over right before its progress step.
  std::vector<size_t> done;
  auto whenDone = [&](size_t index) {
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    EXPECT_EQ(recorder.progress.size(), index);
    done.push_back(index);
  };
  ASSERT_TRUE(playlist.forEachConcurrent(numberedLinks(6), progress, task, whenDone));

  EXPECT_EQ(recorder.mostAtOnce, 4);
  EXPECT_EQ(recorder.progress, (std::vector<int>{38, 46, 55, 63, 71, 80}));
  EXPECT_EQ(done, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
  // Links 4 and 5 start only after all of 0-3 have ended.
  auto at = [&](const std::string& event) {
    return std::find(recorder.events.begin(), recorder.events.end(), event) -
           recorder.events.begin();
  };
  for (const char* early : {"end 0", "end 1", "end 2", "end 3"})
    for (const char* late : {"start 4", "start 5"}) EXPECT_LT(at(early), at(late));
}

TEST(ForEachConcurrent, AFailureWaitsForTheBatchAndStartsNoMore) {
  Playlist playlist("https://www.youtube.com/playlist?list=a");
  Recorder recorder;
  auto task = [&](size_t, const std::string& link) -> bool {
    recorder.note("start " + link);
    if (link == "2") throw std::runtime_error("disk full");
    if (link == "3") std::this_thread::sleep_for(std::chrono::milliseconds(200));
    recorder.note("end " + link);
    return link != "1";
  };
  testing::internal::CaptureStdout();
  EXPECT_FALSE(playlist.forEachConcurrent(
      numberedLinks(8), [&](int p) { recorder.progress.push_back(p); }, task));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Failed to download video from playlist concurrently\n");
  EXPECT_EQ(recorder.progress, (std::vector<int>{36}));
  // The slow fourth worker had ended before the call returned; no fifth began.
  std::lock_guard<std::mutex> lock(recorder.mutex);
  EXPECT_NE(std::find(recorder.events.begin(), recorder.events.end(), "end 3"),
            recorder.events.end());
  EXPECT_EQ(std::find(recorder.events.begin(), recorder.events.end(), "start 4"),
            recorder.events.end());
}

TEST(ForEachConcurrent, ATaskThatThrowsFailsTheRunWithItsReason) {
  Playlist playlist("https://www.youtube.com/playlist?list=a");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(playlist.forEachConcurrent(
      {"a"}, [](int) {},
      [](size_t, const std::string&) -> bool { throw std::runtime_error("boom"); }));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR: Download of a failed: boom\n"
            "ERROR: Failed to download video from playlist concurrently\n");
}

}  // namespace
