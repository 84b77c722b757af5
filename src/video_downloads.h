// An item's downloads: its videos shared out among a few yt-dlp runs at once
// (a single video's among one), each run going through its share and noting
// each video it finished, and the videos settled in the item's order as the
// runs note them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "earlier_album.h"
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
  // likewise. The others are shared out among at most four yt-dlp runs by
  // their listed lengths (planDownloadRuns); the runs beyond the machine's
  // cores start a little later. A run that cannot be started gets its
  // "ERROR: " line.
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
  // to the first that is still waiting for its run. A run takes its videos
  // one after another, so a video before one it finished, or left when it
  // ended, brought nothing. A track whose own record said nothing of it
  // takes the listing's fields. A video a run finished is kept at once
  // (keepFinishedDownload). Prints the lines of a run that ended badly and of
  // a download that could not be kept.
  std::vector<SettledVideo> settled();
  // Waits a little for the runs: until the first that is still going ends,
  // or long enough to look at their notes again.
  void wait();

 private:
  struct Run;
  enum class Arrival { kWaiting, kArrived, kMissing };

  void settle(Run& run);
  void arrive(size_t place, VideoTrack track);

  std::vector<ListedVideo> videos_;
  size_t count_;
  std::vector<size_t> firstPlace_;  // the first place of the video at each place
  std::vector<bool> listedTwice_;   // the video at each place is listed more than once
  std::vector<Arrival> arrivals_;
  std::vector<VideoTrack> tracks_;
  std::vector<Run> runs_;
  size_t handedOn_ = 0;
  bool started_ = true;
};
