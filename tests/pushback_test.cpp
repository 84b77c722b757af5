#include "pushback.h"

#include <gtest/gtest.h>

#include "heeding.h"
#include "pacing.h"
#include "platform.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace {

TEST(Pushback, IsToldByYtdlpsOwnWords) {
  const struct {
    const char* line;
    Pushback answer;
  } cases[] = {
      {"ERROR: [youtube] abcdefghijk: Video unavailable. This content isn't available, try again "
       "later. The current session has been rate-limited by YouTube for up to an hour. It is "
       "recommended to use `-t sleep` or `--sleep-requests` etc.",
       Pushback::kLimit},
      {"ERROR: [youtube] abcdefghijk: Video unavailable. Your account has been rate-limited by "
       "YouTube for up to an hour.",
       Pushback::kLimit},
      {"ERROR: [youtube] abcdefghijk: Unable to download webpage: HTTP Error 429: Too Many "
       "Requests (caused by <HTTPError 429: Too Many Requests>)",
       Pushback::kLimit},
      {"ERROR: [youtube] abcdefghijk: Sign in to confirm you\xE2\x80\x99re not a bot. Use "
       "--cookies-from-browser or --cookies for the authentication.",
       Pushback::kBotCheck},
      {"ERROR: [youtube] abcdefghijk: YouTube is requiring a captcha challenge before playback",
       Pushback::kBotCheck},
      {"ERROR: [youtube] abcdefghijk: Video unavailable. This video has been removed by the "
       "uploader",
       Pushback::kNone},
      {"ERROR: unable to download video data: HTTP Error 403: Forbidden", Pushback::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(pushbackOf(c.line), c.answer) << c.line;
}

// Only where yt-dlp puts YouTube's answer: its own lines, after the
// extractor's prefix; a title or a file name a line quotes says nothing, and
// the bot check is heard in whatever the console's encoding made of it.
TEST(Pushback, CountsOnlyWhereYtdlpPutsTheAnswer) {
  const struct {
    const char* line;
    Pushback answer;
    const char* id;
  } cases[] = {
      // A title in a line of another error.
      {"ERROR: unable to open for writing: [Errno 28] No space left on device: "
       "'tmp/downloading/1/x/_Sign in to confirm you\xE2\x80\x99re not a bot (Official "
       "Video).webm.part'",
       Pushback::kNone, ""},
      {"ERROR: [youtube] abcdefghijk: unable to open for writing: 'HTTP Error 429: Too Many "
       "Requests.webm'",
       Pushback::kNone, ""},
      {"[download] Destination: Sign in to confirm you're not a bot.webm", Pushback::kNone, ""},
      {"Sign in to confirm you're not a bot", Pushback::kNone, ""},
      {"ERROR: [youtube] abcdefghijk: Video unavailable. This video is private (rate-limited by "
       "YouTube fans)",
       Pushback::kNone, ""},
      // The bot check in cp1252, and with its apostrophe dropped (ASCII).
      {"ERROR: [youtube] abcdefghijk: Sign in to confirm you\x92re not a bot. Use "
       "--cookies-from-browser or --cookies for the authentication.",
       Pushback::kBotCheck, "abcdefghijk"},
      {"ERROR: [youtube] abcdefghijk: Sign in to confirm youre not a bot. Use "
       "--cookies-from-browser or --cookies for the authentication.",
       Pushback::kBotCheck, "abcdefghijk"},
      // A warning, a listing's page, a media range, a blocked address.
      {"WARNING: [youtube] abcdefghijk: Unable to download API JSON: HTTP Error 429: Too Many "
       "Requests",
       Pushback::kLimit, "abcdefghijk"},
      {"ERROR: [youtube:tab] PLxyz: Unable to download API page: HTTP Error 429: Too Many Requests "
       "(caused by <HTTPError 429: Too Many Requests>)",
       Pushback::kLimit, "PLxyz"},
      {"ERROR: unable to download video data: HTTP Error 429: Too Many Requests", Pushback::kLimit,
       ""},
      {"ERROR: [youtube] abcdefghijk: All player responses are invalid. Your IP is likely being "
       "blocked by Youtube",
       Pushback::kLimit, "abcdefghijk"},
      {"ERROR: [youtube] abcdefghijk: Video unavailable. This content isn't available, try again "
       "later. YouTube is requiring a captcha challenge before playback",
       Pushback::kBotCheck, "abcdefghijk"},
  };
  for (const auto& c : cases) {
    const YouTubeAnswer answer = youTubeAnswerOf(c.line);
    EXPECT_EQ(answer.pushback, c.answer) << c.line;
    EXPECT_EQ(answer.id, c.id) << c.line;
  }
}

TEST(Pushback, RunsFollowTheCoresAndThePlaylist) {
  const struct {
    size_t cores, videos, runs;
  } cases[] = {
      {2, 200, 4},  {1, 20, 4},    {0, 20, 4},      // four at least, whatever the machine
      {15, 20, 10}, {15, 200, 16}, {64, 2000, 16},  // two videos a run at least, sixteen at most
      {6, 200, 12}, {8, 9, 5},                      // two a core
      {15, 3, 3},   {2, 1, 1},                      // never more than the videos
  };
  for (const auto& c : cases)
    EXPECT_EQ(machineRuns(c.cores, c.videos), c.runs) << c.cores << " cores, " << c.videos;
}

TEST(Pushback, WaitsDoubleUpToAnHourAndThePaceEasesBackToFull) {
  EXPECT_DOUBLE_EQ(limitWaitSeconds(1), 5 * 60 * timeScale());
  EXPECT_DOUBLE_EQ(limitWaitSeconds(2), 10 * 60 * timeScale());
  EXPECT_DOUBLE_EQ(limitWaitSeconds(5), 60 * 60 * timeScale());
  EXPECT_DOUBLE_EQ(limitWaitSeconds(40), 60 * 60 * timeScale());

  Pace pace = paceAfterLimit(false, Pace{8, 0, 0});
  EXPECT_EQ(pace.runs, 1u);
  EXPECT_GT(pace.pauseSeconds, 0);
  EXPECT_GT(paceAfterLimit(true, pace).pauseSeconds, pace.pauseSeconds);
  size_t steps = 0;
  while ((pace.runs < 8 || pace.pauseSeconds > 0) && steps < 20) {
    pace = easedPace(pace, 8);
    ++steps;
  }
  EXPECT_EQ(pace.runs, 8u);
  EXPECT_EQ(pace.videosPerRun, 0u);
  EXPECT_LE(steps, 8u);
}

// A warning tells of a page yt-dlp went on without: it counts only for a
// call that did not bring what it was for. A bot check outweighs a limit.
TEST(Pushback, WarningsCountOnlyForACallThatFailed) {
  const std::string warning =
      "WARNING: [youtube] abcdefghijk: Unable to download API JSON: HTTP Error 429: Too Many "
      "Requests";
  const std::string error =
      "ERROR: [youtube] abcdefghijk: Sign in to confirm you're not a bot. Use "
      "--cookies-from-browser or --cookies for the authentication.";
  EXPECT_TRUE(youTubeAnswerOf(warning).warning);
  EXPECT_FALSE(youTubeAnswerOf(error).warning);
  const std::vector<YouTubeAnswer> warned = {youTubeAnswerOf(warning)};
  EXPECT_EQ(weightiest(warned, false), Pushback::kNone);
  EXPECT_EQ(weightiest(warned, true), Pushback::kLimit);
  const std::vector<YouTubeAnswer> both = {youTubeAnswerOf(warning), youTubeAnswerOf(error)};
  EXPECT_EQ(weightiest(both, false), Pushback::kBotCheck);
}

#ifdef __linux__
TEST(UsableCores, AreThoseOfTheProcessAffinity) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usableCores(), static_cast<size_t>(CPU_COUNT(&all)));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usableCores(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}
#endif

}  // namespace
