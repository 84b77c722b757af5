#include "video_downloads.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <unordered_map>

#include "downloads.h"
#include "finished_downloads.h"
#include "links.h"
#include "platform.h"
#include "process.h"
#include "utils.h"
#include "workspace.h"

namespace {

// At most this many yt-dlp runs at once: each start of yt-dlp costs seconds, and a few runs
// fill the network and the cores.
const size_t kDownloadRuns = 4;

// What tells two listed videos apart: the id a link names, else its text.
std::string videoKey(const std::string& link) {
  const std::string id = watchVideoId(link);
  return id.empty() ? link : id;
}

}  // namespace

// One yt-dlp run of the downloads.
struct VideoDownloads::Run {
  size_t number = 0;           // its files are tmp/downloading/<number>.*
  std::vector<size_t> places;  // the places of its videos in the playlist, in order
  std::future<ProcessResult> process;
  std::unique_ptr<DownloadNotes> notes;
  size_t next = 0;  // places[next] is its first video not settled yet
  bool ended = false;
};

VideoDownloads::VideoDownloads(const std::vector<ListedVideo>& videos, size_t count,
                               const EarlierAlbum& earlier)
    : videos_(videos),
      count_(count),
      firstPlace_(count),
      listedTwice_(count, false),
      arrivals_(count, Arrival::kWaiting),
      tracks_(count) {
  std::unordered_map<std::string, size_t> firstPlaces;
  std::vector<size_t> toDownload;
  std::vector<double> lengths;
  for (size_t place = 0; place < count; ++place) {
    const std::string& link = videos[place].link;
    auto first = firstPlaces.emplace(videoKey(link), place);
    firstPlace_[place] = first.first->second;
    if (!first.second) {
      listedTwice_[place] = listedTwice_[firstPlace_[place]] = true;
      continue;
    }
    VideoTrack kept;
    if (const EarlierTrack* track = reusableTrack(earlier, link)) {
      arrive(place, earlierVideoTrack(*track, videos[place]));
      continue;
    }
    if (takeFinishedDownload(link, kept)) {
      arrive(place, kept);
      continue;
    }
    toDownload.push_back(place);
    lengths.push_back(videos[place].duration);
  }

  const std::vector<std::vector<size_t>> plan = planDownloadRuns(lengths, kDownloadRuns);
  const std::vector<long long> delays =
      downloadRunDelays(plan.size(), std::thread::hardware_concurrency(), lengths);
  runs_.resize(plan.size());
  for (size_t r = 0; r < plan.size(); ++r) {
    Run& run = runs_[r];
    run.number = r + 1;
    std::vector<std::string> runLinks;
    for (size_t video : plan[r]) {
      run.places.push_back(toDownload[video]);
      runLinks.push_back(videos[toDownload[video]].link);
    }
    run.notes = std::make_unique<DownloadNotes>(run.number);
    if (!run.notes->problem().empty()) {
      // Nothing would tell which of its videos the run finished.
      printError("%s", run.notes->problem().c_str());
      run.ended = true;
      continue;
    }
    try {
      const long long delayMs = delays[r];
      run.process = std::async(std::launch::async, [runLinks, number = run.number, delayMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        return downloadVideos(number, runLinks);
      });
    } catch (const std::exception& error) {
      printError("Couldn't start a download worker for %s: %s", runLinks.front().c_str(),
                 error.what());
      started_ = false;
      run.ended = true;
    }
  }
}

VideoDownloads::~VideoDownloads() = default;

void VideoDownloads::arrive(size_t place, VideoTrack track) {
  if (!track.described) {
    const std::string year = track.fields.year;
    track.fields = listedFields(videos_[place]);
    track.fields.year = year;
    track.described = true;
  }
  arrivals_[place] = Arrival::kArrived;
  tracks_[place] = track;
}

void VideoDownloads::settle(Run& run) {
  // Its end is seen before its notes are read, so that none written before it
  // is missed.
  if (!run.ended && run.process.valid() &&
      run.process.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    const ProcessResult result = run.process.get();
    if (!result.failure.empty()) printError("%s", result.failure.c_str());
    run.ended = true;
  }
  if (run.notes->problem().empty()) {
    for (const FinishedVideo& video : run.notes->newlyFinished()) {
      size_t at = run.next;
      while (at < run.places.size() && videos_[run.places[at]].link != video.link) ++at;
      if (at == run.places.size()) continue;
      for (; run.next < at; ++run.next) arrivals_[run.places[run.next]] = Arrival::kMissing;
      const size_t place = run.places[at];
      run.next = at + 1;
      if (!isCompleteTrack(video.file)) {
        arrivals_[place] = Arrival::kMissing;
        continue;
      }
      arrive(place, {videos_[place].link, video.file, video.fields, video.described});
      // Kept at once: a rip stopped from here on need not download it again.
      std::string problem;
      if (!keepFinishedDownload(tracks_[place], problem))
        printError("The finished download of %s could not be kept for a later rip: %s",
                   videos_[place].link.c_str(), problem.c_str());
    }
  }
  if (run.ended)
    for (; run.next < run.places.size(); ++run.next)
      arrivals_[run.places[run.next]] = Arrival::kMissing;
}

std::vector<SettledVideo> VideoDownloads::settled() {
  for (Run& run : runs_) settle(run);
  std::vector<SettledVideo> settled;
  for (; handedOn_ < count_; ++handedOn_) {
    const size_t place = handedOn_;
    // A video listed before has been handed on already: this place gets what it got.
    const size_t first = firstPlace_[place];
    if (first != place) {
      arrivals_[place] = arrivals_[first];
      tracks_[place] = tracks_[first];
    }
    if (arrivals_[place] == Arrival::kWaiting) break;
    // Each place's track is tagged from the one file: none may take it away.
    if (listedTwice_[place]) tracks_[place].ownFile = false;
    settled.push_back({place, arrivals_[place] == Arrival::kArrived, tracks_[place]});
  }
  return settled;
}

void VideoDownloads::wait() {
  for (Run& run : runs_) {
    if (run.ended || !run.process.valid()) continue;
    run.process.wait_for(std::chrono::milliseconds(50));
    return;
  }
}
