#include "chapter_downloads.h"

#include <chrono>
#include <thread>

#include "finished_downloads.h"
#include "platform.h"
#include "utils.h"
#include "workers.h"
#include "workspace.h"

namespace fs = std::filesystem;

ChapterDownloads::ChapterDownloads(const ListedVideo& video,
                                   const std::vector<ListedVideo>& listing,
                                   const std::vector<ChapterTrack>& tracks,
                                   const std::vector<size_t>& places, const std::string& year,
                                   Pacer& pacer)
    : listing_(listing), tracks_(tracks), places_(places), year_(year) {
  if (places_.empty()) {
    done_ = true;
    return;
  }
  // A stopped rip kept the video's audio: it is cut without a download.
  if (const Result<fs::path> kept = keptSource(video.link)) {
    startCut(*kept);
    return;
  }
  source_ = std::make_unique<VideoDownloads>(std::vector<ListedVideo>{video},
                                             std::vector<size_t>{0}, pacer, YtdlpCall::kSource);
}

ChapterDownloads::~ChapterDownloads() {
  stop_ = true;
  source_.reset();
  if (cut_.valid()) cut_.wait();
}

void ChapterDownloads::startCut(const fs::path& audio) {
  std::vector<TrackSpan> spans;
  for (const ChapterTrack& track : tracks_) spans.push_back({track.start, track.end});
  ProcessLimits limits;
  limits.stop = &stop_;
  const fs::path folder = pathFromUtf8(std::string(kDownloadingFolder) + "/cut");
  cut_ = runBeside(
      [audio, spans, folder, limits] { return cutChapters(audio, spans, folder, limits); });
}

std::vector<DownloadEvent> ChapterDownloads::tracksCut() {
  const Result<std::vector<fs::path>> cut = cut_.get();
  std::vector<DownloadEvent> events;
  for (size_t place : places_) {
    DownloadEvent event;
    event.place = place;
    if (!cut || place >= cut->size()) {
      event.why =
          cut ? "the cut made no track of it" : "the video could not be cut: " + cut.problem();
    } else {
      const ChapterTrack& track = tracks_[place];
      event.arrived = true;
      event.track =
          videoTrack(listing_[place].link, (*cut)[place], {track.title, track.artist, year_}, true);
      event.track.start = listing_[place].start;
    }
    events.push_back(event);
  }
  return events;
}

std::vector<DownloadEvent> ChapterDownloads::poll() {
  if (done_) return {};
  if (source_) {
    for (const DownloadEvent& event : source_->poll()) {
      if (event.arrived) {
        startCut(event.track.file);
        continue;
      }
      // No audio: no track of it.
      done_ = true;
      std::vector<DownloadEvent> missing;
      for (size_t place : places_) {
        DownloadEvent each = event;
        each.place = place;
        missing.push_back(each);
      }
      source_.reset();
      return missing;
    }
    if (cut_.valid()) source_.reset();
  }
  if (!cut_.valid() || cut_.wait_for(std::chrono::seconds(0)) == std::future_status::timeout)
    return {};
  done_ = true;
  return tracksCut();
}

void ChapterDownloads::wait() {
  if (source_) {
    source_->wait();
  } else if (cut_.valid()) {
    cut_.wait_for(std::chrono::milliseconds(50));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
