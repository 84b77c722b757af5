// Covers as pictures: which kind a file is and how large, by its own bytes,
// and the square cut that makes a video's picture look like album art.
#pragma once

#include <string>
#include <vector>

#include "process.h"

// No thumbnail is larger than this; a picture that says it is, is refused
// before anything decodes it.
constexpr int kMaxCoverSide = 4096;
constexpr long long kMaxCoverPixels = 16LL * 1024 * 1024;

enum class PictureKind { kUnknown, kJpeg, kPng, kWebp };

// The kind of picture by the first bytes: JPEG, PNG or WebP ("RIFF", size, "WEBP").
PictureKind pictureKind(const std::string& bytes);

// The width and height that the picture's header gives. False when the header
// is cut short or names no size.
bool pictureSize(const std::string& bytes, PictureKind kind, int& width, int& height);

struct PictureArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// The largest square centred in `area` (a half pixel left over goes to the
// right or the bottom).
PictureArea centredSquare(const PictureArea& area);

// The area inside black borders from what ffmpeg's cropdetect printed through
// the metadata filter: its last x1, x2, y1 and y2. False when the text holds
// none, or they enclose nothing (a picture that is black all over).
bool areaInsideBorders(const std::string& cropdetectOutput, PictureArea& area);

// True when a picture of that size may be a cover: at most kMaxCoverSide a
// side and kMaxCoverPixels in all.
bool isCoverSized(int width, int height);

// Makes the cover at `file` square, like album art: a picture that is not
// square loses its black borders and is cut to its centred square, and is
// written as a JPEG of high quality; a square WebP is converted to JPEG; a
// square JPEG or PNG stays byte for byte once it decodes whole. Each ffmpeg
// run is held to `limits`. False, with the reason and `file` removed, when the
// file is no picture ffmpeg reads whole within them, or says it is larger
// than a cover. Prints nothing: `errors` gets the lines of what went wrong
// besides the picture itself (ffmpeg that cannot start, say).
bool makeSquareCover(const std::string& file, const ProcessLimits& limits, std::string& reason,
                     std::vector<std::string>& errors);
