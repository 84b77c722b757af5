#include "pacing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform.h"

size_t machineRuns(size_t cores, size_t videos) {
  const size_t runs = std::max<size_t>(std::min<size_t>({2 * cores, 16, (videos + 1) / 2}), 4);
  return std::min(runs, std::max<size_t>(videos, 1));
}

size_t mostRuns(size_t cores, size_t videos) {
  const size_t most =
      std::max(std::min<size_t>(4 * std::max<size_t>(cores, 1), 16), machineRuns(cores, videos));
  return std::min(most, std::max<size_t>(videos, 1));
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

void Pacer::beginDownloads(size_t videos, PaceTime now) {
  mostRuns_ = ::mostRuns(cores_, videos);
  floorRuns_ = machineRuns(cores_, videos);
  fullRuns_ = std::max(floorRuns_, std::min(learnedRuns_, mostRuns_));
  fullSamples_ = 0;
  lastChange_ = now;
  passedSinceChange_ = 0;
  rateBeforeChange_ = 0;
  growing_ = true;
}

PaceClock::duration Pacer::hour() const {
  return std::chrono::duration_cast<PaceClock::duration>(
      std::chrono::duration<double>(3600 * scale_));
}

void Pacer::forgetOld(PaceTime now) {
  while (!asked_.empty() && asked_.front() <= now - hour()) asked_.pop_front();
}

void Pacer::noteAsked(PaceTime now) {
  asked_.push_back(now);
  forgetOld(now);
}

void Pacer::cpuIdle(double idle, PaceTime now) {
  if (mode_ != Mode::kFull) return;
  fullSamples_ = idle < 0.1 ? fullSamples_ + 1 : 0;
  // Full for a while (a start of yt-dlp fills them a moment): a run is taken
  // back, never below the machine's rule, and no more is added for this item.
  if (fullSamples_ >= 3 && fullRuns_ > floorRuns_) {
    fullSamples_ = 0;
    growing_ = false;
    learnedRuns_ = --fullRuns_;
    lastChange_ = now;
    passedSinceChange_ = 0;
    return;
  }
  if (!growing_ || idle < 0.3 || fullRuns_ >= mostRuns_ ||
      now - lastChange_ < std::chrono::milliseconds(500))
    return;
  // Once videos come in, a run more is added only when the last one added
  // brought more of them.
  if (passedSinceChange_ > 0) {
    if (passedSinceChange_ < fullRuns_) return;
    const double rate =
        passedSinceChange_ / std::chrono::duration<double>(now - lastChange_).count();
    if (rateBeforeChange_ > 0 && rate < 1.03 * rateBeforeChange_) {
      growing_ = false;
      return;
    }
    rateBeforeChange_ = rate;
  }
  learnedRuns_ = ++fullRuns_;
  lastChange_ = now;
  passedSinceChange_ = 0;
}

size_t Pacer::room(PaceTime now, size_t inFlight) {
  if (budget_ == 0) return static_cast<size_t>(-1);
  // Each hour without a limit the pace is raised a little.
  for (; now >= raiseAt_; raiseAt_ += hour())
    budget_ += std::max<size_t>(1, static_cast<size_t>(budget_ * kRaiseAnHour));
  forgetOld(now);
  const size_t used = asked_.size() + inFlight;
  return used >= budget_ ? 0 : budget_ - used;
}

PaceTime Pacer::roomGrowsAt() const {
  return asked_.empty() ? PaceClock::now() : asked_.front() + hour();
}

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
  noteAsked(now);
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
    noteAsked(now);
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
  forgetOld(now);
  growing_ = false;
  waitSeconds_ = minutesOfWait(++limitsInRow_) * 60 * scale_;
  limitAt_ = now;
  waitUntil_ = now + std::chrono::duration_cast<PaceClock::duration>(
                         std::chrono::duration<double>(waitSeconds_));
  const Mode before = mode_;
  mode_ = Mode::kWaiting;
  refusal.waitBegun = true;
  // What the hour held before this refusal (the last page noted).
  const size_t allowed = asked_.empty() ? 0 : asked_.size() - 1;
  if (allowed >= kAllowanceSeen) {
    learnAllowance(allowed, now);
    return;
  }
  paceBeforeLimit_ = pace_;
  limitedBeforeLimit_ = limited_;
  pacedBeforeLimit_ = pacedVideos_;
  // A video tried after a wait and refused teaches nothing new of the pace.
  if (before != Mode::kTrying || !limited_) pace_ = paceAfterLimit(limited_, pace_);
  limited_ = true;
  pacedVideos_ = 0;
}

void Pacer::learnAllowance(size_t allowed, PaceTime limitAt) {
  // It is locked out for up to an hour, and then kept just under what it
  // was allowed.
  allowance_ = allowed;
  budget_ = std::max<size_t>(1, static_cast<size_t>(allowance_ * kAllowanceShare));
  waitSeconds_ = std::max(waitSeconds_, 3600 * scale_);
  const auto wait =
      std::chrono::duration_cast<PaceClock::duration>(std::chrono::duration<double>(waitSeconds_));
  waitUntil_ = limitAt + wait;
  raiseAt_ = limitAt + wait + hour();
}

