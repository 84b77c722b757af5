#include "listing.h"

#include <chrono>
#include <exception>
#include <system_error>

#include "info_record.h"
#include "platform.h"
#include "tools.h"
#include "utils.h"
#include "workspace.h"

namespace {

// What the listing prints of each video, as yt-dlp's --print-to-file takes it.
const char* const kListingLine = "%(.{webpage_url,duration,title,uploader})j";

}  // namespace

PlaylistListing::~PlaylistListing() { stop(); }

void PlaylistListing::start(const std::string& link) {
  const std::filesystem::path file = pathFromUtf8(kUrlsFile);
  if (std::error_code error = removeTree(file)) {
    problem_ = failureText("Couldn't remove", file, error);
    return;
  }
  const std::vector<std::string> args = {"--print-to-file", kListingLine, kUrlsFile, "--", link};
  try {
    running_ = std::async(std::launch::async,
                          [this, args] { return ytdlp(YtdlpCall::kListing, args, "", &stop_); });
  } catch (const std::exception&) {
    running_ =
        std::async(std::launch::deferred, [args] { return ytdlp(YtdlpCall::kListing, args); });
  }
}

void PlaylistListing::stop() {
  stop_ = true;
  // One that was never started (no thread could be had for it) stays so.
  if (running_.valid() &&
      running_.wait_for(std::chrono::seconds(0)) != std::future_status::deferred)
    running_.wait();
}

Listing PlaylistListing::take(const std::string& link, size_t expected,
                              std::vector<std::string>& problems) {
  Listing listing;
  if (!running_.valid() && problem_.empty()) start(link);
  if (!problem_.empty()) {
    problems.push_back(problem_);
    return listing;
  }
  const ProcessResult listed = running_.get();
  if (!listed.failure.empty()) problems.push_back(listed.failure);
  std::vector<std::string> lines;
  if (!readLines(kUrlsFile, lines)) {
    problems.push_back("Couldn't open urls.txt");
    return listing;
  }
  if (lines.empty()) {
    problems.push_back("Couldn't find any urls for playlist " + link);
    return listing;
  }
  for (const std::string& line : lines) listing.videos.push_back(listedVideo(line));
  const size_t count = listing.videos.size();
  // A listing cut short (a network drop while paging a long playlist) must
  // not pass for the whole album.
  if (listed.exitStatus != 0)
    problems.push_back("The listing of " + link + " was incomplete: yt-dlp ended with status " +
                       std::to_string(listed.exitStatus) + " after " + std::to_string(count) +
                       " links; the rip counts as partial");
  else if (count < expected)
    problems.push_back("The listing of " + link + " was incomplete: " + std::to_string(count) +
                       " links where the playlist holds " + std::to_string(expected) +
                       "; the rip counts as partial");
  listing.complete = listed.exitStatus == 0 && count >= expected;
  return listing;
}
