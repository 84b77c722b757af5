#include "video_downloads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "downloads.h"
#include "finished_downloads.h"
#include "id3.h"
#include "links.h"
#include "loudness.h"
#include "platform.h"
#include "process.h"
#include "utils.h"

namespace {

// What tells two listed videos apart: the id a link names, else its text.
std::string videoKey(const std::string& link) {
  const std::string id = watchVideoId(link);
  return id.empty() ? link : id;
}

}  // namespace

// One yt-dlp run of the downloads.
struct VideoDownloads::Run {
  size_t number = 0;           // its files are tmp/downloading/<number>.*
  std::vector<size_t> places;  // the places of its videos in the listing, in order
  std::future<ProcessResult> process;
  std::unique_ptr<DownloadNotes> notes;
  std::unique_ptr<RunErrors> errors;
  std::atomic<bool> stop{false};  // set to end it
  size_t next = 0;                // places[next] is its first video not settled yet
  bool ended = false;
  bool limited = false;  // ended for a limit: the videos it did not finish wait for the next run
};

VideoDownloads::VideoDownloads(const std::vector<ListedVideo>& videos, size_t count,
                               const EarlierAlbum& earlier)
    : videos_(videos),
      count_(count),
      firstPlace_(count),
      listedTwice_(count, false),
      arrivals_(count, Arrival::kWaiting),
      tracks_(count),
      measuring_(count) {
  std::unordered_map<std::string, size_t> firstPlaces;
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
      // What is kept beside it counts only when it holds together; else it is measured again.
      if (!loudnessHolds(kept.loudness, audioSeconds(kept.file))) kept.loudness = Loudness();
      arrive(place, kept);
      continue;
    }
    queue_.push_back(place);
  }
  fullRuns_ = machineRuns(usableCores(), queue_.size());
  const YouTubeTerms& terms = youTubeTerms();
  mode_ = terms.botChecked ? Mode::kTrying : terms.limited ? Mode::kPaced : Mode::kFull;
  startRuns();
}

VideoDownloads::~VideoDownloads() = default;

bool VideoDownloads::runsGoing() const {
  return std::any_of(runs_.begin(), runs_.end(),
                     [](const std::unique_ptr<Run>& run) { return !run->ended; });
}

void VideoDownloads::startRun(const std::vector<size_t>& places, const Pace& pace,
                              long long delayMs) {
  runs_.push_back(std::make_unique<Run>());
  Run& run = *runs_.back();
  run.number = nextRun_++;
  run.places = places;
  std::vector<std::string> links;
  for (size_t place : places) links.push_back(videos_[place].link);
  run.notes = std::make_unique<DownloadNotes>(run.number);
  run.errors = std::make_unique<RunErrors>(run.number);
  if (!run.notes->problem().empty()) {
    // Nothing would tell which of its videos the run finished.
    printError("%s", run.notes->problem().c_str());
    run.ended = true;
    return;
  }
  try {
    run.process = std::async(std::launch::async, [links, number = run.number, delayMs,
                                                  options = pauseOptions(pace), stop = &run.stop] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      if (stop->load()) return ProcessResult();
      return downloadVideos(number, links, options, stop);
    });
  } catch (const std::exception& error) {
    printError("Couldn't start a download worker for %s: %s", links.front().c_str(), error.what());
    started_ = false;
    run.ended = true;
  }
}

