// The cover: the best of the info record's pictures that arrives, fetched with
// libcurl into the download folder as cover.jpg, made square and attached to
// every track.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// One whole-number option of the cover transfer.
struct CoverTransferOption {
  CURLoption option;
  long value;
};

// The whole-number options the cover transfer sets (besides the URL, the
// writer, http/https as the only protocols and its deadline): redirects
// followed (at most 30), an HTTP error status fails. Nothing about TLS:
// libcurl verifies the server's certificate and its name, as it does by
// default.
const std::vector<CoverTransferOption>& coverTransferOptions();

// How long the cover may hold a rip up: each transfer (connecting included),
// the whole cover step (every transfer and every ffmpeg run on the pictures)
// and each ffmpeg run, in milliseconds. Also the most memory an ffmpeg run on
// a picture may map.
struct CoverLimits {
  long long transferMs = 20000;
  long long stepMs = 60000;
  long long pictureRunMs = 10000;
  unsigned long long pictureRunBytes = 1ULL << 30;
};

// The limits: the ones above, or those that PELLORIN_COVER_LIMITS_MS names as
// "<transfer>,<step>,<picture run>" (the tests shorten them so).
CoverLimits coverLimits();

// How many of the record's pictures one rip tries at most.
constexpr size_t kMaxCoverTries = 8;

// The pictures to try for the cover, best first: the record's thumbnails from
// the end (yt-dlp lists them worst to best), then those of its first entry
// (a playlist's first video) the same way. Entries without a text url are
// left out, and a URL named twice is tried once.
std::vector<std::string> coverCandidates(const nlohmann::json& record);

// What the cover step came to: whether cover.jpg arrived, the picture's
// bytes (empty when it did not, or could not be read back), and the lines of
// what went wrong, for the rip to print.
struct CoverResult {
  bool arrived = false;
  std::string picture;
  std::vector<std::string> errors;
};

// Tries the candidates in turn, at most kMaxCoverTries and within the
// limits, and keeps the first that arrives as a JPEG, PNG or WebP that ffmpeg
// reads whole, made square, as cover.jpg in the download folder, and read
// back for the tags (one that cannot be read back has its line). A picture
// that does not arrive is no error by itself; when none arrives, one line
// says so with the last reason, and there is no cover.jpg. Prints nothing, so
// that it can run beside the downloads. Once `cancelled` is set it gives up
// as soon as it can (a transfer at once, an ffmpeg run at its end).
CoverResult fetchCover(const std::vector<std::string>& urls, const CoverLimits& limits,
                       const std::atomic<bool>* cancelled = nullptr);

// Reads the cover at `file` into result.picture for the tags; one that cannot
// be read leaves it empty, with its line in result.errors.
void readCoverBack(const std::string& file, CoverResult& result);

// The cover step of one rip, run on a thread of its own beside the downloads,
// once the download folder has been emptied for the rip. Destroying it ends
// the step early and waits for its thread.
class CoverFetch {
 public:
  CoverFetch() = default;
  CoverFetch(const CoverFetch&) = delete;
  CoverFetch& operator=(const CoverFetch&) = delete;
  ~CoverFetch();

  // Starts fetching the cover from `urls` (see fetchCover).
  void start(const std::vector<std::string>& urls);
  // True once the step has ended on its thread; false while it runs, and when
  // it has no thread (finish() then runs it).
  bool done();
  // Waits for the step's end and gives what it came to; the step runs here
  // when no thread could be started for it.
  const CoverResult& finish();
  // Ends the step as soon as it can, for a rip that failed, and removes what
  // it fetched.
  void abandon();

 private:
  std::vector<std::string> urls_;
  std::atomic<bool> cancelled_{false};
  std::future<CoverResult> running_;
  CoverResult result_;
  bool finished_ = false;
};

// Makes libcurl ready for the whole run: called once at start-up, before any
// other thread runs (libcurl's global set-up is safe only then; left to the
// first transfer, it would run on the cover's thread).
void prepareCoverTransfers();

// Fetches one picture into the download folder as cover.jpg, as it comes,
// giving up after `timeoutMs` or once `cancelled` is set. False, with the
// reason and no cover.jpg, when the transfer failed.
bool downloadImageToTmpFolder(const std::string& url, long long timeoutMs, std::string& reason,
                              const std::atomic<bool>* cancelled = nullptr);
