// A playlist's listing: yt-dlp lists its videos (flat, each with its link,
// length, title and uploader) into tmp/urls.txt on a thread of its own, beside
// the dump of the record, which it does not need; its standard error goes to
// tmp/urls.err, printed and heard (heeding.h) once it is taken.
#pragma once

#include <atomic>
#include <cstddef>
#include <future>
#include <memory>
#include <string>

#include "pacing.h"
#include "process.h"
#include "tool_errors.h"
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
  // videos, printing the lines of what went wrong. When YouTube refused the
  // listing for a limit, the pacer's wait is waited out and the playlist
  // listed again, until YouTube answers; a listing YouTube refuses for good
  // (a bot check, or given up after its tries) gives no video, so that no
  // album is filed from part of it. `complete` is false when yt-dlp failed
  // while listing or gave fewer videos than `expected` (what the record says
  // the playlist holds; 0 when unknown); no video when there is no listing
  // file or it names none.
  Listing take(const std::string& link, size_t expected, Pacer& pacer);
  // Ends the listing, for a rip that ends before it takes it.
  void stop();

 private:
  std::future<ProcessResult> running_;
  std::atomic<bool> stop_{false};
  std::unique_ptr<ToolErrors> errors_;
  std::string problem_;  // why it could not be started
};
