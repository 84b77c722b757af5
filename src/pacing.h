// The pace the program keeps with YouTube, learned from its answers over the
// program's run and kept from one link to the next: one value that events go
// into (a video or a call refused, a video in) and decisions come out of
// (whether to ask for anything now or wait until when, how many yt-dlp runs go
// at once, their pauses, how many videos a run takes, which videos go first,
// which are given up). `main` owns the pacer of the program's run and hands it
// to each item. It is given the time of each event and decision, so that it
// can be driven by any clock; it prints nothing and is used by one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "pushback.h"

using PaceClock = std::chrono::steady_clock;
using PaceTime = PaceClock::time_point;

// How many yt-dlp runs download at once on a machine of `cores` cores (0 when
// unknown), for `videos` videos: two a core (a run waits on the network most
// of the time, and converts on a core the rest), but four at least, sixteen
// at most (YouTube counts them all); beyond four, no more than leave each run
// two videos (every start of yt-dlp costs seconds); never more than there are
// videos.
size_t machineRuns(size_t cores, size_t videos);

// How fast videos are asked for: how many runs at once, the pause between a
// run's videos (0: none) and at most how many videos a run takes (0: all it
// is given), so that a pace that changes reaches the next runs.
struct Pace {
  size_t runs = 0;
  double pauseSeconds = 0;
  size_t videosPerRun = 0;
};

// The options that give yt-dlp a pace's pauses, as its "-t sleep" does
// (--sleep-requests 0.75, --sleep-interval S, --max-sleep-interval 2S); none
// for a pace without.
std::vector<std::string> pauseOptions(const Pace& pace);

// The pace after a limit met at `before` (the full pace when `limited` was
// false): one run, with the pauses of yt-dlp's "-t sleep", longer each time.
Pace paceAfterLimit(bool limited, const Pace& before);

// The pace eased one step after enough videos passed at `pace`: a run more,
// pauses half as long; back to full (`fullRuns`, no pauses) in a few steps.
Pace easedPace(const Pace& pace, size_t fullRuns);

// After how many videos at a pace it is eased a step.
constexpr size_t kVideosBeforeEasing = 10;

// How long the asking waits after the `refusals`-th limit in a row (from 1):
// five minutes, doubling, an hour at most; scaled by timeScale().
double limitWaitSeconds(size_t refusals);

// A video YouTube refuses on its own, while it answers for others, is given
// up after this many tries; one that it refuses with the session, after this
// many: no video holds a rip for ever.
constexpr size_t kTriesAlone = 3;
constexpr size_t kMostTries = 6;

// A limit met after this many videos in the hour before it is the session's
// hourly allowance: the session is locked out for up to an hour (asking while
// it is only makes it last longer), and the pace is kept just under it.
constexpr size_t kAllowanceSeen = 30;
// How far under the allowance the pace stays, and by how much of it the pace
// is raised for each hour without a limit, so that a session allowed more
// (signed in) is not held to what a guest's was.
constexpr double kAllowanceShare = 0.95;
constexpr double kRaiseAnHour = 0.005;

// The most runs a machine of `cores` cores (0 when unknown) runs for
// `videos` videos: four a core, sixteen at most, never fewer than the
// machine's rule gives, nor more than there are videos.
size_t mostRuns(size_t cores, size_t videos);

// The factor every wait of the program is scaled by: PELLORIN_TIME_SCALE (a
// number above 0; 0.1 makes a minute 6 s), 1 when it is not set. For the
// tests and the benchmark only.
double timeScale();

// `seconds` as a line says it: "5 minutes", "1 minute", "30 seconds".
std::string shownDuration(double seconds);