bool Pacer::passed(const std::string& video, PaceTime now) {
  noteAsked(now);
  // Nothing is asked during a wait: what passes now was asked before the
  // limit, and counts in what the hour held before it.
  const bool allowanceSeen = mode_ == Mode::kWaiting && waitSeconds_ < 3600 * scale_ &&
                             asked_.size() - 1 >= kAllowanceSeen;
  if (allowanceSeen) {
    pace_ = paceBeforeLimit_;
    limited_ = limitedBeforeLimit_;
    pacedVideos_ = pacedBeforeLimit_;
    learnAllowance(asked_.size() - 1, limitAt_);
  }
  if (video.empty()) {
    // A call answered after a wait: the session is answered again. Only a
    // video lets through what a bot check held.
    if (mode_ == Mode::kTrying && !botChecked_) {
      limitsInRow_ = 0;
      mode_ = limited_ ? Mode::kPaced : Mode::kFull;
    }
    return allowanceSeen;
  }
  refused_.erase(video);
  lastPassed_ = video;
  ++passedSinceChange_;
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
  return allowanceSeen;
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

namespace {

double secondsOf(PaceClock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

PaceClock::duration durationOf(double seconds) {
  return std::chrono::duration_cast<PaceClock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

bool Pacer::learned() const {
  return allowance_ > 0 || limited_ || botChecked_ || mode_ == Mode::kWaiting ||
         mode_ == Mode::kStopped;
}

std::string Pacer::saved(PaceTime now, std::time_t wallNow) const {
  nlohmann::json asked = nlohmann::json::array();
  for (PaceTime at : asked_) asked.push_back(secondsOf(now - at));
  nlohmann::json state = {{"wall", static_cast<long long>(wallNow)},
                          {"asked", asked},
                          {"allowance", allowance_},
                          {"budget", budget_},
                          {"raise_in", allowance_ > 0 ? secondsOf(raiseAt_ - now) : 0.0},
                          {"wait_for", mode_ == Mode::kWaiting ? secondsOf(waitUntil_ - now) : 0.0},
                          {"limited", limited_},
                          {"pace", {pace_.runs, pace_.pauseSeconds, pace_.videosPerRun}},
                          {"limits_in_row", limitsInRow_},
                          {"bot_check", botChecked_ || mode_ == Mode::kStopped},
                          {"runs", learnedRuns_}};
  return state.dump() + "\n";
}

bool Pacer::restore(const std::string& text, PaceTime now, std::time_t wallNow) {
  const nlohmann::json state = nlohmann::json::parse(text, nullptr, false);
  if (!state.is_object()) return false;
  // Each member as a number in its range, else the text is no record of ours.
  auto number = [&state](const char* key, double least, double most, double& value) {
    auto found = state.find(key);
    if (found == state.end() || !found->is_number()) return false;
    value = found->get<double>();
    return value >= least && value <= most;
  };
  const double hourSeconds = 3600 * scale_;
  double wall = 0, allowance = 0, budget = 0, raiseIn = 0, waitFor = 0, inRow = 0, runs = 0;
  if (!number("wall", 0, 1e15, wall) || !number("allowance", 0, 1e6, allowance) ||
      !number("budget", 0, 1e6, budget) || !number("raise_in", -1e9, 1e9, raiseIn) ||
      !number("wait_for", -1e9, 4 * hourSeconds, waitFor) ||
      !number("limits_in_row", 0, 1000, inRow) || !number("runs", 0, 16, runs))
    return false;
  auto pace = state.find("pace");
  auto asked = state.find("asked");
  auto limited = state.find("limited");
  auto bot = state.find("bot_check");
  if (pace == state.end() || !pace->is_array() || pace->size() != 3 || asked == state.end() ||
      !asked->is_array() || asked->size() > 100000 || limited == state.end() ||
      !limited->is_boolean() || bot == state.end() || !bot->is_boolean())
    return false;
  for (const nlohmann::json& item : *pace)
    if (!item.is_number() || item.get<double>() < 0 || item.get<double>() > 1e6) return false;
  // What is older than an hour is forgotten; so is a record from the future.
  const double age = static_cast<double>(wallNow) - wall;
  if (age < 0 || age > hourSeconds) return false;
  std::deque<PaceTime> times;
  for (const nlohmann::json& item : *asked) {
    if (!item.is_number()) return false;
    const double ago = item.get<double>() + age;
    if (ago >= 0 && ago < hourSeconds) times.push_back(now - durationOf(ago));
  }
  std::sort(times.begin(), times.end());
  asked_ = times;
  allowance_ = static_cast<size_t>(allowance);
  budget_ = static_cast<size_t>(budget);
  raiseAt_ = now + durationOf(raiseIn - age);
  limited_ = limited->get<bool>();
  pace_ = {(*pace)[0].get<size_t>(), (*pace)[1].get<double>(), (*pace)[2].get<size_t>()};
  limitsInRow_ = static_cast<size_t>(inRow);
  learnedRuns_ = static_cast<size_t>(runs);
  botChecked_ = bot->get<bool>();
  mode_ = botChecked_ ? Mode::kTrying : limited_ ? Mode::kPaced : Mode::kFull;
  if (waitFor - age > 0) {
    waitSeconds_ = waitFor - age;
    waitUntil_ = now + durationOf(waitSeconds_);
    mode_ = Mode::kWaiting;
  }
  return true;
}
