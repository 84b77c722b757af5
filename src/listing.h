// A playlist's listing: yt-dlp lists its videos (flat, each with its link,
// length, title and uploader) into tmp/urls.txt on a thread of its own, beside
// the dump of the record, which it does not need.
#pragma once

#include <atomic>
#include <cstddef>
#include <future>
#include <string>
#include <vector>

#include "process.h"
#include "track.h"

class PlaylistListing {
 public:
  PlaylistListing() = default;
  PlaylistListing(const PlaylistListing&) = delete;
  PlaylistListing& operator=(const PlaylistListing&) = delete;
  // Ends a listing that was never taken.
  ~PlaylistListing();

  // Starts listing the playlist `link`.
  void start(const std::string& link);
  // Waits for the listing started (started now if it was not) and reads its
  // videos. `complete` is false when yt-dlp failed while listing or gave
  // fewer videos than `expected` (what the record says the playlist holds; 0
  // when unknown). `problems` gets the lines of what went wrong, in the words
  // the rip prints; no video when there is no listing file or it names none.
  Listing take(const std::string& link, size_t expected, std::vector<std::string>& problems);
  // Ends the listing, for a rip that ends before it takes it.
  void stop();

 private:
  std::future<ProcessResult> running_;
  std::atomic<bool> stop_{false};
  std::string problem_;  // why it could not be started
};
