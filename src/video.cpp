#include "video.h"

#include "info_record.h"
#include "utils.h"

Video::Video(const std::string& link) : Item(link) {}

bool Video::readRecord(std::string& uploader) {
  // A link copied while a playlist plays names the list too: only the video counts.
  bool started = false;
  data = writeAndReturnDataJson(url, {"--no-playlist"}, started);
  return started && videoUploader(data, uploader);
}

Listing Video::listVideos() {
  Listing listing;
  listing.complete = true;
  if (!url.empty()) listing.videos.push_back(listedVideoOfRecord(data, url));
  return listing;
}

bool Video::downloadsEnded(bool, size_t arrived) {
  if (arrived > 0) return true;
  printError("Failed to download video");
  return false;
}
