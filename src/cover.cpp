#include "cover.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "picture.h"
#include "platform.h"
#include "process.h"
#include "utils.h"
#include "workers.h"
#include "workspace.h"

namespace fs = std::filesystem;

namespace {

// Thumbnails are well under a megabyte; a cover this large is not one, and
// would be copied into every track's tags.
const size_t kMaxCoverBytes = 10 * 1024 * 1024;

// State of one transfer, shared by both libcurl callbacks. A null cancelled means the transfer
// can't be called off.
struct CoverDownload {
  FILE* file = nullptr;
  size_t written = 0;
  bool tooLarge = false;
  const std::atomic<bool>* cancelled = nullptr;
};

// libcurl asks this now and then during a transfer; non-zero ends it.
int endIfCancelled(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const CoverDownload* cover = static_cast<CoverDownload*>(target);
  return cover->cancelled && cover->cancelled->load() ? 1 : 0;
}

size_t writeToFile(char* data, size_t size, size_t count, void* target) {
  CoverDownload* cover = static_cast<CoverDownload*>(target);
  const size_t bytes = size * count;
  // written never passes the limit, so the subtraction can't wrap. With 10,485,000 bytes written,
  // a block of 760 still fits and one of 761 is refused.
  if (bytes > kMaxCoverBytes - cover->written) {
    cover->tooLarge = true;
    // Taking fewer bytes than offered makes libcurl end the transfer with a write error; a short
    // fwrite below does the same.
    return 0;
  }
  cover->written += bytes;
  return std::fwrite(data, 1, bytes, cover->file);
}

}  // namespace

const std::vector<CoverTransferOption>& coverTransferOptions() {
  // Without CURLOPT_FAILONERROR a 404's error page would be stored as the picture and count as a
  // success.
  static const std::vector<CoverTransferOption> options = {
      {CURLOPT_FOLLOWLOCATION, 1},
      {CURLOPT_MAXREDIRS, 30},
      {CURLOPT_FAILONERROR, 1},
  };
  return options;
}

// libcurl's global set-up isn't thread-safe in every build, so run this before a transfer starts
// on another thread.
void prepareCoverTransfers() { curl_global_init(CURL_GLOBAL_DEFAULT); }

// A failed read leaves arrived as it is and only empties the picture.
void readCoverBack(const std::string& file, CoverResult& result) {
  if (readWholeFile(file, result.picture)) return;
  result.picture.clear();
  result.errors.push_back("Couldn't read " + file + "; the tracks are tagged without a picture");
}

namespace {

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
CoverLimits coverLimits() {
  CoverLimits limits;
  std::string text;
  if (environmentVariable("PELLORIN_COVER_LIMITS_MS", text)) {
    long long transfer = 0, step = 0, run = 0;
    char end = 0;
    // The final %c catches trailing text: "3000,8000,5000" converts three values and is taken,
    // "3000,8000,5000x" converts four and is ignored. The limits change together or not at all.
    if (std::sscanf(text.c_str(), "%lld,%lld,%lld%c", &transfer, &step, &run, &end) == 3 &&
        transfer > 0 && step > 0 && run > 0) {
      limits.transferMs = transfer;
      limits.stepMs = step;
      limits.pictureRunMs = run;
    }
  }
  return limits;
}

// Fetches one picture into the download folder as cover.jpg, as it comes,
// giving up after `timeoutMs` or once `cancelled` is set. False, with the
// reason and no cover.jpg, when the transfer failed.
bool downloadImageToTmpFolder(const std::string& url, long long timeoutMs, std::string& reason,
                              const std::atomic<bool>* cancelled = nullptr) {
  CURL* curl = curl_easy_init();
  if (!curl) {
    reason = "Failed to initialize curl.";
    return false;
  }
  const fs::path coverPath = pathFromUtf8(kCoverFile);
  FILE* file = openFile(kCoverFile, "wb");
  if (!file) {
    curl_easy_cleanup(curl);
    reason = "Failed to create cover file.";
    return false;
  }
  CoverDownload cover;
  cover.file = file;
  cover.cancelled = cancelled;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &cover);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  for (const CoverTransferOption& setting : coverTransferOptions())
    curl_easy_setopt(curl, setting.option, setting.value);
  // The whole transfer, connecting included, ends by its deadline: a server
  // that trickles or never answers holds the rip up no longer.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, endIfCancelled);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cover);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  const bool closed = std::fclose(file) == 0;
  curl_easy_cleanup(curl);

