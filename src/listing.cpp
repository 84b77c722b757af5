#include "listing.h"

#include <chrono>
#include <system_error>

#include "heeding.h"
#include "info_record.h"
#include "platform.h"
#include "tools.h"
#include "utils.h"
#include "workers.h"
#include "workspace.h"

namespace {

// What the listing prints of each video, as yt-dlp's --print-to-file takes it.
const char* const kListingLine = "%(.{webpage_url,duration,title,uploader})j";

}  // namespace

PlaylistListing::~PlaylistListing() { stop(); }

void PlaylistListing::start(const std::string& link) {
  problem_.clear();
  const std::filesystem::path file = pathFromUtf8(kUrlsFile);
  if (std::error_code error = removeTree(file)) {
    problem_ = failureText("Couldn't remove", file, error);
    return;
  }
  errors_ = std::make_unique<ToolErrors>(kListingErrorsFile);
  if (!errors_->problem().empty()) {
    problem_ = errors_->problem();
    return;
  }
  const std::vector<std::string> args = {"--print-to-file", kListingLine, kUrlsFile, "--", link};
  running_ = runBeside(
      [this, args] { return ytdlp(YtdlpCall::kListing, args, "", &stop_, kListingErrorsFile); });
}

void PlaylistListing::stop() {
  stop_ = true;
  // One that was never started (no thread could be had for it) stays so.
  if (running_.valid() &&
      running_.wait_for(std::chrono::seconds(0)) != std::future_status::deferred)
    running_.wait();
}

Listing PlaylistListing::take(const std::string& link, size_t expected, Pacer& pacer) {
  Listing listing;
  const std::string key = "listing " + link;
  ProcessResult listed;
  for (;;) {
    if (!running_.valid()) start(link);
    if (!problem_.empty()) {
      printError("%s", problem_.c_str());
      return listing;
    }
    listed = running_.get();
    if (!listed.failure.empty()) printError("%s", listed.failure.c_str());
    const Pushback answer = weightiest(hearLines(errors_->lastLines()), listed.exitStatus != 0);
    errors_.reset();
    if (answer == Pushback::kNone) break;
    const Refusal refusal = heedRefusal(pacer, key, answer);
    if (refusal.givenUp) {
      printError("YouTube refuses the listing of %s, tried %zu times", link.c_str(),
                 pacer.tries(key));
      return listing;
    }
    if (!waitToAsk(pacer)) return listing;
  }
  heedPass(pacer, "");
  std::vector<std::string> lines;
  if (!readLines(kUrlsFile, lines)) {
    printError("Couldn't open urls.txt");
    return listing;
  }
  if (lines.empty()) {
    printError("Couldn't find any urls for playlist %s", link.c_str());
    return listing;
  }
  for (const std::string& line : lines) listing.videos.push_back(listedVideo(line));
  const size_t count = listing.videos.size();
  // A listing cut short (a network drop while paging a long playlist) must
  // not pass for the whole album.
  if (listed.exitStatus != 0)
    printError(
        "The listing of %s was incomplete: yt-dlp ended with status %d after %zu links; "
        "the rip counts as partial",
        link.c_str(), listed.exitStatus, count);
  else if (count < expected)
    printError(
        "The listing of %s was incomplete: %zu links where the playlist holds %zu; the rip "
        "counts as partial",
        link.c_str(), count, expected);
  listing.complete = listed.exitStatus == 0 && count >= expected;
  return listing;
}
