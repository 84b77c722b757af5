#include "arrivals.h"

#include <unordered_map>

#include "finished_downloads.h"
#include "links.h"
#include "loudness.h"
#include "mpeg_audio.h"
#include "utils.h"

namespace {}  // namespace

TrackArrivals::TrackArrivals(const std::vector<ListedVideo>& videos, size_t count,
                             const EarlierAlbum& earlier, WorkerPool& pool, bool takeKept)
    : videos_(videos),
      count_(count),
      pool_(pool),
      firstPlace_(count),
      listedTwice_(count, false),
      arrivals_(count, Arrival::kWaiting),
      tracks_(count),
      why_(count),
      notAsked_(count, false),
      measuring_(count) {
  std::unordered_map<std::string, size_t> firstPlaces;
  for (size_t place = 0; place < count; ++place) {
    const std::string& link = videos[place].link;
    auto first = firstPlaces.emplace(trackKey(link, videos[place].start), place);
    firstPlace_[place] = first.first->second;
    if (!first.second) {
      listedTwice_[place] = listedTwice_[firstPlace_[place]] = true;
      continue;
    }
    VideoTrack kept;
    if (const EarlierTrack* track = reusableTrack(earlier, videos[place])) {
      arrive(place, earlierVideoTrack(*track, videos[place]));
    } else if (takeKept && takeFinishedDownload(link, kept)) {
      // What is kept beside it counts only when it holds together; else it is measured again.
      if (!loudnessHolds(kept.loudness, audioSeconds(kept.file))) kept.loudness = Loudness();
      arrive(place, kept);
    } else {
      toDownload_.push_back(place);
    }
  }
}

TrackArrivals::~TrackArrivals() {
  for (std::future<Measured>& measuring : measuring_)
    if (measuring.valid()) measuring.wait();
}

void TrackArrivals::arrive(size_t place, VideoTrack track) {
  describeFromListing(track, videos_[place]);
  arrivals_[place] = Arrival::kArrived;
  tracks_[place] = track;
  if (track.loudness.measured) return;
  // Measured beside the downloads, and kept beside the download there too:
  // the rip's tail waits for neither in turn. Before the tagged copies
  // waiting to be written: a track is handed on to tagging once measured.
  measuring_[place] = pool_.add(
      [track]() mutable {
        track.loudness = measureLoudness(track.file, track.loudnessProblem);
        // A loudness that cannot be kept costs a later rip a measurement: said, not fatal.
        return Measured{track, keepMeasuredLoudness(track).problem()};
      },
      true);
}

void TrackArrivals::missing(size_t place, const std::string& why, bool notAsked) {
  arrivals_[place] = Arrival::kMissing;
  why_[place] = why;
  notAsked_[place] = notAsked;
}

bool TrackArrivals::measured(size_t place) {
  std::future<Measured>& measuring = measuring_[place];
  if (!measuring.valid()) return true;
  if (measuring.wait_for(std::chrono::seconds(0)) == std::future_status::timeout) return false;
  Measured measured = measuring.get();
  tracks_[place] = measured.track;
  if (!measured.keepProblem.empty()) printError("%s", measured.keepProblem.c_str());
  return true;
}

std::vector<SettledVideo> TrackArrivals::settled() {
  std::vector<SettledVideo> settled;
  for (; handedOn_ < count_; ++handedOn_) {
    const size_t place = handedOn_;
    // A video listed before has been handed on already: this place gets what it got.
    const size_t first = firstPlace_[place];
    if (arrivals_[first] == Arrival::kWaiting || !measured(first)) break;
    VideoTrack track = tracks_[first];
    // Each place's track is tagged from the one file: none may take it away.
    if (listedTwice_[place]) track.ownFile = false;
    settled.push_back(
        {place, arrivals_[first] == Arrival::kArrived, track, why_[first], notAsked_[first]});
  }
  return settled;
}

bool TrackArrivals::waitForNext(std::chrono::milliseconds most) {
  if (handedOn_ == count_) return false;
  const std::future<Measured>& next = measuring_[firstPlace_[handedOn_]];
  if (!next.valid()) return false;
  next.wait_for(most);
  return true;
}