// What one refusal means to the pacer. None of them: a refusal of what was
// asked before a limit was met (or a bot check) stopped the asking, or of a
// video YouTube is known to refuse alone; the video waits its turn.
struct Refusal {
  bool botCheck = false;   // YouTube asks to sign in: nothing more is asked for from now
  bool waitBegun = false;  // the session is limited: nothing is asked for until waitsUntil()
  bool probe = false;      // the runs end, and one other video is tried at once (probing())
  bool givenUp = false;    // the video (or call) was refused too often: it is left out
};

class Pacer {
 public:
  // For a machine of `cores` usable cores, each wait scaled by `scale`.
  explicit Pacer(size_t cores, double scale = timeScale());

  // An item's rip begins: the pace the earlier items taught goes on, and
  // after a bot check one video is tried first. What was learned of single
  // videos is forgotten.
  void beginItem();
  // Its downloads begin, `videos` of them to download: as many runs as the
  // machine's rule gives (machineRuns), or as the item before found to add
  // speed.
  void beginDownloads(size_t videos, PaceTime now);

  // YouTube refused `video` (its id, or the key of one call, as a
  // playlist's listing's link; empty for a page of no one video) with
  // `answer` (a limit or a bot check). A limit is the session's, and a wait
  // begins; but a video refused again, after the wait, may be refused on its
  // own: when another video passed before, the runs end and that video's
  // page is asked for again at once (probeVideo()), which tells the two
  // apart (probed()). A video YouTube refused alone before is refused alone
  // again: no wait.
  Refusal refused(const std::string& video, Pushback answer, PaceTime now);
  // What YouTube answered to the probe: nothing of its own (the session is
  // answered: the video was refused alone), or a limit or a bot check, which
  // are the session's.
  Refusal probed(Pushback answer, PaceTime now);
  // YouTube let `video` through: its download finished. Empty for another
  // call that it answered (a dump, a listing), which lifts a wait's try but
  // not a bot check's, and tells nothing of single videos. True when the
  // wait under way grew to the hour: the downloads in flight when a limit was
  // met, passing after it, show it was the session's allowance.
  bool passed(const std::string& video, PaceTime now);

  // Whether anything may be asked of YouTube now: false while a wait lasts,
  // and after a bot check until the next item.
  bool mayAsk(PaceTime now);
  // A bot check stopped the asking.
  bool stopped() const { return mode_ == Mode::kStopped; }
  // Until when the asking waits; only while it does.
  PaceTime waitsUntil() const { return waitUntil_; }
  // The wait that the last limit began, in seconds, and how many limits in a
  // row there have been (from 1), for the line that says so.
  double waitSeconds() const { return waitSeconds_; }
  size_t limitsInRow() const { return limitsInRow_; }
  // How many times `video` was refused so far.
  size_t tries(const std::string& video) const;

  // One video is tried, and no other asked for until it is in (after a wait,
  // or a bot check at an earlier item).
  bool tryingOne() const { return mode_ == Mode::kTrying; }
  // Nothing is asked for but the probe, until probed() says what it came to.
  bool probing() const { return mode_ == Mode::kProbing; }
  // The last video YouTube let through in the program's run (its id, or its
  // link when it has none): what a probe asks for; empty when none did.
  const std::string& probeVideo() const { return lastPassed_; }
  // At full pace, fullRuns() runs go at once, up to mostRuns(), as many as
  // add speed (cpuIdle() and passed() tell).
  bool atFullPace() const { return mode_ == Mode::kFull; }
  size_t fullRuns() const { return fullRuns_; }
  size_t mostRuns() const { return mostRuns_; }
  // How idle the cores the program may use were since the last call (from 0
  // to 1), a sample every half second or so, at `now`: while they have room
  // and the videos in grow, a run is added, one a sample at most; when they
  // stay full for three samples, one is taken back, never below the
  // machine's rule.
  void cpuIdle(double idle, PaceTime now);

