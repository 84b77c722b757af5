#include "picture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform.h"
#include "process.h"
#include "tools.h"
#include "utils.h"
#include "workspace.h"

namespace {

unsigned byteAt(const std::string& bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}
unsigned bigEndian16(const std::string& bytes, size_t at) {
  return byteAt(bytes, at) << 8 | byteAt(bytes, at + 1);
}
unsigned long bigEndian32(const std::string& bytes, size_t at) {
  return static_cast<unsigned long>(bigEndian16(bytes, at)) << 16 | bigEndian16(bytes, at + 2);
}
unsigned long littleEndian(const std::string& bytes, size_t at, size_t length) {
  unsigned long value = 0;
  for (size_t i = length; i-- > 0;) value = value << 8 | byteAt(bytes, at + i);
  return value;
}

// The frame header (SOF0 to SOF15, less DHT, JPG and DAC) holds the size; the
// segments before it are skipped by their lengths.
bool jpegSize(const std::string& bytes, int& width, int& height) {
  size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (byteAt(bytes, at) != 0xFF) return false;
    const unsigned marker = byteAt(bytes, at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;  // markers without a segment
      continue;
    }
    const unsigned length = bigEndian16(bytes, at + 2);
    if (length < 2) return false;
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > bytes.size()) return false;
      height = static_cast<int>(bigEndian16(bytes, at + 5));
      width = static_cast<int>(bigEndian16(bytes, at + 7));
      return width > 0 && height > 0;
    }
    at += 2 + length;
  }
  return false;
}

