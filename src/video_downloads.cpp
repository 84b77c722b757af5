#include "video_downloads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <thread>

#include "downloads.h"
#include "finished_downloads.h"
#include "heeding.h"
#include "links.h"
#include "platform.h"
#include "process.h"
#include "tool_errors.h"
#include "utils.h"

namespace {

// What tells two listed videos apart: the id a link names, else its text.
std::string videoKey(const std::string& link) {
  const std::string id = watchVideoId(link);
  return id.empty() ? link : id;
}

// A video that brought no track, and why, when that is known.
DownloadEvent missed(size_t place, const std::string& why = "") {
  DownloadEvent event;
  event.place = place;
  event.why = why;
  return event;
}

// A video never asked for: a bot check stopped the asking first.
DownloadEvent notAsked(size_t place) {
  DownloadEvent event;
  event.place = place;
  event.notAsked = true;
  return event;
}

}  // namespace

// One yt-dlp run of the downloads.
struct VideoDownloads::Run {
  size_t number = 0;           // its files are tmp/downloading/<number>.*
  std::vector<size_t> places;  // the places of its videos in the listing, in order
  // Set to end it; it outlives the thread that polls it, which `process` joins.
  std::atomic<bool> stop{false};
  std::unique_ptr<DownloadNotes> notes;
  std::unique_ptr<ToolErrors> errors;
  std::future<ProcessResult> process;
  size_t next = 0;  // places[next] is its first video not settled yet
  bool ended = false;
  bool limited = false;  // ended for a limit: the videos it did not finish wait for the next run
};

VideoDownloads::VideoDownloads(const std::vector<ListedVideo>& videos,
                               const std::vector<size_t>& places, Pacer& pacer, YtdlpCall call)
    : videos_(videos),
      pacer_(pacer),
      call_(call),
      queue_(places),
      refused_(videos.size(), false),
      givenUp_(videos.size()) {
  pacer_.beginDownloads(queue_.size(), PaceClock::now());
  // A long item is shared out a share at a time, small enough that the most
  // runs the pacer may add all find videos; a short one all at once.
  const size_t most = pacer_.mostRuns();
  chunk_ = queue_.size() > 2 * most ? (queue_.size() + most - 1) / most : queue_.size();
  startRuns();
}

VideoDownloads::~VideoDownloads() {
  probe_.reset();
  endRuns();
  for (const std::unique_ptr<Run>& run : runs_)
    if (run->process.valid()) run->process.wait();
}

size_t VideoDownloads::runsGoing() const {
  return std::count_if(runs_.begin(), runs_.end(),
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
  run.errors = std::make_unique<ToolErrors>(downloadRunErrorsFile(run.number));
  const std::string& problem =
      !run.notes->problem().empty() ? run.notes->problem() : run.errors->problem();
  if (!problem.empty()) {
    // Nothing would tell which of its videos the run finished, nor what YouTube said.
    printError("%s", problem.c_str());
    run.ended = true;
    return;
  }
  try {
    run.process = std::async(std::launch::async, [links, number = run.number, delayMs, call = call_,
                                                  options = pauseOptions(pace), stop = &run.stop] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      if (stop->load()) return ProcessResult();
      return downloadVideos(number, links, options, stop, call);
    });
  } catch (const std::exception& error) {
    printError("Couldn't start a download worker for %s: %s", links.front().c_str(), error.what());
    started_ = false;
    run.ended = true;
  }
}

std::vector<size_t> VideoDownloads::takeInOrder(size_t count) {
  std::vector<std::string> keys;
  for (size_t place : queue_) keys.push_back(videoKey(videos_[place].link));
  std::vector<size_t> order = pacer_.order(keys);
  order.resize(std::min(count, order.size()));
  std::vector<size_t> taken;
  for (size_t at : order) taken.push_back(queue_[at]);
  std::sort(order.begin(), order.end());
  for (auto at = order.rbegin(); at != order.rend(); ++at) queue_.erase(queue_.begin() + *at);
  // A run goes through its videos in the item's order.
  std::sort(taken.begin(), taken.end());
  return taken;
}

size_t VideoDownloads::inFlight() const {
  size_t videos = 0;
  for (const std::unique_ptr<Run>& run : runs_)
    if (!run->ended) videos += run->places.size() - run->next;
  return videos;
}

