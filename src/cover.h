// The cover: the best of the info record's pictures that arrives, fetched with
// libcurl into the download folder as cover.jpg, made square and attached to
// every track.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <future>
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

// How many of the record's pictures one rip tries at most.
constexpr size_t kMaxCoverTries = 8;

// What the cover step came to: whether the cover arrived and where it is
// (cover.jpg in the download folder), the picture's bytes (empty when it did
// not, or could not be read back), and the lines of what went wrong, for the
// rip to print.
struct CoverResult {
  bool arrived = false;
  std::filesystem::path file;
  std::string picture;
  std::vector<std::string> errors;
};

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
