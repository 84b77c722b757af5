// YouTube's pushback, as yt-dlp's error lines tell it, and the pace the
// downloads keep with YouTube for the rest of the program's run. YouTube
// limits a session after a few hundred videos an hour (for up to an hour), and
// every video asked for while it does makes the limit last longer; a bot check
// is lifted by signing in, not by waiting.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class Pushback {
  kNone,      // nothing of YouTube's: a video that is gone, a network drop
  kLimit,     // the session is rate-limited, or a page was answered 429
  kBotCheck,  // YouTube asks to sign in to confirm this is no bot, or for a captcha
};

// What one of yt-dlp's error lines says of YouTube's answer.
Pushback pushbackOf(const std::string& line);

// How many yt-dlp runs download at once on a machine of `cores` cores (0 when
// unknown), for `videos` videos: two a core (a run waits on the network most
// of the time, and converts on a core the rest), but four at least, sixteen
// at most (YouTube counts them all), and no more than leave each run two
// videos (every start of yt-dlp costs seconds), nor more than there are videos.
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

// What the downloads have learned of YouTube in this run of the program, kept
// from one link to the next. Only the main thread uses it.
struct YouTubeTerms {
  bool limited = false;     // a limit was met: the downloads go at `pace`
  Pace pace;                // the pace since the limit
  size_t pacedVideos = 0;   // the videos downloaded at this pace since it was set
  bool botChecked = false;  // YouTube asked to sign in: the next link tries one video first
};
YouTubeTerms& youTubeTerms();

// The pace after a limit met at `before` (the full pace when `limited` was
// false): one run, with the pauses of yt-dlp's "-t sleep", longer each time.
Pace paceAfterLimit(bool limited, const Pace& before);

// The pace eased one step after enough videos passed at `pace`: a run more,
// pauses half as long; back to full (`fullRuns`, no pauses) in a few steps.
Pace easedPace(const Pace& pace, size_t fullRuns);

// After how many videos at a pace it is eased a step.
constexpr size_t kVideosBeforeEasing = 10;

// How long the downloads wait after the `refusals`-th refusal in a row (from
// 1): five minutes, doubling, an hour at most; scaled by timeScale().
double limitWaitSeconds(size_t refusals);

// The factor every wait of the program is scaled by: PELLORIN_TIME_SCALE (a
// number above 0; 0.1 makes a minute 6 s), 1 when it is not set. For the
// tests and the benchmark only.
double timeScale();

// `seconds` as a line says it: "5 minutes", "1 minute", "30 seconds".
std::string shownDuration(double seconds);
