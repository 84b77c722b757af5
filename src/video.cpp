#include "video.h"

#include "info_record.h"
#include "record_dump.h"
#include "utils.h"

Video::Video(const std::string& link, Pacer& pacer) : Item(link, pacer) {}

bool Video::readRecord(std::string& uploader) {
  // A link copied while a playlist plays names the list too: only the video counts.
  DumpOutcome dumped;
  data = writeAndReturnDataJson(url, {"--no-playlist"}, pacer_, dumped);
  failedForGood_ = dumped.gone;
  if (!dumped.asked) return false;
  const Result<std::string> named = videoUploader(data);
  if (!named) printError("%s", named.problem().c_str());
  uploader = named.valueOr("");
  return named.ok();
}

Listing Video::listVideos() {
  Listing listing;
  listing.complete = true;
  if (!url.empty()) listing.videos.push_back(listedVideoOfRecord(data, url));
  return listing;
}

void Video::settled(const SettledVideo& video, const std::string& link, size_t, const Progress&) {
  if (!video.arrived && !video.notAsked && !video.why.empty())
    printError("No track arrived for %s: %s", link.c_str(), video.why.c_str());
}

bool Video::downloadsEnded(bool, size_t arrived) {
  if (arrived > 0) return true;
  printError("Failed to download video");
  return false;
}
