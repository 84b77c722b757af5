#include "process.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

#ifndef _WIN32
TEST(RunProcess, ARunPastItsTimeIsEndedWithAllItStarted) {
  const auto start = std::chrono::steady_clock::now();
  // The shell's child holds the output pipe: it must end too, or nothing returns.
  ProcessResult run = runProcess("/bin/sh", {"-c", "sleep 30; exit 0"}, "", {300, 0});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.exitStatus, kProcessFailed);
  EXPECT_LT(seconds, 5);

  run = runProcess("/bin/sh", {"-c", "exit 3"}, "", {5000, 0});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 3);
}
#endif

#ifdef __linux__
// A program that asks for more memory than its run may map fails, where the
// same program without the cap does its work.
TEST(RunProcess, ARunMapsNoMoreMemoryThanItMay) {
  const std::vector<std::string> bigFrame = {"-nostdin",
                                             "-loglevel",
                                             "quiet",
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             "testsrc=size=4096x4096,format=rgba64be",
                                             "-frames:v",
                                             "1",
                                             "-f",
                                             "null",
                                             "-"};
  EXPECT_EQ(runProcess("/usr/bin/ffmpeg", bigFrame).exitStatus, 0);
  EXPECT_NE(runProcess("/usr/bin/ffmpeg", bigFrame, "", {0, 200ULL << 20}).exitStatus, 0);
}
#endif

}  // namespace