  if (result == CURLE_OK && closed) return true;
  if (cover.tooLarge)
    reason = "it is larger than " + std::to_string(kMaxCoverBytes >> 20) + " MB";
  else if (result == CURLE_HTTP_RETURNED_ERROR)
    reason = "the server answered HTTP " + std::to_string(status);
  else
    reason = result != CURLE_OK ? curl_easy_strerror(result) : "Couldn't write the cover file";
  std::error_code error;
  fs::remove(coverPath, error);
  return false;
}

// Tries the candidates in turn, at most kMaxCoverTries and within the
// limits, and keeps the first that arrives as a JPEG, PNG or WebP that ffmpeg
// reads whole, made square, as cover.jpg in the download folder, and read
// back for the tags (one that cannot be read back has its line). A picture
// that does not arrive is no error by itself; when none arrives, one line
// says so with the last reason, and there is no cover.jpg. Prints nothing, so
// that it can run beside the downloads. Once `cancelled` is set it gives up
// as soon as it can (a transfer at once, an ffmpeg run at its end).
CoverResult fetchCover(const std::vector<std::string>& urls, const CoverLimits& limits,
                       const std::atomic<bool>* cancelled = nullptr) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.stepMs);
  auto remainingMs = [&deadline] {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
  };
  auto goOn = [&] { return remainingMs() > 0 && !(cancelled && cancelled->load()); };
  CoverResult result;
  const size_t candidates = std::min(urls.size(), kMaxCoverTries);
  size_t tried = 0;
  std::string reason = "the info record names no picture";
  while (tried < candidates && goOn()) {
    const std::string& url = urls[tried++];
    if (!downloadImageToTmpFolder(url, std::min(limits.transferMs, remainingMs()), reason,
                                  cancelled))
      continue;
    const ProcessLimits run = {std::min(limits.pictureRunMs, std::max<long long>(remainingMs(), 1)),
                               limits.pictureRunBytes};
    if (makeSquareCover(kCoverFile, run, reason, result.errors)) {
      result.arrived = true;
      result.file = pathFromUtf8(kCoverFile);
      readCoverBack(kCoverFile, result);
      return result;
    }
  }
  result.errors.push_back("No cover arrived (" + std::to_string(tried) +
                          " of the record's pictures tried; the last: " + reason +
                          "); the tracks are tagged without one");
  return result;
}

}  // namespace

// The task uses this object's members, so it must end before they go. wait() is used because get()
// would rethrow the task's exception in a destructor.
CoverFetch::~CoverFetch() {
  cancelled_ = true;
  if (running_.valid()) running_.wait();
}

void CoverFetch::start(const std::vector<std::string>& urls) {
  urls_ = urls;
  // With no thread of its own, it is fetched when finish() waits for it.
  running_ = runBeside([this] { return fetchCover(urls_, coverLimits(), &cancelled_); });
}

// Stays false if no thread could be started, until finish() has done the fetching itself.
bool CoverFetch::done() {
  return finished_ || (running_.valid() &&
                       running_.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
}

void CoverFetch::abandon() {
  cancelled_ = true;
  // Waits for the task first; otherwise it could still write the cover file after the removal.
  if (running_.valid()) running_.get();
  std::error_code error;
  fs::remove(pathFromUtf8(kCoverFile), error);
}

const CoverResult& CoverFetch::finish() {
  if (!finished_) {
    if (running_.valid()) result_ = running_.get();
    finished_ = true;
  }
  return result_;
}
