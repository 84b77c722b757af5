// Each of an item's videos as its track arrives, handed on in the item's
// order: a whole track an earlier rip of the album holds, or a download kept
// from an earlier rip, at once; the others as their downloads finish or are
// given up. A track whose loudness is not known yet is measured on the rip's
// pool as it arrives, and handed on once it is.
#pragma once

#include <chrono>
#include <cstddef>
#include <future>
#include <string>
#include <vector>

#include "earlier_album.h"
#include "track.h"
#include "workers.h"

// A video of the item whose track has settled.
struct SettledVideo {
  size_t place = 0;       // its place in the listing, from 0
  bool arrived = false;   // it brought a track
  VideoTrack track;       // that track, when it arrived
  std::string why;        // why it brought none, when that is known (empty: it brought nothing)
  bool notAsked = false;  // it was never asked for: a bot check stopped the asking first
};

class TrackArrivals {
 public:
  // The first `count` of the listed `videos`. A track listed twice (by its
  // trackKey, whatever the link's text) is one track, in both places; one
  // whose whole track `earlier` holds is taken from there, and, `takeKept`,
  // one whose finished download is kept from an earlier rip likewise
  // (takeFinishedDownload; the tracks of a video's chapters come from one
  // download of the video instead).
  TrackArrivals(const std::vector<ListedVideo>& videos, size_t count, const EarlierAlbum& earlier,
                WorkerPool& pool, bool takeKept = true);
  // Waits for the tracks still being measured.
  ~TrackArrivals();
  TrackArrivals(const TrackArrivals&) = delete;
  TrackArrivals& operator=(const TrackArrivals&) = delete;

  // The places whose videos are to be downloaded: the first place of each
  // video that arrived from nowhere else, in the item's order.
  const std::vector<size_t>& toDownload() const { return toDownload_; }
  // The video at `place` (one of toDownload()) brought `track`, or nothing (`why`, if known).
  void arrive(size_t place, VideoTrack track);
  void missing(size_t place, const std::string& why, bool notAsked = false);

  // The videos settled since the last call, in the item's order: each one up
  // to the first that is still waiting, or being measured. A track whose own
  // record said nothing of it takes the listing's fields. A measured track
  // whose loudness could not be kept beside its download gets an "ERROR: "
  // line.
  std::vector<SettledVideo> settled();
  // True once every video has been handed on by settled().
  bool done() const { return handedOn_ == count_; }
  // Waits up to `most` for the track to hand on next, when it is being
  // measured; false at once when it is not.
  bool waitForNext(std::chrono::milliseconds most);

 private:
  enum class Arrival { kWaiting, kArrived, kMissing };
  // A track measured, and why its loudness could not be kept beside it.
  struct Measured {
    VideoTrack track;
    std::string keepProblem;
  };

  bool measured(size_t place);

  std::vector<ListedVideo> videos_;
  size_t count_;
  WorkerPool& pool_;
  std::vector<size_t> firstPlace_;  // the first place of the video at each place
  std::vector<bool> listedTwice_;   // the video at each place is listed more than once
  std::vector<Arrival> arrivals_;
  std::vector<VideoTrack> tracks_;
  std::vector<std::string> why_;
  std::vector<bool> notAsked_;
  std::vector<std::future<Measured>> measuring_;  // by place: the track being measured
  std::vector<size_t> toDownload_;
  size_t handedOn_ = 0;
};
