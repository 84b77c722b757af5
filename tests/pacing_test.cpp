#include "pacing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

// What a pacer decides at `now`, as one text: "stopped", "waits <s>s",
// "probes", "tries one", "paced <runs>x <pause>s <videos>", "full <runs>".
std::string decision(Pacer& pacer, PaceTime now) {
  if (pacer.stopped()) return "stopped";
  if (pacer.probing()) return "probes";
  char text[64];
  if (!pacer.mayAsk(now)) {
    const double left = std::chrono::duration<double>(pacer.waitsUntil() - now).count();
    std::snprintf(text, sizeof text, "waits %.0fs", left);
    return text;
  }
  if (pacer.tryingOne()) return "tries one";
  const Pace pace = pacer.pace();
  if (pacer.atFullPace()) return "full " + std::to_string(pace.runs);
  std::snprintf(text, sizeof text, "paced %zux %gs %zu", pace.runs, pace.pauseSeconds,
                pace.videosPerRun);
  return text;
}

// One event, `at` seconds from the start: a refusal of `video` (kLimit,
// kBotCheck), a video in (kNone; an empty video: a call answered), a new
// item (`video` "item"), what the probe was answered (`video` "probe") or
// none (`video` "?": the pacer is only asked); then what a refusal meant
// ("wait", "probe", "given up", "bot check", "-" for none of them; "" for
// other events) and what the pacer decides.
struct Step {
  double at;
  const char* video;
  Pushback answer;
  const char* meant;
  const char* decides;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
};