  // How many more videos may be given to runs now, besides `inFlight` given
  // to runs that are going: the allowance's budget for the hour less what
  // was asked in it; as many as there are when no allowance is known.
  size_t room(PaceTime now, size_t inFlight);
  // When the room next grows: the oldest video asked in the hour leaves it.
  PaceTime roomGrowsAt() const;
  // The allowance learned (videos an hour) and the pace kept under it; 0 for none.
  size_t allowance() const { return allowance_; }
  size_t budget() const { return budget_; }

  // What the pacer learned, as a text to keep in the workspace (`now` the
  // pacer's time, `wallNow` the same moment as the wall clock), and taken
  // back from such a text at a later start: what is no older than an hour
  // counts, the rest is forgotten. False, with nothing changed, for a text
  // that is no such record.
  std::string saved(PaceTime now, std::time_t wallNow) const;
  bool restore(const std::string& text, PaceTime now, std::time_t wallNow);
  // True when the pacer learned anything of YouTube worth keeping: an
  // allowance, a limit's pace or wait, a bot check.
  bool learned() const;
  // The pace runs go at now: at full pace none of its limits.
  Pace pace() const;
  // The order in which the `waiting` videos (their ids, in the item's order)
  // are asked for: those refused fewest times first, each in its turn.
  std::vector<size_t> order(const std::vector<std::string>& waiting) const;

 private:
  enum class Mode {
    kFull,     // runs share out every video waiting
    kPaced,    // at the pace a limit taught
    kProbing,  // a page YouTube gave before, asked for again: the session's refusal, or the
               // video's?
    kWaiting,  // until waitUntil_, after a limit
    kTrying,   // one video, after a wait or a bot check
    kStopped,  // a bot check: nothing more is asked for
  };
  // A limit of the session at `now`: a wait begins.
  void limitMet(PaceTime now, Refusal& refusal);
  // The limit met at `limitAt` is the session's allowance for the hour,
  // `allowed` videos: the wait lasts the hour it is locked out.
  void learnAllowance(size_t allowed, PaceTime limitAt);
  // A page of YouTube's was asked at `now`; those older than an hour go.
  void noteAsked(PaceTime now);
  void forgetOld(PaceTime now);
  PaceClock::duration hour() const;

  // What was learned of one video (or call) refused.
  struct Refused {
    size_t tries = 0;
    bool alone = false;  // YouTube refused it while it answered for another
  };

  size_t cores_;
  double scale_;
  Mode mode_ = Mode::kFull;
  size_t fullRuns_ = 4;
  size_t mostRuns_ = 4;
  size_t learnedRuns_ = 0;  // what an earlier item found to add speed; 0: the machine's rule
  size_t floorRuns_ = 4;    // the machine's rule: never fewer at full pace
  size_t fullSamples_ = 0;  // the samples in a row that found the cores full
  // The runs added while the cores had room, and what each count brought.
  PaceTime lastChange_;
  size_t passedSinceChange_ = 0;
  double rateBeforeChange_ = 0;  // videos a second at the count before the last addition
  bool growing_ = true;          // adding runs still adds speed
  std::deque<PaceTime> asked_;   // the videos asked for in the last hour
  size_t allowance_ = 0;
  size_t budget_ = 0;
  PaceTime raiseAt_;
  bool limited_ = false;    // a limit was met: the runs go at `pace_`
  Pace pace_;               // the pace since the limit
  size_t pacedVideos_ = 0;  // the videos in at this pace since it was set
  bool botChecked_ = false;
  size_t limitsInRow_ = 0;
  PaceTime limitAt_;  // when the last limit was met
  // What the pace was before a limit that taught one, for when the videos in
  // flight show the limit was an allowance after all.
  Pace paceBeforeLimit_;
  bool limitedBeforeLimit_ = false;
  size_t pacedBeforeLimit_ = 0;
  double waitSeconds_ = 0;
  PaceTime waitUntil_;
  std::map<std::string, Refused> refused_;
  std::string suspect_;             // while probing: the video refused
  Mode beforeProbe_ = Mode::kFull;  // while probing: the pace to go back to
  std::string lastPassed_;
};
