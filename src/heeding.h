// YouTube's answers as the stages heed them, on every call of yt-dlp alike:
// the call's error lines printed (to standard error, as the tool wrote them)
// and heard, each refusal told to the pacer and said in one "ERROR: " line,
// and the pacer's wait waited out before anything more is asked.
#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "pacing.h"
#include "process.h"
#include "pushback.h"
#include "tool_errors.h"

// Prints `lines` as the tool wrote them; YouTube's answers among them, in order.
std::vector<YouTubeAnswer> hearLines(const std::vector<std::string>& lines);

// The weightiest of `answers`: a bot check before a limit; kNone for none.
// A warning counts only when `warningsCount`: when the call did not bring
// what it was for (yt-dlp went on after it, and gave up in the end).
Pushback weightiest(const std::vector<YouTubeAnswer>& answers, bool warningsCount);

// Tells the pacer that YouTube refused `video` (see Pacer::refused) with
// `answer`, and prints the line of what that means: a wait begun, or the
// asking stopped by a bot check. A video given up is the caller's to say.
Refusal heedRefusal(Pacer& pacer, const std::string& video, Pushback answer);

// Tells the pacer that YouTube let `video` through (see Pacer::passed; empty
// for a call of no one video), and prints the line of the wait when that
// made it the hour of an allowance.
void heedPass(Pacer& pacer, const std::string& video);

// The probe a pacer asks for: the record of the video it names
// (Pacer::probeVideo) dumped again, on a thread of its own (its record into
// tmp/probe.json, its standard error into tmp/probe.err, both removed with
// it), to tell whether YouTube answers the session. Destroying it ends it.
class Probe {
 public:
  explicit Probe(const std::string& video);
  ~Probe();
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // True once the dump has ended.
  bool done() const;
  // Waits for its end, prints its lines, and tells the pacer what YouTube
  // answered (Pacer::probed), printing the line of what that means.
  Refusal heed(Pacer& pacer);

 private:
  std::atomic<bool> stop_{false};
  std::unique_ptr<ToolErrors> errors_;
  std::future<ProcessResult> dump_;
};

// Waits until the pacer lets the asking go on and the hour's allowance has
// room for one video (looked at a few times a second; a wait is an hour at
// most); false, at once, once a bot check stopped it.
bool waitToAsk(Pacer& pacer);

// Keeps what the pacer learned of YouTube in the workspace
// (tmp/pacing.json), so that a start within the hour goes on at the pace the
// session taught; removes it when nothing was learned.
void keepWhatWasLearned(const Pacer& pacer);
// Takes back what an earlier run kept there, when it is no older than an hour.
void takeWhatWasLearned(Pacer& pacer);