bool pngSize(const std::string& bytes, int& width, int& height) {
  // The signature, then the IHDR chunk: length, "IHDR", width, height.
  if (bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0) return false;
  const unsigned long w = bigEndian32(bytes, 16), h = bigEndian32(bytes, 20);
  if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// The first chunk after "RIFF", size, "WEBP" tells the size: lossy ("VP8 "),
// lossless ("VP8L") or extended ("VP8X").
bool webpSize(const std::string& bytes, int& width, int& height) {
  if (bytes.size() < 30) return false;
  const std::string chunk = bytes.substr(12, 4);
  unsigned long w = 0, h = 0;
  if (chunk == "VP8 ") {
    // Frame tag (3 bytes), start code 9D 01 2A, then 14-bit width and height.
    if (byteAt(bytes, 23) != 0x9D || byteAt(bytes, 24) != 0x01 || byteAt(bytes, 25) != 0x2A)
      return false;
    w = littleEndian(bytes, 26, 2) & 0x3FFF;
    h = littleEndian(bytes, 28, 2) & 0x3FFF;
  } else if (chunk == "VP8L") {
    if (byteAt(bytes, 20) != 0x2F) return false;
    const unsigned long bits = littleEndian(bytes, 21, 4);
    w = (bits & 0x3FFF) + 1;
    h = ((bits >> 14) & 0x3FFF) + 1;
  } else if (chunk == "VP8X") {
    w = littleEndian(bytes, 24, 3) + 1;
    h = littleEndian(bytes, 27, 3) + 1;
  } else {
    return false;
  }
  if (w == 0 || h == 0) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// The last "<key>=<number>" line of the text, for "lavfi.cropdetect.<key>".
bool lastValue(const std::string& text, const std::string& key, int& value) {
  const std::string prefix = "lavfi.cropdetect." + key + "=";
  size_t at = text.rfind(prefix);
  if (at == std::string::npos || (at > 0 && text[at - 1] != '\n')) return false;
  at += prefix.size();
  const bool negative = at < text.size() && text[at] == '-';
  size_t end = negative ? at + 1 : at;
  const size_t digits = end;
  int magnitude = 0;
  while (end < text.size() && end - digits < 9 && text[end] >= '0' && text[end] <= '9')
    magnitude = magnitude * 10 + (text[end++] - '0');
  if (end == digits || (end < text.size() && text[end] != '\n' && text[end] != '\r')) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

const char* ffmpegFormat(PictureKind kind) {
  switch (kind) {
    case PictureKind::kJpeg:
      return "jpeg_pipe";
    case PictureKind::kPng:
      return "png_pipe";
    default:
      return "webp_pipe";
  }
}

// One picture that ffmpeg reads: the file, its kind, and the bounds on each
// run. `timedOut` is set when a run was ended for taking too long; `errors`
// gets the lines of what else went wrong (ffmpeg that cannot start, a file
// that cannot be removed).
struct PictureInput {
  std::string file;
  PictureKind kind;
  ProcessLimits limits;
  std::vector<std::string>& errors;
  bool timedOut = false;
};

// Removes a file of the cover's work; false, with its line, when it stays.
bool removeWorkFile(PictureInput& input, const std::string& file) {
  const std::error_code error = removeTree(pathFromUtf8(file));
  if (error) input.errors.push_back(failureText("Couldn't remove", pathFromUtf8(file), error));
  return !error;
}

// Runs ffmpeg on the picture with `args` after its input; true when it ended
// with status 0. The input's format is named, as ffmpeg left to guess would
// follow whatever a text posing as a picture names (an HLS playlist, say); a
// damaged picture fails the run instead of being decoded in part; and no
// frame larger than a cover may have is decoded, whatever the header said.
bool runFfmpeg(PictureInput& input, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-nostdin",
                                  "-hide_banner",
                                  "-loglevel",
                                  "quiet",
                                  "-err_detect",
                                  "explode",
                                  "-xerror",
                                  "-max_pixels",
                                  std::to_string(kMaxCoverPixels),
                                  "-f",
                                  ffmpegFormat(input.kind),
                                  "-i",
                                  input.file};
  all.insert(all.end(), args.begin(), args.end());
  const ProcessResult run = runTool(ffmpegPath(), all, "", input.limits);
  if (!run.failure.empty()) input.errors.push_back(run.failure);
  input.timedOut = input.timedOut || run.timedOut;
  return run.exitStatus == 0;
}

// True when the whole picture decodes.
bool decodesWhole(PictureInput& input) { return runFfmpeg(input, {"-f", "null", "-"}); }

// The area of the picture inside its black borders, as ffmpeg's cropdetect
// finds it; the whole picture when it finds none. cropdetect looks only from
// the third frame on, so the one frame is shown three times (in grey, which is
// all cropdetect looks at, and a fraction of the memory of a 16-bit picture).
// False when the picture does not decode whole.
bool findAreaInsideBorders(PictureInput& input, PictureArea& area) {
  if (!removeWorkFile(input, kCoverBordersFile)) return false;
  const bool ran = runFfmpeg(
      input, {"-vf",
              std::string("format=gray,loop=loop=2:size=1:start=0,cropdetect,metadata=mode=print:"
                          "file=") +
                  kCoverBordersFile,
              "-f", "null", "-"});
  std::string printed;
  const bool read = readWholeFile(kCoverBordersFile, printed);
  removeWorkFile(input, kCoverBordersFile);
  if (!ran || !read) return false;
  PictureArea inside;
  if (areaInsideBorders(printed, inside) && inside.x + inside.width <= area.width &&
      inside.y + inside.height <= area.height)
    area = inside;
  return true;
}

// Writes `area` of the picture as a JPEG of high quality over its file.
bool writeJpeg(PictureInput& input, const PictureArea& area) {
  if (!removeWorkFile(input, kCoverSquareFile)) return false;
  char crop[80];
  std::snprintf(crop, sizeof crop, "crop=%d:%d:%d:%d", area.width, area.height, area.x, area.y);
  const bool ran = runFfmpeg(input, {"-vf", crop, "-frames:v", "1", "-c:v", "mjpeg", "-q:v", "2",
                                     "-f", "image2", kCoverSquareFile});
  std::string written, reason;
  const bool placed =
      ran && readWholeFile(kCoverSquareFile, written) &&
      pictureKind(written) == PictureKind::kJpeg &&
      replaceAtomically(pathFromUtf8(kCoverSquareFile), pathFromUtf8(input.file), reason);
  removeWorkFile(input, kCoverSquareFile);
  return placed;
}

}  // namespace

PictureKind pictureKind(const std::string& bytes) {
  if (bytes.compare(0, 3, "\xFF\xD8\xFF") == 0) return PictureKind::kJpeg;
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) return PictureKind::kPng;
  if (bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WEBP") == 0)
    return PictureKind::kWebp;
  return PictureKind::kUnknown;
}

bool pictureSize(const std::string& bytes, PictureKind kind, int& width, int& height) {
  switch (kind) {
    case PictureKind::kJpeg:
      return jpegSize(bytes, width, height);
    case PictureKind::kPng:
      return pngSize(bytes, width, height);
    case PictureKind::kWebp:
      return webpSize(bytes, width, height);
    default:
      return false;
  }
}

PictureArea centredSquare(const PictureArea& area) {
  const int side = std::min(area.width, area.height);
  return {area.x + (area.width - side) / 2, area.y + (area.height - side) / 2, side, side};
}

bool areaInsideBorders(const std::string& cropdetectOutput, PictureArea& area) {
  int x1, x2, y1, y2;
  if (!lastValue(cropdetectOutput, "x1", x1) || !lastValue(cropdetectOutput, "x2", x2) ||
      !lastValue(cropdetectOutput, "y1", y1) || !lastValue(cropdetectOutput, "y2", y2) || x1 < 0 ||
      y1 < 0 || x2 < x1 || y2 < y1)
    return false;
  area = {x1, y1, x2 - x1 + 1, y2 - y1 + 1};
  return true;
}

bool isCoverSized(int width, int height) {
  return width <= kMaxCoverSide && height <= kMaxCoverSide &&
         static_cast<long long>(width) * height <= kMaxCoverPixels;
}

bool makeSquareCover(const std::string& file, const ProcessLimits& limits, std::string& reason,
                     std::vector<std::string>& errors) {
  std::string bytes;
  PictureArea whole;
  const bool read = readWholeFile(file, bytes);
  const PictureKind kind = pictureKind(bytes);
  if (!read) {
    reason = "the cover file could not be read";
  } else if (kind == PictureKind::kUnknown) {
    reason = "it is neither JPEG, PNG nor WebP";
  } else if (!pictureSize(bytes, kind, whole.width, whole.height)) {
    reason = "its size could not be read";
  } else if (!isCoverSized(whole.width, whole.height)) {
    reason = "it says it is " + std::to_string(whole.width) + "x" + std::to_string(whole.height) +
             ", larger than any cover";
  } else {
    bytes.clear();
    PictureInput input{file, kind, limits, errors};
    const bool square = whole.width == whole.height;
    if (square && kind != PictureKind::kWebp) {
      // A square JPEG or PNG is kept as it came, once it is known to decode.
      if (decodesWhole(input)) return true;
    } else {
      PictureArea inside = whole;
      if ((square || findAreaInsideBorders(input, inside)) &&
          writeJpeg(input, centredSquare(inside)))
        return true;
    }
    reason = input.timedOut ? "ffmpeg took too long over it"
                            : "ffmpeg couldn't read it whole as a picture";
  }
  const std::error_code error = removeTree(pathFromUtf8(file));
  if (error) errors.push_back(failureText("Couldn't remove", pathFromUtf8(file), error));
  return false;
}
