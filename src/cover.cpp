#include "cover.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform.h"
#include "tools.h"
#include "utils.h"
#include "workspace.h"

namespace fs = std::filesystem;

namespace {

bool fileStartsWith(const std::string& path, const char* magic, size_t length) {
  std::ifstream file(pathFromUtf8(path), std::ios::binary);
  char head[8] = {};
  file.read(head, static_cast<std::streamsize>(length));
  return file && std::memcmp(head, magic, length) == 0;
}

bool isJpegOrPng(const std::string& path) {
  return fileStartsWith(path, "\xFF\xD8\xFF", 3) || fileStartsWith(path, "\x89PNG\r\n\x1A\n", 8);
}

// "RIFF", the size, "WEBP".
bool isWebp(const std::string& path) {
  std::ifstream file(pathFromUtf8(path), std::ios::binary);
  char head[12] = {};
  file.read(head, sizeof head);
  return file && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

// ffmpeg refuses to attach a WebP picture, so such a cover is turned into a
// JPEG first. ffmpeg is told the input's format: left to guess, it would
// follow whatever a text posing as a cover names (an HLS playlist, say).
bool convertWebpToJpeg() {
  const std::string converted = "tmp/cover-converted.jpg";
  if (!removeEntry(pathFromUtf8(converted))) return false;
  int status = runTool(ffmpegPath(),
                       {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "webp_pipe", "-i",
                        kCoverFile, "-frames:v", "1", "-c:v", "mjpeg", "-f", "image2", converted});
  std::error_code error;
  if (status == 0 && isJpegOrPng(converted))
    fs::rename(pathFromUtf8(converted), pathFromUtf8(kCoverFile), error);
  fs::remove(pathFromUtf8(converted), error);
  return isJpegOrPng(kCoverFile);
}

// Thumbnails are well under a megabyte; a cover this large is not one, and
// would be copied into every track's tags.
const size_t kMaxCoverBytes = 10 * 1024 * 1024;

struct CoverDownload {
  FILE* file = nullptr;
  size_t written = 0;
  bool tooLarge = false;
};

size_t writeToFile(char* data, size_t size, size_t count, void* target) {
  CoverDownload* cover = static_cast<CoverDownload*>(target);
  const size_t bytes = size * count;
  if (bytes > kMaxCoverBytes - cover->written) {
    cover->tooLarge = true;
    return 0;
  }
  cover->written += bytes;
  return std::fwrite(data, 1, bytes, cover->file);
}

}  // namespace

const std::vector<CoverTransferOption>& coverTransferOptions() {
  static const std::vector<CoverTransferOption> options = {
      {CURLOPT_FOLLOWLOCATION, 1},  {CURLOPT_MAXREDIRS, 30},      {CURLOPT_FAILONERROR, 1},
      {CURLOPT_CONNECTTIMEOUT, 30}, {CURLOPT_LOW_SPEED_LIMIT, 1}, {CURLOPT_LOW_SPEED_TIME, 30},
  };
  return options;
}

bool downloadImageToTmpFolder(const std::string& url) {
  CURL* curl = curl_easy_init();
  if (!curl) {
    printError("Failed to initialize curl.");
    return false;
  }
  const fs::path coverPath = pathFromUtf8(kCoverFile);
  FILE* file = openFile(kCoverFile, "wb");
  CoverDownload cover;
  cover.file = file;
  if (!file) {
    curl_easy_cleanup(curl);
    printError("Failed to create cover file.");
    return false;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &cover);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  for (const CoverTransferOption& setting : coverTransferOptions())
    curl_easy_setopt(curl, setting.option, setting.value);
  CURLcode result = curl_easy_perform(curl);
  bool closed = std::fclose(file) == 0;
  curl_easy_cleanup(curl);

  if (result != CURLE_OK || !closed) {
    if (cover.tooLarge)
      printError("Cover is larger than %d MB", static_cast<int>(kMaxCoverBytes >> 20));
    else
      printError("%s",
                 result != CURLE_OK ? curl_easy_strerror(result) : "Couldn't write the cover file");
    std::error_code error;
    fs::remove(coverPath, error);
    return false;
  }
  if (isJpegOrPng(kCoverFile) || (isWebp(kCoverFile) && convertWebpToJpeg())) return true;
  printError("Cover image is neither JPEG nor PNG and couldn't be converted");
  std::error_code error;
  fs::remove(coverPath, error);
  return false;
}