void VideoDownloads::startRuns() {
  if (queue_.empty() || mode_ == Mode::kStopped) return;
  if (mode_ == Mode::kWaiting) {
    if (runsGoing() || std::chrono::steady_clock::now() < waitUntil_) return;
    mode_ = Mode::kTrying;
  }
  const YouTubeTerms& terms = youTubeTerms();
  if (mode_ == Mode::kTrying) {
    if (runsGoing()) return;
    startRun({queue_.front()}, terms.limited ? terms.pace : Pace{1, 0, 1}, 0);
    queue_.pop_front();
    return;
  }
  if (mode_ == Mode::kPaced) {
    size_t going = std::count_if(runs_.begin(), runs_.end(),
                                 [](const std::unique_ptr<Run>& run) { return !run->ended; });
    for (; going < terms.pace.runs && !queue_.empty(); ++going) {
      const size_t take = terms.pace.videosPerRun > 0
                              ? std::min(terms.pace.videosPerRun, queue_.size())
                              : queue_.size();
      std::vector<size_t> places(queue_.begin(), queue_.begin() + take);
      queue_.erase(queue_.begin(), queue_.begin() + take);
      startRun(places, terms.pace, 0);
    }
    return;
  }
  // At full pace every video waiting is shared out at once.
  if (runsGoing()) return;
  const std::vector<size_t> places(queue_.begin(), queue_.end());
  queue_.clear();
  std::vector<double> lengths;
  for (size_t place : places) lengths.push_back(videos_[place].duration);
  const std::vector<std::vector<size_t>> plan = planDownloadRuns(lengths, fullRuns_);
  const std::vector<long long> delays = downloadRunDelays(plan.size(), usableCores(), lengths);
  for (size_t r = 0; r < plan.size(); ++r) {
    std::vector<size_t> share;
    for (size_t video : plan[r]) share.push_back(places[video]);
    startRun(share, Pace(), delays[r]);
  }
}

void VideoDownloads::arrive(size_t place, VideoTrack track) {
  describeFromListing(track, videos_[place]);
  arrivals_[place] = Arrival::kArrived;
  tracks_[place] = track;
  if (track.loudness.measured) return;
  // Measured beside the downloads, each on a core of its own, and kept beside
  // the download there too: the rip's tail waits for neither in turn.
  auto measure = [track]() mutable {
    track.loudness = measureLoudness(track.file, track.loudnessProblem);
    Measured measured = {track, ""};
    std::ignore = keepMeasuredLoudness(measured.track, measured.keepProblem);
    return measured;
  };
  try {
    measuring_[place] = std::async(std::launch::async, measure);
  } catch (const std::exception&) {
    measuring_[place] = std::async(std::launch::deferred, measure);
  }
}

bool VideoDownloads::measured(size_t place) {
  std::future<Measured>& measuring = measuring_[place];
  if (!measuring.valid()) return true;
  if (measuring.wait_for(std::chrono::seconds(0)) == std::future_status::timeout) return false;
  Measured measured = measuring.get();
  tracks_[place] = measured.track;
  if (!measured.keepProblem.empty()) printError("%s", measured.keepProblem.c_str());
  return true;
}

void VideoDownloads::endRuns() {
  for (const std::unique_ptr<Run>& run : runs_) run->stop = true;
}

void VideoDownloads::limitMet() {
  if (mode_ == Mode::kWaiting || mode_ == Mode::kStopped) return;
  for (const std::unique_ptr<Run>& run : runs_) run->limited = true;
  endRuns();
  YouTubeTerms& terms = youTubeTerms();
  // A video tried after a wait and refused teaches nothing new of the pace.
  if (mode_ != Mode::kTrying || !terms.limited)
    terms.pace = paceAfterLimit(terms.limited, terms.pace);
  terms.limited = true;
  terms.pacedVideos = 0;
  const double wait = limitWaitSeconds(++refusals_);
  waitUntil_ = std::chrono::steady_clock::now() +
               std::chrono::milliseconds(static_cast<long long>(wait * 1000));
  printError(refusals_ == 1 ? "YouTube limits this session: no video is asked for during the next "
                              "%s, then one is tried, and the others go slower"
                            : "YouTube still limits this session: the next video is tried in %s",
             shownDuration(wait).c_str());
  mode_ = Mode::kWaiting;
}