void VideoDownloads::startRuns() {
  const PaceTime now = PaceClock::now();
  if (queue_.empty() || !pacer_.mayAsk(now)) return;
  // No more is given to runs than the hour's allowance has room for.
  size_t room = pacer_.room(now, inFlight());
  if (room == 0) return;
  size_t going = runsGoing();
  if (pacer_.tryingOne()) {
    if (going == 0) startRun(takeInOrder(1), pacer_.pace(), 0);
    return;
  }
  if (!pacer_.atFullPace()) {
    const Pace pace = pacer_.pace();
    for (; going < pace.runs && !queue_.empty() && room > 0; ++going) {
      const size_t take = std::min(pace.videosPerRun > 0 ? pace.videosPerRun : queue_.size(), room);
      startRun(takeInOrder(take), pace, 0);
      room -= take;
    }
    return;
  }
  const size_t runs = pacer_.fullRuns();
  if (going >= runs) return;
  // When every video waiting fits the runs due, they are shared out at once
  // by their lengths, so that the runs end together.
  if (going == 0 && queue_.size() <= runs * chunk_ && queue_.size() <= room) {
    const std::vector<size_t> places = takeInOrder(queue_.size());
    std::vector<double> lengths;
    for (size_t place : places) lengths.push_back(videos_[place].duration);
    const std::vector<std::vector<size_t>> plan = planDownloadRuns(lengths, runs);
    const std::vector<long long> delays = downloadRunDelays(plan.size(), usableCores(), lengths);
    for (size_t r = 0; r < plan.size(); ++r) {
      std::vector<size_t> share;
      for (size_t video : plan[r]) share.push_back(places[video]);
      startRun(share, Pace(), delays[r]);
    }
    return;
  }
  // Otherwise a share each, in the item's order, and the next share to the
  // next run due: when one ends, or when the pacer adds one.
  for (; going < runs && !queue_.empty() && room > 0; ++going) {
    const size_t take = std::min(chunk_, room);
    startRun(takeInOrder(take), Pace(), 0);
    room -= take;
  }
}

void VideoDownloads::sampleCores() {
  const PaceTime now = PaceClock::now();
  if (now - sampledAt_ < std::chrono::milliseconds(500)) return;
  unsigned long long idle = 0, total = 0;
  if (!coreTimes(idle, total)) return;
  if (sampledTotal_ > 0 && total > sampledTotal_)
    pacer_.cpuIdle(static_cast<double>(idle - sampledIdle_) / (total - sampledTotal_), now);
  sampledAt_ = now;
  sampledIdle_ = idle;
  sampledTotal_ = total;
}

void VideoDownloads::endRuns() {
  for (const std::unique_ptr<Run>& run : runs_) run->stop = true;
}

void VideoDownloads::heed(Run& run, Pushback answer, const std::string& id,
                          std::vector<DownloadEvent>& events) {
  // The video the line names, else the one the run was at.
  size_t at = id.empty() ? run.next : run.places.size();
  for (size_t i = run.next; !id.empty() && i < run.places.size(); ++i) {
    if (videoKey(videos_[run.places[i]].link) == id) {
      at = i;
      break;
    }
  }
  const size_t place = at < run.places.size() ? run.places[at] : videos_.size();
  const std::string key = place < videos_.size() ? videoKey(videos_[place].link) : id;
  const Refusal refusal = heedRefusal(pacer_, key, answer);
  if (place < videos_.size()) {
    refused_[place] = true;
    if (refusal.givenUp)
      givenUp_[place] = "refused by YouTube, tried " + std::to_string(pacer_.tries(key)) + " times";
  }
  heedMeaning(refusal, events);
}

void VideoDownloads::heedMeaning(const Refusal& refusal, std::vector<DownloadEvent>& events) {
  if (refusal.botCheck) {
    endRuns();
    // Nothing more is asked for.
    for (size_t waiting : queue_) events.push_back(notAsked(waiting));
    queue_.clear();
  } else if (refusal.waitBegun || refusal.probe) {
    // No more is asked for until the wait is over, or the probe has answered.
    for (const std::unique_ptr<Run>& other : runs_) other->limited = true;
    endRuns();
  }
}

