// The cover: the best of the info record's pictures that arrives, fetched with
// libcurl into the download folder as cover.jpg, made square and attached to
// every track.
#pragma once

#include <curl/curl.h>

#include <cstddef>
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
// followed (at most 30), an HTTP error status fails, given up below 1 byte a
// second for 30 s. Nothing about TLS: libcurl verifies the server's
// certificate and its name, as it does by default.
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

// Tries the candidates in turn, at most kMaxCoverTries and within the
// limits, and keeps the first that arrives as a JPEG, PNG or WebP that ffmpeg
// reads whole, made square, as cover.jpg in the download folder. A picture
// that does not arrive is no error by itself; when none arrives, one "ERROR: "
// line says so with the last reason, and there is no cover.jpg.
bool fetchCover(const std::vector<std::string>& urls, const CoverLimits& limits = coverLimits());

// Fetches one picture into the download folder as cover.jpg, as it comes,
// giving up after `timeoutMs`. False, with the reason and no cover.jpg, when
// the transfer failed.
bool downloadImageToTmpFolder(const std::string& url, long long timeoutMs, std::string& reason);