// Waits unscaled: 300 s, 600 s, ...; a machine of 4 cores and 20 videos: 8 runs at full pace.
TEST(Pacer, DecidesFromTheEventsItIsGiven) {
  const Pushback limit = Pushback::kLimit, none = Pushback::kNone, bot = Pushback::kBotCheck;
  const Sequence sequences[] = {
      {"a limit is waited out, one video is tried, the rest go slower",
       {{0, "?", none, "", "full 8"},
        {0, "a", limit, "wait", "waits 300s"},
        {1, "b", limit, "-", "waits 299s"},  // asked before the limit was met
        {299, "x", none, "", "waits 1s"},    // finished before it, too
        {300, "?", none, "", "tries one"},
        {301, "c", none, "", "paced 1x 10s 10"}}},
      {"a limit that outlasts several waits doubles them up to an hour",
       {{0, "a", limit, "wait", "waits 300s"},
        {300, "?", none, "", "tries one"},
        {301, "b", limit, "wait", "waits 600s"},
        {901, "?", none, "", "tries one"},
        {902, "c", limit, "wait", "waits 1200s"},
        {2102, "?", none, "", "tries one"},
        {2103, "d", limit, "wait", "waits 2400s"},
        {4503, "?", none, "", "tries one"},
        {4504, "e", limit, "wait", "waits 3600s"},
        {8104, "?", none, "", "tries one"},
        {8105, "f", limit, "wait", "waits 3600s"},
        {11705, "?", none, "", "tries one"},
        {11706, "g", none, "", "paced 1x 10s 10"}}},
      {"a page answered 429 is a limit",
       {{0, "", limit, "wait", "waits 300s"},
        {300, "?", none, "", "tries one"},
        {301, "", none, "", "paced 1x 10s 10"}}},
      {"a bot check stops the asking; the next item tries one video, which lifts it",
       {{0, "a", bot, "bot check", "stopped"},
        {1, "b", limit, "-", "stopped"},
        {2, "item", none, "", "tries one"},
        {3, "", none, "", "tries one"},  // a record dumped lifts no bot check
        {4, "c", none, "", "full 8"}}},
      {"the pace eases back to full a step every ten videos",
       {{0, "a", limit, "wait", "waits 300s"},
        {300, "?", none, "", "tries one"},
        {300, "v0", none, "", "paced 1x 10s 10"},
        {301, "v1", none, "", "paced 1x 10s 10"},
        {302, "v2", none, "", "paced 1x 10s 10"},
        {303, "v3", none, "", "paced 1x 10s 10"},
        {304, "v4", none, "", "paced 1x 10s 10"},
        {305, "v5", none, "", "paced 1x 10s 10"},
        {306, "v6", none, "", "paced 1x 10s 10"},
        {307, "v7", none, "", "paced 1x 10s 10"},
        {308, "v8", none, "", "paced 1x 10s 10"},
        {309, "v9", none, "", "paced 1x 10s 10"},
        {310, "v10", none, "", "paced 2x 5s 10"}}},
      {"a video refused again is told from the session by a probe of one that passed",
       {{0, "a", limit, "wait", "waits 300s"},  // a first refusal is the session's
        {300, "?", none, "", "tries one"},
        {300, "b", none, "", "paced 1x 10s 10"},
        {310, "a", limit, "probe", "probes"},
        {311, "probe", limit, "wait", "waits 300s"},  // refused too: the session's
        {611, "?", none, "", "tries one"},
        {612, "d", none, "", "paced 1x 20s 10"}}},  // a limit met at the pace: slower
      {"a video refused alone while others pass is tried in its turn, then given up",
       {{0, "a", limit, "wait", "waits 300s"},
        {300, "?", none, "", "tries one"},
        {300, "b", none, "", "paced 1x 10s 10"},
        {310, "a", limit, "probe", "probes"},
        {311, "probe", none, "-", "paced 1x 10s 10"},  // answered: the refusal was the video's own
        {320, "a", limit, "given up", "paced 1x 10s 10"}}},
      {"a video refused again before any passed is the session's limit",
       {{0, "a", limit, "wait", "waits 300s"},
        {300, "?", none, "", "tries one"},
        {300, "a", limit, "wait", "waits 600s"}}},
      {"a bot check answered to the probe stops the asking",
       {{0, "b", none, "", "full 8"},
        {1, "a", limit, "wait", "waits 300s"},
        {301, "?", none, "", "tries one"},
        {301, "c", none, "", "paced 1x 10s 10"},
        {302, "a", limit, "probe", "probes"},
        {303, "probe", bot, "bot check", "stopped"}}},
      {"a video refused with the session is given up only after more tries",
       {{0, "a", limit, "wait", "waits 300s"},
        {300, "?", none, "", "tries one"},
        {300, "a", limit, "wait", "waits 600s"},
        {900, "?", none, "", "tries one"},
        {900, "a", limit, "wait", "waits 1200s"},
        {2100, "?", none, "", "tries one"},
        {2100, "a", limit, "wait", "waits 2400s"},
        {4500, "?", none, "", "tries one"},
        {4500, "a", limit, "wait", "waits 3600s"},
        {8100, "?", none, "", "tries one"},
        {8100, "a", limit, "given up", "waits 3600s"}}},
      {"a call answered after a wait ends the wait's try",
       {{0, "", limit, "wait", "waits 300s"},
        {300, "?", none, "", "tries one"},
        {300, "", none, "", "paced 1x 10s 10"},
        {301, "a", limit, "wait", "waits 300s"}}},  // the limits in a row begin anew
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    Pacer pacer(4, 1);
    pacer.beginItem();
    const PaceTime start = PaceClock::now();
    pacer.beginDownloads(20, start);
    for (const Step& step : sequence.steps) {
      SCOPED_TRACE(std::to_string(step.at) + " s, " + step.video);
      const PaceTime now = start + std::chrono::duration_cast<PaceClock::duration>(
                                       std::chrono::duration<double>(step.at));
      std::string meant;
      if (std::string(step.video) == "item") {
        pacer.beginItem();
      } else if (std::string(step.video) == "probe") {
        const Refusal refusal = pacer.probed(step.answer, now);
        meant = refusal.waitBegun ? "wait" : refusal.botCheck ? "bot check" : "-";
      } else if (std::string(step.video) == "?") {
      } else if (step.answer == Pushback::kNone) {
        pacer.passed(step.video, now);
      } else {
        const Refusal refusal = pacer.refused(step.video, step.answer, now);
        meant = refusal.botCheck    ? "bot check"
                : refusal.givenUp   ? "given up"
                : refusal.waitBegun ? "wait"
                : refusal.probe     ? "probe"
                                    : "-";
      }
      EXPECT_EQ(meant, step.meant);
      EXPECT_EQ(decision(pacer, now), step.decides);
    }
  }
}

// After a wait the videos not refused go first, each in its turn; the one
// refused most goes last.
TEST(Pacer, TriesTheVideosRefusedFewestTimesFirst) {
  Pacer pacer(4, 1);
  pacer.beginItem();
  const PaceTime now = PaceClock::now();
  std::ignore = pacer.refused("b", Pushback::kLimit, now);
  std::ignore = pacer.refused("d", Pushback::kLimit, now);
  std::ignore = pacer.refused("d", Pushback::kLimit, now);
  EXPECT_EQ(pacer.order({"a", "b", "c", "d", "e"}), (std::vector<size_t>{0, 2, 4, 1, 3}));
  EXPECT_EQ(pacer.tries("d"), 2u);
  // A new item forgets what single videos taught.
  pacer.beginItem();
  EXPECT_EQ(pacer.tries("d"), 0u);
}

}  // namespace