void VideoDownloads::passOver(Run& run, size_t place, std::vector<DownloadEvent>& events) {
  if (!givenUp_[place].empty()) {
    events.push_back(missed(place, givenUp_[place]));
  } else if (pacer_.stopped() && !refused_[place]) {
    events.push_back(notAsked(place));
  } else if ((run.limited || refused_[place]) && !pacer_.stopped()) {
    // Refused: it waits for a later run.
    refused_[place] = false;
    queue_.insert(std::upper_bound(queue_.begin(), queue_.end(), place), place);
  } else {
    events.push_back(missed(place));
  }
}

void VideoDownloads::settle(Run& run, std::vector<DownloadEvent>& events) {
  // Its end is seen before its notes and its error lines are read, so that
  // none written before it is missed.
  const bool ending = !run.ended && run.process.valid() &&
                      run.process.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  if (ending) {
    const ProcessResult result = run.process.get();
    if (!result.failure.empty()) printError("%s", result.failure.c_str());
  }
  // Its error lines before its notes: a refusal they tell of makes the videos
  // the notes pass over wait for a later run instead of failing.
  // A warning tells of a page yt-dlp went on without: the video may still
  // arrive, and if it does not, its error line follows.
  for (const YouTubeAnswer& answer :
       hearLines(ending ? run.errors->lastLines() : run.errors->newLines()))
    if (!answer.warning) heed(run, answer.pushback, answer.id, events);
  if (ending) run.ended = true;
  for (const FinishedVideo& video : run.notes->newlyFinished()) {
    size_t at = run.next;
    while (at < run.places.size() && videos_[run.places[at]].link != video.link) ++at;
    if (at == run.places.size()) continue;
    for (; run.next < at; ++run.next) passOver(run, run.places[run.next], events);
    const size_t place = run.places[at];
    run.next = at + 1;
    if (call_ == YtdlpCall::kSource ? !isCompleteSource(video.file)
                                    : !isCompleteTrack(video.file)) {
      events.push_back(missed(place));
      continue;
    }
    VideoTrack track = videoTrack(videos_[place].link, video.file, video.fields, video.described);
    describeFromListing(track, videos_[place]);
    // Kept at once: a rip stopped from here on need not download it again.
    const Status kept = keepFinishedDownload(track);
    if (!kept)
      printError("The finished download of %s could not be kept for a later rip: %s",
                 videos_[place].link.c_str(), kept.problem().c_str());
    heedPass(pacer_, videoKey(videos_[place].link));
    DownloadEvent arrived;
    arrived.place = place;
    arrived.arrived = true;
    arrived.track = track;
    events.push_back(arrived);
  }
  if (run.ended)
    for (; run.next < run.places.size(); ++run.next) passOver(run, run.places[run.next], events);
}

std::vector<DownloadEvent> VideoDownloads::poll() {
  std::vector<DownloadEvent> events;
  for (size_t r = 0; r < runs_.size(); ++r) settle(*runs_[r], events);
  // The probe goes once the runs are ended, and what it tells is heeded.
  if (probe_ && probe_->done()) {
    heedMeaning(probe_->heed(pacer_), events);
    probe_.reset();
  }
  if (!probe_ && pacer_.probing() && runsGoing() == 0)
    probe_ = std::make_unique<Probe>(pacer_.probeVideo());
  sampleCores();
  if (pacer_.stopped()) {
    for (size_t waiting : queue_) events.push_back(notAsked(waiting));
    queue_.clear();
  }
  startRuns();
  return events;
}

void VideoDownloads::wait() {
  if (probe_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return;
  }
  for (const std::unique_ptr<Run>& run : runs_) {
    if (run->ended || !run->process.valid()) continue;
    run->process.wait_for(std::chrono::milliseconds(50));
    return;
  }
  // Nothing going: a wait for YouTube, or for room in the hour's allowance,
  // looked at a few times a second.
  const PaceTime now = PaceClock::now();
  const auto left = (pacer_.mayAsk(now) ? pacer_.roomGrowsAt() : pacer_.waitsUntil()) - now;
  std::this_thread::sleep_for(std::max<PaceClock::duration>(
      std::min<PaceClock::duration>(left, std::chrono::milliseconds(200)),
      std::chrono::milliseconds(50)));
}