void VideoDownloads::botCheckMet() {
  if (mode_ == Mode::kStopped) return;
  endRuns();
  mode_ = Mode::kStopped;
  youTubeTerms().botChecked = true;
  for (size_t place : queue_) arrivals_[place] = Arrival::kMissing;
  queue_.clear();
  printError(
      "YouTube asks to sign in to confirm this is no bot, so no more videos are asked for; sign "
      "yt-dlp in with --cookies-from-browser in its configuration (the README says how) and rip "
      "the link again: what was downloaded is kept");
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
  // Its error lines before its notes: a limit they tell of makes the videos
  // the notes pass over wait for the next run instead of failing.
  Pushback answered = Pushback::kNone;
  for (const std::string& line : run.errors->newLines()) {
    writeToolErrors(line + "\n");
    const Pushback answer = pushbackOf(line);
    if (answer == Pushback::kBotCheck || answered == Pushback::kNone) answered = answer;
  }
  if (answered == Pushback::kBotCheck) {
    botCheckMet();
  } else if (answered == Pushback::kLimit) {
    run.limited = true;
    limitMet();
  }
  // A video it passed over was refused by a limit, or brought nothing.
  auto passOver = [this, &run](size_t place) {
    if (run.limited && mode_ != Mode::kStopped) {
      queue_.insert(std::upper_bound(queue_.begin(), queue_.end(), place), place);
    } else {
      arrivals_[place] = Arrival::kMissing;
    }
  };
  if (run.notes->problem().empty()) {
    for (const FinishedVideo& video : run.notes->newlyFinished()) {
      size_t at = run.next;
      while (at < run.places.size() && videos_[run.places[at]].link != video.link) ++at;
      if (at == run.places.size()) continue;
      for (; run.next < at; ++run.next) passOver(run.places[run.next]);
      const size_t place = run.places[at];
      run.next = at + 1;
      if (!isCompleteTrack(video.file)) {
        arrivals_[place] = Arrival::kMissing;
        continue;
      }
      VideoTrack track = videoTrack(videos_[place].link, video.file, video.fields, video.described);
      describeFromListing(track, videos_[place]);
      // Kept at once: a rip stopped from here on need not download it again.
      std::string problem;
      if (!keepFinishedDownload(track, problem))
        printError("The finished download of %s could not be kept for a later rip: %s",
                   videos_[place].link.c_str(), problem.c_str());
      arrive(place, track);
      YouTubeTerms& terms = youTubeTerms();
      if (mode_ == Mode::kTrying) {
        // YouTube answers again.
        refusals_ = 0;
        terms.botChecked = false;
        mode_ = terms.limited ? Mode::kPaced : Mode::kFull;
      } else if (mode_ == Mode::kPaced && ++terms.pacedVideos >= kVideosBeforeEasing) {
        terms.pace = easedPace(terms.pace, fullRuns_);
        terms.pacedVideos = 0;
        if (terms.pace.runs == fullRuns_ && terms.pace.pauseSeconds == 0) {
          terms.limited = false;
          mode_ = Mode::kFull;
        }
      }
    }
  }
  if (run.ended)
    for (; run.next < run.places.size(); ++run.next) passOver(run.places[run.next]);
}

std::vector<SettledVideo> VideoDownloads::settled() {
  for (size_t r = 0; r < runs_.size(); ++r) settle(*runs_[r]);
  startRuns();
  std::vector<SettledVideo> settled;
  for (; handedOn_ < count_; ++handedOn_) {
    const size_t place = handedOn_;
    // A video listed before has been handed on already: this place gets what it got.
    const size_t first = firstPlace_[place];
    if (first != place) arrivals_[place] = arrivals_[first];
    if (arrivals_[place] == Arrival::kWaiting || !measured(first)) break;
    tracks_[place] = tracks_[first];
    // Each place's track is tagged from the one file: none may take it away.
    if (listedTwice_[place]) tracks_[place].ownFile = false;
    settled.push_back({place, arrivals_[place] == Arrival::kArrived, tracks_[place]});
  }
  return settled;
}

void VideoDownloads::wait() {
  // The next track to hand on, when it is being measured, is what the rip waits for.
  if (handedOn_ < count_) {
    const std::future<Measured>& next = measuring_[firstPlace_[handedOn_]];
    if (next.valid()) {
      next.wait_for(std::chrono::milliseconds(50));
      return;
    }
  }
  for (const std::unique_ptr<Run>& run : runs_) {
    if (run->ended || !run->process.valid()) continue;
    run->process.wait_for(std::chrono::milliseconds(50));
    return;
  }
  // Nothing going: a wait for YouTube, looked at a few times a second.
  const auto left = waitUntil_ - std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::max<std::chrono::steady_clock::duration>(
      std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(200)),
      std::chrono::milliseconds(50)));
}
