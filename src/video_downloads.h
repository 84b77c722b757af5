// An item's downloads: the videos to download shared out among a few yt-dlp
// runs at once (a single video's among one), each run going through its share
// and noting each video it finished. The runs' error lines reach the console
// and are heard (heeding.h); what YouTube answers goes to the pacer, which
// says how many runs go, at what pace, and when to wait: at a limit every run
// is ended and the videos it refused wait for a run after the wait; a video
// refused again is told from the session by a probe (heeding.h), and one
// YouTube refuses on its own is tried in its turn and given up after a few
// tries; at a bot check no more videos are asked for.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "heeding.h"
#include "pacing.h"
#include "tools.h"
#include "track.h"

// What became of a video the downloads were given.
struct DownloadEvent {
  size_t place = 0;       // its place in the listing, from 0
  bool arrived = false;   // its download finished, and is kept (keepFinishedDownload)
  VideoTrack track;       // the track it brought, when it arrived
  std::string why;        // why it brought none, when that is known
  bool notAsked = false;  // it was never asked for: a bot check stopped the asking first
};

// An item's downloads as the rip sees them: what became of its videos since
// the last look, and a short wait.
class ItemDownloads {
 public:
  virtual ~ItemDownloads() = default;
  // False when a run could not be started.
  virtual bool started() const = 0;
  virtual std::vector<DownloadEvent> poll() = 0;
  virtual void wait() = 0;
};

class VideoDownloads : public ItemDownloads {
 public:
  // Starts downloading the listed `videos` at `places` (in the item's
  // order), shared out by their listed lengths (planDownloadRuns) among as
  // many runs as the pacer allows; at full pace the runs beyond the machine's
  // cores start a little later (downloadRunDelays). A run that cannot be
  // started gets its "ERROR: " line.
  // Each run's call of yt-dlp is `call`: the videos' MP3s (kDownload), or
  // their audio as YouTube serves it (kSource).
  VideoDownloads(const std::vector<ListedVideo>& videos, const std::vector<size_t>& places,
                 Pacer& pacer, YtdlpCall call = YtdlpCall::kDownload);
  // Ends the runs still going and waits for them.
  ~VideoDownloads() override;
  VideoDownloads(const VideoDownloads&) = delete;
  VideoDownloads& operator=(const VideoDownloads&) = delete;

  bool started() const override { return started_; }
  // What became of videos since the last call: those finished, as their runs
  // noted them, and those that brought nothing. A run takes its videos one
  // after another, so a video before one it finished, or left when it ended,
  // brought nothing, unless YouTube refused it and it is not given up: it
  // waits for a later run. Prints the runs' error lines (to standard error,
  // as they came), the lines of a run that ended badly, of a download that
  // could not be kept, and of YouTube's pushback; starts the runs that are due.
  std::vector<DownloadEvent> poll() override;
  // Waits a little: until the first run that is still going ends, or long
  // enough to look at the runs' notes again, or at a wait's end.
  void wait() override;

 private:
  struct Run;

  void startRuns();
  void startRun(const std::vector<size_t>& places, const Pace& pace, long long delayMs);
  void settle(Run& run, std::vector<DownloadEvent>& events);
  void heed(Run& run, Pushback answer, const std::string& id, std::vector<DownloadEvent>& events);
  void heedMeaning(const Refusal& refusal, std::vector<DownloadEvent>& events);
  void passOver(Run& run, size_t place, std::vector<DownloadEvent>& events);
  std::vector<size_t> takeInOrder(size_t count);
  size_t inFlight() const;
  void sampleCores();
  void endRuns();
  size_t runsGoing() const;

  std::vector<ListedVideo> videos_;
  Pacer& pacer_;
  YtdlpCall call_;
  std::vector<size_t> queue_;         // the places still to download, in the item's order
  std::vector<bool> refused_;         // by place: YouTube refused it in its last run
  std::vector<std::string> givenUp_;  // by place: why it is given up; empty while it is not
  std::vector<std::unique_ptr<Run>> runs_;
  std::unique_ptr<Probe> probe_;  // while the pacer probes
  size_t chunk_ = 1;    // the most videos a run takes at full pace, when not all fit the runs due
  PaceTime sampledAt_;  // when the cores' times were last read, and what they were
  unsigned long long sampledIdle_ = 0, sampledTotal_ = 0;
  size_t nextRun_ = 1;  // the number of the next run (its files: tmp/downloading/<n>.*)
  bool started_ = true;
};
