// The two libraries the loudness of a track is measured with, as this build
// links them: libmpg123 decodes, libebur128 measures.
#include <ebur128.h>
#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A 997 Hz sine with a peak of -20 dBFS in both channels, 10 s at 48 kHz. Each
// channel's mean square is A²/2 with A = 0.1, the two add up to A², -20 dB, and
// the K filter's gain at 997 Hz is the 0.691 dB that the loudness formula
// takes back: -20.0 LUFS.
TEST(LoudnessLibraries, Ebur128MeasuresASineAtItsKnownLoudness) {
  const unsigned rate = 48000;
  std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
      ebur128_init(2, rate, EBUR128_MODE_I), [](ebur128_state* s) { ebur128_destroy(&s); });
  ASSERT_NE(state, nullptr);
  std::vector<float> block(2 * rate / 10);
  long n = 0;
  for (int i = 0; i < 100; ++i) {
    for (size_t frame = 0; frame < block.size() / 2; ++frame, ++n) {
      const float sample = static_cast<float>(0.1 * std::sin(2 * kPi * 997 * n / rate));
      block[2 * frame] = block[2 * frame + 1] = sample;
    }
    ASSERT_EQ(ebur128_add_frames_float(state.get(), block.data(), block.size() / 2),
              EBUR128_SUCCESS);
  }
  double loudness = 0;
  ASSERT_EQ(ebur128_loudness_global(state.get(), &loudness), EBUR128_SUCCESS);
  EXPECT_NEAR(loudness, -20.0, 0.1);
}

// Appends bits most significant first, as MPEG audio is written.
class Bits {
 public:
  void put(uint32_t value, int count) {
    while (count-- > 0) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> count) & 1) bytes_.back() |= static_cast<unsigned char>(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  std::vector<unsigned char>& bytes() { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
  size_t used_ = 0;
};

// One MPEG-1 layer III frame, mono, 48 kHz, 128 kbit/s: 384 bytes, 1152
// samples. Each of its two granules holds a single spectral value of 1/32, at
// line 24 of 576 (1000 to 1042 Hz); held from granule to granule it sounds at
// the line's lower edge, 1000 Hz. The lines up to it go as count1 quads of
// Huffman table B, where the quad v w x y is written 15 - vwxy and a nonzero
// value is followed by its sign.
std::vector<unsigned char> toneFrame() {
  const int kZeroQuads = 6;
  const int kMainDataBits = kZeroQuads * 4 + 4 + 1;
  Bits bits;
  bits.put(0xFFF, 12);  // sync
  bits.put(1, 1);       // MPEG-1
  bits.put(1, 2);       // layer III
  bits.put(1, 1);       // no CRC
  bits.put(9, 4);       // 128 kbit/s
  bits.put(1, 2);       // 48 kHz
  bits.put(0, 2);       // no padding, no private bit
  bits.put(3, 2);       // mono
  bits.put(0, 6);       // mode extension, copyright, original, emphasis
  bits.put(0, 9);       // main data begins in this frame
  bits.put(0, 5 + 4);   // private bits, scalefactor sharing
  for (int granule = 0; granule < 2; ++granule) {
    bits.put(kMainDataBits, 12);  // no scalefactor bits, then the quads
    bits.put(0, 9);               // no big values
    bits.put(190, 8);             // global gain: 2^((190 - 210) / 4) = 1/32
    bits.put(0, 4);               // scalefactors of 0 bits
    bits.put(0, 1 + 15 + 4 + 3);  // long blocks; tables and regions unused
    bits.put(0, 2);               // no preemphasis, scalefactor scale
    bits.put(1, 1);               // count1 table B
  }
  for (int granule = 0; granule < 2; ++granule) {
    for (int quad = 0; quad < kZeroQuads; ++quad) bits.put(15, 4);
    bits.put(15 - 8, 4);  // 1 0 0 0
    bits.put(0, 1);       // positive
  }
  bits.bytes().resize(384);
  return bits.bytes();
}

// Fed 1.2 s of such frames, the decoder hands back every sample: a 1 kHz tone
// with a peak of 1/32.
TEST(LoudnessLibraries, Mpg123DecodesALayerIIIStreamFedToIt) {
  int error = MPG123_OK;
  std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> decoder(mpg123_new(nullptr, &error),
                                                                   mpg123_delete);
  ASSERT_NE(decoder, nullptr) << mpg123_plain_strerror(error);
  ASSERT_EQ(mpg123_format_none(decoder.get()), MPG123_OK);
  ASSERT_EQ(mpg123_format(decoder.get(), 48000, MPG123_MONO, MPG123_ENC_FLOAT_32), MPG123_OK);
  ASSERT_EQ(mpg123_open_feed(decoder.get()), MPG123_OK);

  const int kFrames = 50;
  const std::vector<unsigned char> frame = toneFrame();
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(mpg123_feed(decoder.get(), frame.data(), frame.size()), MPG123_OK);
  }
  std::vector<float> samples;
  std::vector<float> buffer(4096);
  for (;;) {
    size_t done = 0;
    const int result =
        mpg123_read(decoder.get(), buffer.data(), buffer.size() * sizeof(float), &done);
    samples.insert(samples.end(), buffer.begin(), buffer.begin() + done / sizeof(float));
    if (result == MPG123_NEED_MORE) break;
    ASSERT_TRUE(result == MPG123_OK || result == MPG123_NEW_FORMAT)
        << mpg123_strerror(decoder.get());
  }
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  ASSERT_EQ(mpg123_getformat(decoder.get(), &rate, &channels, &encoding), MPG123_OK);
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(channels, MPG123_MONO);
  EXPECT_EQ(encoding, MPG123_ENC_FLOAT_32);
  ASSERT_EQ(samples.size(), size_t{kFrames} * 1152);

  // One second after the first frame, which holds the decoder's delay.
  int crossings = 0;
  float peak = 0;
  for (size_t i = 1152; i < 1152 + 48000; ++i) {
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    peak = std::max(peak, std::fabs(samples[i]));
  }
  EXPECT_NEAR(crossings, 2000, 40);
  EXPECT_NEAR(peak, 1.0 / 32, 0.05 / 32);
}

}  // namespace
