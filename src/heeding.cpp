#include "heeding.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>
#include <tuple>

#include "links.h"
#include "platform.h"
#include "tools.h"
#include "utils.h"
#include "workers.h"
#include "workspace.h"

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

namespace {

// Prints the line of what a refusal means.
void sayRefusal(const Pacer& pacer, const Refusal& refusal) {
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
}

}  // namespace

Refusal heedRefusal(Pacer& pacer, const std::string& video, Pushback answer) {
  const Refusal refusal = pacer.refused(video, answer, PaceClock::now());
  sayRefusal(pacer, refusal);
  // A stop during the wait must not cost what it taught.
  if (refusal.waitBegun || refusal.botCheck) keepWhatWasLearned(pacer);
  return refusal;
}

void heedPass(Pacer& pacer, const std::string& video) {
  if (!pacer.passed(video, PaceClock::now())) return;
  Refusal longer;
  longer.waitBegun = true;
  sayRefusal(pacer, longer);
  keepWhatWasLearned(pacer);
}

Probe::Probe(const std::string& video) {
  std::error_code error;
  std::filesystem::remove(pathFromUtf8(kProbeFile), error);
  errors_ = std::make_unique<ToolErrors>(kProbeErrorsFile);
  // A video's key is its id, or its link when it names none.
  const std::string link =
      video.find("://") == std::string::npos ? watchLink("/watch?v=" + video) : video;
  const std::vector<std::string> args = {"--no-playlist", "--dump-single-json", "--", link};
  dump_ = runBeside([args, this] {
    return ytdlp(YtdlpCall::kRecord, args, kProbeFile, &stop_, kProbeErrorsFile);
  });
}

Probe::~Probe() {
  stop_ = true;
  if (dump_.valid()) dump_.wait();
  std::error_code error;
  // Nothing of it is kept.
  std::filesystem::remove(pathFromUtf8(kProbeFile), error);
}

bool Probe::done() const {
  return !dump_.valid() || dump_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

Refusal Probe::heed(Pacer& pacer) {
  const ProcessResult result = dump_.valid() ? dump_.get() : ProcessResult();
  if (!result.failure.empty()) printError("%s", result.failure.c_str());
  // A dump that did not even start tells nothing of YouTube: the session's
  // limit is kept to, as for a refusal.
  const Pushback answer = !result.failure.empty()
                              ? Pushback::kLimit
                              : weightiest(hearLines(errors_->lastLines()), result.exitStatus != 0);
  const Refusal refusal = pacer.probed(answer, PaceClock::now());
  sayRefusal(pacer, refusal);
  if (refusal.waitBegun || refusal.botCheck) keepWhatWasLearned(pacer);
  return refusal;
}

bool waitToAsk(Pacer& pacer) {
  for (;;) {
    const PaceTime now = PaceClock::now();
    const bool asking = pacer.mayAsk(now);
    if (asking && pacer.room(now, 0) > 0) return true;
    if (pacer.stopped()) return false;
    const PaceTime until = asking ? pacer.roomGrowsAt() : pacer.waitsUntil();
    std::this_thread::sleep_for(std::max<PaceClock::duration>(
        std::min<PaceClock::duration>(until - now, std::chrono::milliseconds(200)),
        std::chrono::milliseconds(10)));
  }
}

void keepWhatWasLearned(const Pacer& pacer) {
  const std::filesystem::path file = pathFromUtf8(kPacingFile);
  std::error_code error;
  if (!pacer.learned()) {
    // Nothing to keep: none stays from before either.
    if (entryType(file) != std::filesystem::file_type::not_found)
      std::filesystem::remove(file, error);
    return;
  }
  std::string reason;
  // Losing it costs at most one limit more, at the next start: no line.
  std::ignore =
      writeFileAtomically(file, pacer.saved(PaceClock::now(), std::time(nullptr)), reason);
}

void takeWhatWasLearned(Pacer& pacer) {
  std::string text;
  if (!readWholeFile(kPacingFile, text)) return;
  // A record of another kind, or more than an hour old, teaches nothing.
  std::ignore = pacer.restore(text, PaceClock::now(), std::time(nullptr));
}
