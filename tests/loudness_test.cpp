#include "loudness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// `count` blocks at `loudness` LUFS, as a measurement keeps them.
void addBlocks(Loudness& track, double loudness, std::uint32_t count) {
  track.blocks[static_cast<int>(std::floor((loudness + 70) / 0.01))] += count;
  track.measured = true;
}

// The album's loudness gates the blocks of all its tracks as one: the blocks
// 10 LU below the loudness of all that passed -70 LUFS are left out.
TEST(AlbumLoudness, GatesTheBlocksOfAllItsTracksTogether) {
  const struct {
    const char* what;
    std::vector<std::vector<std::pair<double, std::uint32_t>>> tracks;
    double loudness;
  } cases[] = {
      {"one track of one level", {{{-20, 50}}}, -20},
      {"two of the same level", {{{-23, 50}}, {{-23, 10}}}, -23},
      // The quiet blocks lie below the relative gate: the loud alone count.
      {"a quiet track beside a loud one", {{{-20, 100}}, {{-40, 100}}}, -20},
      // Within 10 LU of each other both count, by energy: 10 log10((1 + 10^-0.5) / 2).
      {"two levels 5 LU apart", {{{-20, 100}}, {{-25, 100}}}, -20 + 10 * std::log10(0.6581139)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Loudness> tracks(c.tracks.size());
    std::vector<const Loudness*> album;
    for (size_t i = 0; i < tracks.size(); ++i) {
      for (const auto& [loudness, count] : c.tracks[i]) addBlocks(tracks[i], loudness, count);
      tracks[i].peak = 0.1 * (i + 1);
      album.push_back(&tracks[i]);
    }
    double loudness = 0, peak = 0;
    ASSERT_TRUE(albumLoudness(album, loudness, peak));
    EXPECT_NEAR(loudness, c.loudness, 0.01);
    EXPECT_DOUBLE_EQ(peak, 0.1 * tracks.size());
  }
  double loudness = 0, peak = 0;
  Loudness unmeasured;
  EXPECT_FALSE(albumLoudness({&unmeasured}, loudness, peak));
}

// The texts as rsgain writes them, and a track's values read back from its
// tags (or what was kept beside a download) as they were written.
TEST(ReplayGainTexts, AreWrittenAndReadBackAsRsgainWritesThem) {
  EXPECT_EQ(gainText(-11.48), "-6.52 dB");
  EXPECT_EQ(gainText(-21), "3.00 dB");
  EXPECT_EQ(peakText(0.9885251), "0.988525");

  Loudness track;
  addBlocks(track, -12.345, 7);
  addBlocks(track, -30, 2);
  const Loudness read = loudnessOfTexts(gainText(-11.48), peakText(0.5), blocksText(track));
  ASSERT_TRUE(read.measured);
  EXPECT_NEAR(read.integrated, -11.48, 1e-9);
  EXPECT_DOUBLE_EQ(read.peak, 0.5);
  EXPECT_EQ(read.blocks, track.blocks);

  for (const auto& [gain, peak, blocks] :
       {std::make_tuple("", "0.5", "v1"), std::make_tuple("-6.52", "0.5", "v1"),
        std::make_tuple("-6.52 dB", "x", "v1"), std::make_tuple("-6.52 dB", "0.5", "v2 1:1"),
        std::make_tuple("-6.52 dB", "0.5", "v1 1:0"), std::make_tuple("-6.52 dB", "0.5", "v1 a:1")})
    EXPECT_FALSE(loudnessOfTexts(gain, peak, blocks).measured)
        << gain << " " << peak << " " << blocks;
}

}  // namespace
