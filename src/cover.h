// The cover: the info record's second thumbnail, fetched with libcurl into
// the download folder as cover.jpg and attached to every track.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

// One whole-number option of the cover transfer.
struct CoverTransferOption {
  CURLoption option;
  long value;
};

// The whole-number options the cover transfer sets (besides the URL, the
// writer and http/https as the only protocols): redirects followed (at most
// 30), an HTTP error status fails, 30 s to connect, given up below 1 byte a
// second for 30 s. Nothing about TLS: libcurl verifies the server's
// certificate and its name, as it does by default.
const std::vector<CoverTransferOption>& coverTransferOptions();

// Fetches the cover into the download folder as cover.jpg: a JPEG or PNG as it
// is, a WebP converted to JPEG. False (and no cover.jpg) when that failed, or
// when what arrived is no picture of these kinds.
bool downloadImageToTmpFolder(const std::string& url);
