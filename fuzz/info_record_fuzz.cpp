// An info record from its bytes to the artist, album and cover URLs, the way
// a video's and a playlist's rip read it.
#include <cstdint>
#include <cstdio>
#include <string>

#include "cover.h"
#include "info_record.h"
#include "pipeline.h"
#include "playlist.h"
#include "video.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The parsing prints its "ERROR: " lines; the fuzzer's own output is on stderr.
  std::freopen("/dev/null", "w", stdout);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  nlohmann::json record;
  if (!parseInfoRecord(text, record)) return 0;

  std::string artist, album;
  if (const Result<std::string> uploader = videoUploader(record))
    namesFromRecord(record, *uploader, artist, album);
  if (const Result<std::string> uploader = playlistUploader(record))
    namesFromRecord(record, *uploader, artist, album);
  coverCandidates(record);
  return 0;
}
