// A downloaded picture's first bytes to its kind and declared size, and
// ffmpeg's cropdetect text to the area inside the borders: what is read of a
// picture before and after ffmpeg looks at it. Checked: a size is only ever
// positive, and an area lies inside what cropdetect named.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const PictureKind kind = pictureKind(bytes);
  int width = 0, height = 0;
  if (pictureSize(bytes, kind, width, height)) {
    if (kind == PictureKind::kUnknown || width <= 0 || height <= 0) std::abort();
    if (isCoverSized(width, height) &&
        (width > kMaxCoverSide || height > kMaxCoverSide ||
         static_cast<long long>(width) * height > kMaxCoverPixels))
      std::abort();
  }

  PictureArea area;
  if (areaInsideBorders(bytes, area)) {
    if (area.width <= 0 || area.height <= 0) std::abort();
    const PictureArea square = centredSquare(area);
    if (square.width != square.height || square.width > area.width ||
        square.height > area.height || square.x < area.x || square.y < area.y ||
        square.x + square.width > area.x + area.width ||
        square.y + square.height > area.y + area.height)
      std::abort();
  }
  return 0;
}
