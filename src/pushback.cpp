#include "pushback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform.h"

namespace {

bool holds(const std::string& line, const char* text) {
  return line.find(text) != std::string::npos;
}

}  // namespace

Pushback pushbackOf(const std::string& line) {
  // yt-dlp's words (its YouTube extractor, and any page it is refused).
  if (holds(line, "Sign in to confirm you\xE2\x80\x99re not a bot") ||
      holds(line, "Sign in to confirm you're not a bot") ||
      holds(line, "YouTube is requiring a captcha challenge"))
    return Pushback::kBotCheck;
  if (holds(line, "rate-limited by YouTube") || holds(line, "HTTP Error 429"))
    return Pushback::kLimit;
  return Pushback::kNone;
}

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

YouTubeTerms& youTubeTerms() {
  static YouTubeTerms terms;
  return terms;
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

double limitWaitSeconds(size_t refusals) {
  const double minutes = std::min(5.0 * std::pow(2.0, refusals > 0 ? refusals - 1.0 : 0.0), 60.0);
  return minutes * 60 * timeScale();
}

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
