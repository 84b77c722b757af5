#include "pacing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform.h"

size_t machineRuns(size_t cores, size_t videos) {
  const size_t runs = std::max<size_t>(std::min<size_t>({2 * cores, 16, (videos + 1) / 2}), 4);
  return std::min(runs, std::max<size_t>(videos, 1));
}

std::vector<std::string> pauseOptions(const Pace& pace) {
  if (pace.pauseSeconds <= 0) return {};
  auto number = [](double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return std::string(text);
  };
  return {"--sleep-requests",     "0.75",
          "--sleep-interval",     number(pace.pauseSeconds),
          "--max-sleep-interval", number(2 * pace.pauseSeconds)};
}

Pace paceAfterLimit(bool limited, const Pace& before) {
  const double pause = limited ? std::min(std::max(2 * before.pauseSeconds, 10.0), 40.0) : 10.0;
  return {1, pause, kVideosBeforeEasing};
}

Pace easedPace(const Pace& pace, size_t fullRuns) {
  Pace eased = pace;
  eased.runs = std::min(pace.runs + 1, fullRuns);
  eased.pauseSeconds = pace.pauseSeconds / 2 < 1 ? 0 : pace.pauseSeconds / 2;
  eased.videosPerRun = eased.pauseSeconds > 0 || eased.runs < fullRuns ? kVideosBeforeEasing : 0;
  return eased;
}

namespace {

double minutesOfWait(size_t refusals) {
  return std::min(5.0 * std::pow(2.0, refusals > 0 ? refusals - 1.0 : 0.0), 60.0);
}

}  // namespace

double limitWaitSeconds(size_t refusals) { return minutesOfWait(refusals) * 60 * timeScale(); }

double timeScale() {
  static const double scale = [] {
    std::string text;
    if (!environmentVariable("PELLORIN_TIME_SCALE", text)) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && value > 0 && value <= 1000 ? value : 1.0;
  }();
  return scale;
}

std::string shownDuration(double seconds) {
  if (seconds >= 90) {
    const long minutes = std::lround(seconds / 60);
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }
  const long whole = std::max(1L, std::lround(seconds));
  return std::to_string(whole) + (whole == 1 ? " second" : " seconds");
}

Pacer::Pacer(size_t cores, double scale) : cores_(cores), scale_(scale) {}

void Pacer::beginItem() {
  refused_.clear();
  if (mode_ == Mode::kProbing) mode_ = beforeProbe_;
  if (mode_ == Mode::kStopped) mode_ = Mode::kTrying;
}

void Pacer::beginDownloads(size_t videos) { fullRuns_ = machineRuns(cores_, videos); }

Refusal Pacer::refused(const std::string& video, Pushback answer, PaceTime now) {
  Refusal refusal;
  // Nothing is asked for any more.
  if (mode_ == Mode::kStopped) return refusal;
  if (answer == Pushback::kBotCheck) {
    mode_ = Mode::kStopped;
    botChecked_ = true;
    refusal.botCheck = true;
    return refusal;
  }
  bool alone = false, refusedBefore = false;
  if (!video.empty()) {
    Refused& known = refused_[video];
    refusedBefore = known.tries++ > 0;
    alone = known.alone;
    refusal.givenUp = known.tries >= (alone ? kTriesAlone : kMostTries);
  }
  if (mode_ == Mode::kWaiting || mode_ == Mode::kProbing) return refusal;
  if (alone) return refusal;
  if (refusedBefore && !lastPassed_.empty() && !refusal.givenUp) {
    suspect_ = video;
    beforeProbe_ = mode_;
    mode_ = Mode::kProbing;
    refusal.probe = true;
    return refusal;
  }
  limitMet(now, refusal);
  return refusal;
}

Refusal Pacer::probed(Pushback answer, PaceTime now) {
  Refusal refusal;
  if (mode_ != Mode::kProbing) return refusal;
  if (answer == Pushback::kNone) {
    // YouTube answers for another: the suspect was refused alone.
    refused_[suspect_].alone = true;
    suspect_.clear();
    mode_ = beforeProbe_;
    return refusal;
  }
  suspect_.clear();
  mode_ = beforeProbe_;
  return refused("", answer, now);
}

void Pacer::limitMet(PaceTime now, Refusal& refusal) {
  // A video tried after a wait and refused teaches nothing new of the pace.
  if (mode_ != Mode::kTrying || !limited_) pace_ = paceAfterLimit(limited_, pace_);
  limited_ = true;
  pacedVideos_ = 0;
  waitSeconds_ = minutesOfWait(++limitsInRow_) * 60 * scale_;
  waitUntil_ = now + std::chrono::duration_cast<PaceClock::duration>(
                         std::chrono::duration<double>(waitSeconds_));
  mode_ = Mode::kWaiting;
  refusal.waitBegun = true;
}

void Pacer::passed(const std::string& video, PaceTime) {
  if (video.empty()) {
    // A call answered after a wait: the session is answered again. Only a
    // video lets through what a bot check held.
    if (mode_ == Mode::kTrying && !botChecked_) {
      limitsInRow_ = 0;
      mode_ = limited_ ? Mode::kPaced : Mode::kFull;
    }
    return;
  }
  refused_.erase(video);
  lastPassed_ = video;
  if (mode_ == Mode::kTrying) {
    // YouTube answers again.
    limitsInRow_ = 0;
    botChecked_ = false;
    mode_ = limited_ ? Mode::kPaced : Mode::kFull;
  } else if (mode_ == Mode::kPaced && ++pacedVideos_ >= kVideosBeforeEasing) {
    pace_ = easedPace(pace_, fullRuns_);
    pacedVideos_ = 0;
    if (pace_.runs == fullRuns_ && pace_.pauseSeconds == 0) {
      limited_ = false;
      mode_ = Mode::kFull;
    }
  }
}

bool Pacer::mayAsk(PaceTime now) {
  if (mode_ == Mode::kWaiting && now >= waitUntil_) mode_ = Mode::kTrying;
  return mode_ != Mode::kWaiting && mode_ != Mode::kStopped && mode_ != Mode::kProbing;
}

size_t Pacer::tries(const std::string& video) const {
  auto found = refused_.find(video);
  return found == refused_.end() ? 0 : found->second.tries;
}

Pace Pacer::pace() const {
  if (mode_ == Mode::kTrying) return limited_ ? Pace{1, pace_.pauseSeconds, 1} : Pace{1, 0, 1};
  if (mode_ == Mode::kPaced) return pace_;
  return Pace{fullRuns_, 0, 0};
}

std::vector<size_t> Pacer::order(const std::vector<std::string>& waiting) const {
  std::vector<size_t> places(waiting.size());
  for (size_t i = 0; i < places.size(); ++i) places[i] = i;
  std::stable_sort(places.begin(), places.end(),
                   [&](size_t a, size_t b) { return tries(waiting[a]) < tries(waiting[b]); });
  return places;
}
