// An item's downloads: its videos shared out among a few yt-dlp runs at once
// (a single video's among one), each run going through its share and noting
// each video it finished, and the videos settled in the item's order as the
// runs note them. The runs' error lines reach the console, and tell when
// YouTube pushes back (pushback.h): at a limit every run is ended, the
// downloads wait and try one video, then go on at a slower pace, and the
// videos the limit refused are downloaded after it; at a bot check no more
// videos are asked for.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "earlier_album.h"
#include "pushback.h"
#include "track.h"

// A video of the item whose download has settled.
struct SettledVideo {
  size_t place = 0;      // its place in the listing, from 0
  bool arrived = false;  // it brought a track
  VideoTrack track;      // that track, when it arrived
};

class VideoDownloads {
 public:
  // Starts downloading the first `count` of the listed `videos`. A video
  // listed twice (by its id, whatever the link's text) is downloaded once,
  // for its first place; one whose whole track `earlier` holds is taken from
  // there, and one whose finished download is kept from an earlier rip
  // likewise. The others are shared out by their listed lengths
  // (planDownloadRuns) among as many runs as the machine takes
  // (machineRuns), or as the pace YouTube taught allows; the runs beyond
  // the machine's cores start a little later. After a bot check earlier in
  // the program's run, one video is tried first. A run that cannot be
  // started gets its "ERROR: " line.
  VideoDownloads(const std::vector<ListedVideo>& videos, size_t count, const EarlierAlbum& earlier);
  // Waits for the runs still going.
  ~VideoDownloads();
  VideoDownloads(const VideoDownloads&) = delete;
  VideoDownloads& operator=(const VideoDownloads&) = delete;

  // False when a run could not be started.
  bool started() const { return started_; }
  // True once every video has been handed on by settled().
  bool done() const { return handedOn_ == count_; }
  // The videos settled since the last call, in the item's order: each one up
  // to the first that is still waiting. A run takes its videos one after
  // another, so a video before one it finished, or left when it ended,
  // brought nothing, unless a limit refused it: it waits for the next run.
  // A track whose own record said nothing of it takes the listing's fields.
  // A video a run finished is kept at once (keepFinishedDownload). A track
  // whose loudness is not known yet (from its tags, or kept beside it) is
  // measured on a thread of its own as it arrives, and handed on once it is:
  // with its loudness, or the reason there is none. Prints
  // the runs' error lines (to standard error, as they came), the lines of a
  // run that ended badly, of a download that could not be kept, and of
  // YouTube's pushback; starts the runs that are due.
  std::vector<SettledVideo> settled();
  // Waits a little: until the track to hand on next is measured, or the first
  // run that is still going ends, or long enough to look at the runs' notes
  // again, or at a wait's end.
  void wait();

 private:
  struct Run;
  enum class Arrival { kWaiting, kArrived, kMissing };
  enum class Mode {
    kFull,     // runs share out every video waiting
    kPaced,    // at the pace a limit taught
    kWaiting,  // until waitUntil_, after a limit
    kTrying,   // one video, after a wait or a bot check
    kStopped,  // a bot check: nothing more is asked for
  };

  void startRuns();
  void startRun(const std::vector<size_t>& places, const Pace& pace, long long delayMs);
  void settle(Run& run);
  void arrive(size_t place, VideoTrack track);
  bool measured(size_t place);
  void limitMet();
  void botCheckMet();
  void endRuns();
  bool runsGoing() const;

  std::vector<ListedVideo> videos_;
  size_t count_;
  std::vector<size_t> firstPlace_;  // the first place of the video at each place
  std::vector<bool> listedTwice_;   // the video at each place is listed more than once
  std::vector<Arrival> arrivals_;
  std::vector<VideoTrack> tracks_;
  // A track measured, and why its loudness could not be kept beside it.
  struct Measured {
    VideoTrack track;
    std::string keepProblem;
  };
  std::vector<std::future<Measured>> measuring_;  // by place: the track being measured
  std::deque<size_t> queue_;                      // the places still to download, in order
  std::vector<std::unique_ptr<Run>> runs_;
  size_t nextRun_ = 1;  // the number of the next run (its files: tmp/downloading/<n>.*)
  size_t fullRuns_;     // the runs at full pace
  Mode mode_ = Mode::kFull;
  size_t refusals_ = 0;  // the limits met in a row, the wait doubling with each
  std::chrono::steady_clock::time_point waitUntil_;
  size_t handedOn_ = 0;
  bool started_ = true;
};
