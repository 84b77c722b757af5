#include "heeding.h"

#include <algorithm>
#include <thread>

#include "platform.h"
#include "utils.h"

std::vector<YouTubeAnswer> hearLines(const std::vector<std::string>& lines) {
  std::vector<YouTubeAnswer> answers;
  for (const std::string& line : lines) {
    writeToolErrors(line + "\n");
    const YouTubeAnswer answer = youTubeAnswerOf(line);
    if (answer.pushback != Pushback::kNone) answers.push_back(answer);
  }
  return answers;
}

Pushback weightiest(const std::vector<YouTubeAnswer>& answers, bool warningsCount) {
  Pushback weightiest = Pushback::kNone;
  for (const YouTubeAnswer& answer : answers)
    if ((!answer.warning || warningsCount) &&
        (answer.pushback == Pushback::kBotCheck || weightiest == Pushback::kNone))
      weightiest = answer.pushback;
  return weightiest;
}

Refusal heedRefusal(Pacer& pacer, const std::string& video, Pushback answer, bool othersWaiting) {
  const Refusal refusal = pacer.refused(video, answer, PaceClock::now(), othersWaiting);
  if (refusal.botCheck) {
    printError(
        "YouTube asks to sign in to confirm this is no bot, so no more videos are asked for; sign "
        "yt-dlp in with --cookies-from-browser in its configuration (the README says how) and rip "
        "the link again: what was downloaded is kept");
  } else if (refusal.waitBegun) {
    const std::string wait = shownDuration(pacer.waitSeconds());
    if (pacer.limitsInRow() == 1)
      printError(
          "YouTube limits this session: no video is asked for during the next %s, then one is "
          "tried, and the others go slower",
          wait.c_str());
    else
      printError("YouTube still limits this session: the next video is tried in %s", wait.c_str());
  }
  return refusal;
}

bool waitToAsk(Pacer& pacer) {
  for (;;) {
    const PaceTime now = PaceClock::now();
    if (pacer.mayAsk(now)) return true;
    if (pacer.stopped()) return false;
    std::this_thread::sleep_for(
        std::min<PaceClock::duration>(pacer.waitsUntil() - now, std::chrono::milliseconds(200)));
  }
}
