/*
 * Checks the steps from a picture's bytes to the geometry of a square cover: the kind is told
 * first and decides how the size is read from the header, while other functions find the area
 * inside black borders and the centred square. The inputs are handmade headers and cropdetect
 * text, so no picture is decoded.
 */
#include "picture.h"

#include <gtest/gtest.h>

namespace {

// Takes ints so that values such as 0xFF need no cast, and appends them singly so that zero bytes
// don't end the string.
std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) text += static_cast<char>(value);
  return text;
}

// The headers of real files, cut after what tells their size: a JPEG whose
// frame header follows an APP0 and a DQT segment, a PNG, and the three kinds
// of WebP.
TEST(PictureSize, ReadsTheSizeFromEachKindOfHeader) {
  // A segment's length counts its own two bytes, and the extra 0xFF before 0xDB is padding to be
  // skipped. The frame header names the height first: 0x0168 is 360, then 0x01E0 is 480.
  const std::string jpeg =
      bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J',  'F',  0xFF, 0xFF, 0xDB, 0x00,
             0x03, 0x00, 0xFF, 0xC2, 0x00, 0x11, 0x08, 0x01, 0x68, 0x01, 0xE0, 0x03});
  const std::string png = "\x89PNG\r\n\x1A\n" + bytes({0, 0, 0, 13}) + "IHDR" +
                          bytes({0, 0, 5, 0, 0, 0, 2, 0xD0, 8, 2, 0, 0});
  const std::string riff = "RIFF" + bytes({0, 0, 0, 0}) + "WEBP";
  // The sizes follow the start code 9D 01 2A, low byte first: 80 02 is 0x0280, or 640.
  const std::string lossy =
      riff + "VP8 " +
      bytes({0, 0, 0, 0, 0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A, 0x80, 0x02, 0xE0, 0x01, 0, 0});
  // After the 0x2F signature come two 14-bit fields, lowest bits first, each one less than the
  // size. The bytes 7F C2 59 00 read as 0x0059C27F: the low 14 bits are 639, the next 14 are 359.
  const std::string lossless =
      riff + "VP8L" + bytes({0, 0, 0, 0, 0x2F, 0x7F, 0xC2, 0x59, 0x00, 0, 0, 0, 0, 0});
  // Here each size less one takes three bytes, low byte first: FF 04 00 is 1279, so 1280.
  const std::string extended =
      riff + "VP8X" + bytes({10, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x04, 0x00, 0xCF, 0x02, 0x00});
  const struct {
    const char* what;
    std::string bytes;
    PictureKind kind;
    int width, height;
  } cases[] = {
      {"JPEG", jpeg, PictureKind::kJpeg, 480, 360},
      {"PNG", png, PictureKind::kPng, 1280, 720},
      {"lossy WebP", lossy, PictureKind::kWebp, 640, 480},
      {"lossless WebP", lossless, PictureKind::kWebp, 640, 360},
      {"extended WebP", extended, PictureKind::kWebp, 1280, 720},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pictureKind(c.bytes), c.kind);
    int width = 0, height = 0;
    ASSERT_TRUE(pictureSize(c.bytes, c.kind, width, height));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    // Cut short anywhere before the size, the header tells nothing.
    for (size_t length = 0; length + 4 < c.bytes.size(); ++length)
      EXPECT_FALSE(pictureSize(c.bytes.substr(0, length), c.kind, width, height)) << length;
  }
}

TEST(PictureSize, RefusesWhatIsNoPictureOrNamesNoSize) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"HTML", "<html>Not Found</html>"},
      {"JPEG without a frame", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0xFF, 0xD9, 0, 0})},
      {"JPEG with a zero length", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0, 0, 0, 0})},
      {"JPEG of no width",
       bytes({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0x00, 0x00, 0x00})},
      {"PNG without IHDR", "\x89PNG\r\n\x1A\n" + std::string(20, 'x')},
      {"WebP of an unknown chunk", "RIFF" + bytes({0, 0, 0, 0}) + "WEBPVP9 " + std::string(20, 0)},
  };
  for (const auto& c : cases) {
    int width = 0, height = 0;
    EXPECT_FALSE(pictureSize(c.bytes, pictureKind(c.bytes), width, height)) << c.what;
  }
  EXPECT_EQ(pictureKind("<html>"), PictureKind::kUnknown);
  // RIFF holds other formats too, so the name at byte 8 has to match as well.
  EXPECT_EQ(pictureKind("RIFF1234WAVE"), PictureKind::kUnknown);
}

// The side is the shorter dimension, and half the rest, rounded down, is added to the area's own
// origin: for 100 by 301 at y 20, (301 - 100) / 2 = 100 gives y 120.
TEST(CentredSquare, IsTheLargestSquareInTheMiddle) {
  const struct {
    PictureArea area, square;
  } cases[] = {
      {{0, 0, 1280, 720}, {280, 0, 720, 720}},
      {{0, 45, 480, 270}, {105, 45, 270, 270}},
      {{10, 20, 100, 301}, {10, 120, 100, 100}},
      {{0, 0, 64, 64}, {0, 0, 64, 64}},
      {{0, 0, 5, 2}, {1, 0, 2, 2}},
  };
  for (const auto& c : cases) {
    const PictureArea square = centredSquare(c.area);
    EXPECT_EQ(square.x, c.square.x);
    EXPECT_EQ(square.y, c.square.y);
    EXPECT_EQ(square.width, c.square.width);
    EXPECT_EQ(square.height, c.square.height);
  }
}

TEST(AreaInsideBorders, TakesTheLastFrameThatCropdetectPrinted) {
  const std::string frame =
      "frame:2    pts:2       pts_time:0.08\n"
      "lavfi.cropdetect.x1=0\nlavfi.cropdetect.x2=479\nlavfi.cropdetect.y1=45\n"
      "lavfi.cropdetect.y2=314\nlavfi.cropdetect.w=480\nlavfi.cropdetect.h=268\n";
  // Both ends are inclusive, so the height is 314 - 45 + 1 = 270, whatever the printed h says. The
  // earlier x1=7 must give way to the later 0.
  PictureArea area;
  ASSERT_TRUE(areaInsideBorders("lavfi.cropdetect.x1=7\n" + frame, area));
  EXPECT_EQ(area.x, 0);
  EXPECT_EQ(area.y, 45);
  EXPECT_EQ(area.width, 480);
  EXPECT_EQ(area.height, 270);

  // Nothing printed, a value missing or not a number (a sign alone among
  // them), and a picture black all over (cropdetect's box is then turned
  // inside out).
  for (const std::string& text :
       {std::string(), frame.substr(0, frame.find("lavfi.cropdetect.y2")),
        std::string("lavfi.cropdetect.x1=0\nlavfi.cropdetect.x2=47x\nlavfi.cropdetect.y1=0\n"
                    "lavfi.cropdetect.y2=9\n"),
        std::string("lavfi.cropdetect.x1=-\nlavfi.cropdetect.x2=479\nlavfi.cropdetect.y1=0\n"
                    "lavfi.cropdetect.y2=9\n"),
        std::string("lavfi.cropdetect.x1=0\nlavfi.cropdetect.x2=479\nlavfi.cropdetect.y1=0\n"
                    "lavfi.cropdetect.y2=-"),
        std::string("lavfi.cropdetect.x1=479\nlavfi.cropdetect.x2=0\nlavfi.cropdetect.y1=359\n"
                    "lavfi.cropdetect.y2=0\n")})
    EXPECT_FALSE(areaInsideBorders(text, area)) << text;
}

}  // namespace
