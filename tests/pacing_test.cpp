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
    pacer.beginDownloads(20);
    const PaceTime start = PaceClock::now();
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