namespace {

PaceTime secondsAfter(PaceTime start, double seconds) {
  return start +
         std::chrono::duration_cast<PaceClock::duration>(std::chrono::duration<double>(seconds));
}

// Its videos pass `k` at a time, `step` seconds apart, from `from`; the name of each "<name><n>".
void pass(Pacer& pacer, PaceTime start, double from, int videos, double step,
          const std::string& name = "v") {
  for (int n = 0; n < videos; ++n)
    pacer.passed(name + std::to_string(n), secondsAfter(start, from + n * step));
}

}  // namespace

// A limit met after many videos in the hour is the session's hourly
// allowance: nothing is asked for during the hour it is locked out, then the
// hour's videos are kept just under it, the room growing as the hour moves
// on; each hour without a limit raises the pace a little. A limit met after
// few is a limit of another kind: the five minutes, doubling.
TEST(Pacer, LearnsTheHourlyAllowanceAndKeepsJustUnderIt) {
  const size_t none = static_cast<size_t>(-1);
  Pacer pacer(4, 1);
  pacer.beginItem();
  const PaceTime start = PaceClock::now();
  pacer.beginDownloads(1000, start);
  pass(pacer, start, 0, 40, 10);
  EXPECT_EQ(pacer.room(secondsAfter(start, 400), 0), none);
  const Refusal limit = pacer.refused("x", Pushback::kLimit, secondsAfter(start, 400));
  EXPECT_TRUE(limit.waitBegun);
  EXPECT_DOUBLE_EQ(pacer.waitSeconds(), 3600);
  EXPECT_EQ(pacer.allowance(), 40u);
  EXPECT_EQ(pacer.budget(), 38u);
  EXPECT_FALSE(pacer.mayAsk(secondsAfter(start, 3999)));
  ASSERT_TRUE(pacer.mayAsk(secondsAfter(start, 4000)));
  EXPECT_TRUE(pacer.tryingOne());
  pacer.passed("tried", secondsAfter(start, 4001));
  EXPECT_TRUE(pacer.atFullPace());
  // The hour before holds the one tried: 37 more, of which 10 are in flight.
  EXPECT_EQ(pacer.room(secondsAfter(start, 4002), 10), 27u);
  pass(pacer, start, 4010, 37, 1, "w");
  EXPECT_EQ(pacer.room(secondsAfter(start, 4100), 0), 0u);
  EXPECT_EQ(pacer.roomGrowsAt(), secondsAfter(start, 4001 + 3600));
  // The one tried has left the hour, and an hour without a limit since the
  // wait has raised the pace a video; each hour more, another.
  EXPECT_EQ(pacer.room(secondsAfter(start, 7602), 0), 2u);
  EXPECT_EQ(pacer.room(secondsAfter(start, 400 + 3600 + 3 * 3600), 0), 41u);

  Pacer few(4, 1);
  few.beginItem();
  few.beginDownloads(10, start);
  pass(few, start, 0, 5, 1);
  EXPECT_TRUE(few.refused("x", Pushback::kLimit, secondsAfter(start, 6)).waitBegun);
  EXPECT_DOUBLE_EQ(few.waitSeconds(), 300);
  EXPECT_EQ(few.allowance(), 0u);
  EXPECT_EQ(few.room(secondsAfter(start, 7), 0), none);

  // The downloads in flight when the limit fell pass during the wait: asked
  // before it, they show it was the allowance. The wait grows to the hour
  // from the limit, and the pace the short wait slowed is given back.
  Pacer inFlight(4, 1);
  inFlight.beginItem();
  inFlight.beginDownloads(1000, start);
  pass(inFlight, start, 0, 26, 10);
  ASSERT_TRUE(inFlight.refused("x", Pushback::kLimit, secondsAfter(start, 300)).waitBegun);
  EXPECT_DOUBLE_EQ(inFlight.waitSeconds(), 300);
  for (int n = 0; n < 3; ++n)
    EXPECT_FALSE(inFlight.passed("f" + std::to_string(n), secondsAfter(start, 301 + n)));
  EXPECT_TRUE(inFlight.passed("f3", secondsAfter(start, 304)));
  EXPECT_EQ(inFlight.allowance(), 30u);
  EXPECT_DOUBLE_EQ(inFlight.waitSeconds(), 3600);
  EXPECT_FALSE(inFlight.passed("f4", secondsAfter(start, 305)));  // said once
  EXPECT_FALSE(inFlight.mayAsk(secondsAfter(start, 3899)));
  ASSERT_TRUE(inFlight.mayAsk(secondsAfter(start, 3900)));
  inFlight.passed("tried", secondsAfter(start, 3901));
  EXPECT_TRUE(inFlight.atFullPace());
}

// What the pacer learned is kept as a text: taken back within the hour it
// goes on as it was (the wait's rest, the hour's videos, the allowance);
// older, or no such record, it is forgotten.
TEST(Pacer, WhatItLearnedOutlivesARestartForAnHour) {
  Pacer pacer(4, 1);
  pacer.beginItem();
  const PaceTime start = PaceClock::now();
  pacer.beginDownloads(1000, start);
  EXPECT_FALSE(pacer.learned());
  pass(pacer, start, 0, 40, 10);
  ASSERT_TRUE(pacer.refused("x", Pushback::kLimit, secondsAfter(start, 400)).waitBegun);
  EXPECT_TRUE(pacer.learned());
  const std::time_t wall = 1'800'000'000;
  const std::string text = pacer.saved(secondsAfter(start, 500), wall);

  // Ten minutes later, by another clock.
  const PaceTime later = PaceClock::now() + std::chrono::hours(5);
  Pacer again(4, 1);
  ASSERT_TRUE(again.restore(text, later, wall + 600));
  EXPECT_EQ(again.allowance(), 40u);
  EXPECT_EQ(again.budget(), 38u);
  EXPECT_FALSE(again.mayAsk(secondsAfter(later, 3600 - 100 - 600 - 1)));
  EXPECT_TRUE(again.mayAsk(secondsAfter(later, 3600 - 100 - 600 + 1)));

  Pacer old(4, 1);
  EXPECT_FALSE(old.restore(text, later, wall + 3601));
  EXPECT_FALSE(old.learned());
  for (const char* damaged :
       {"", "[]", R"({"wall": "x"})", R"({"wall": 1800000000, "allowance": -1})"})
    EXPECT_FALSE(old.restore(damaged, later, wall + 10)) << damaged;
}

// As many runs as add speed: while the cores have room one is added, one a
// sample at most, and once videos come in only while the one added last
// brought more of them; cores full for three samples take one back, never
// below the machine's rule; a limit stops the adding.
TEST(Pacer, AddsRunsWhileTheCoresHaveRoomAndTheVideosGrow) {
  Pacer pacer(2, 1);
  pacer.beginItem();
  const PaceTime start = PaceClock::now();
  pacer.beginDownloads(40, start);
  EXPECT_EQ(pacer.fullRuns(), 4u);
  EXPECT_EQ(pacer.mostRuns(), 8u);
  pacer.cpuIdle(0.6, secondsAfter(start, 1));
  EXPECT_EQ(pacer.fullRuns(), 5u);
  pacer.cpuIdle(0.6, secondsAfter(start, 1.2));
  EXPECT_EQ(pacer.fullRuns(), 5u);  // half a second at least between two
  pacer.cpuIdle(0.2, secondsAfter(start, 3));
  EXPECT_EQ(pacer.fullRuns(), 5u);  // no room
  pacer.cpuIdle(0.05, secondsAfter(start, 3.5));
  pacer.cpuIdle(0.05, secondsAfter(start, 4));
  EXPECT_EQ(pacer.fullRuns(), 5u);  // full a moment: a start of yt-dlp
  // Six videos in three seconds at five runs: one more.
  pass(pacer, start, 1.5, 6, 0.5);
  pacer.cpuIdle(0.6, secondsAfter(start, 4.5));
  EXPECT_EQ(pacer.fullRuns(), 6u);
  // At six, slower: the adding ends.
  pass(pacer, start, 5, 6, 1, "w");
  pacer.cpuIdle(0.6, secondsAfter(start, 11));
  EXPECT_EQ(pacer.fullRuns(), 6u);
  pacer.cpuIdle(0.6, secondsAfter(start, 20));
  EXPECT_EQ(pacer.fullRuns(), 6u);
  // Full for a while: one back; the next item starts from what this one found.
  for (double at : {21.0, 21.5, 22.0}) pacer.cpuIdle(0.05, secondsAfter(start, at));
  EXPECT_EQ(pacer.fullRuns(), 5u);
  for (double at : {23.0, 23.5, 24.0, 24.5, 25.0, 25.5})
    pacer.cpuIdle(0.05, secondsAfter(start, at));
  EXPECT_EQ(pacer.fullRuns(), 4u);  // the machine's rule
  pacer.beginItem();
  pacer.beginDownloads(40, secondsAfter(start, 30));
  EXPECT_EQ(pacer.fullRuns(), 4u);

  // A limit stops the adding.
  Pacer limited(2, 1);
  limited.beginItem();
  limited.beginDownloads(40, start);
  EXPECT_TRUE(limited.refused("a", Pushback::kLimit, secondsAfter(start, 1)).waitBegun);
  limited.cpuIdle(0.9, secondsAfter(start, 2));
  EXPECT_EQ(limited.fullRuns(), 4u);
}
