// A track's ReplayGain texts and gating blocks as its tags (or a kept
// download's track.json) hand them back, with the length its header gives:
// the lines "<gain>\n<peak>\n<blocks>\n<seconds>". What holds together gives
// values a measurement can give, whose album values fit the room the tags
// keep for them.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "loudness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
  std::string gain, peak, blocks, seconds;
  std::getline(lines, gain);
  std::getline(lines, peak);
  std::getline(lines, blocks);
  std::getline(lines, seconds);
  const Loudness loudness = loudnessOfTexts(gain, peak, blocks);
  const double length = std::strtod(seconds.c_str(), nullptr);
  if (!loudnessHolds(loudness, std::isfinite(length) ? length : 0)) return 0;
  double album = 0, albumPeak = 0;
  if (!(loudness.peak > 0 && loudness.peak <= 1) || !(loudness.integrated > -70) ||
      loudness.integrated > 13 || !albumLoudness({&loudness}, album, albumPeak) ||
      std::fabs(album - loudness.integrated) > 0.03 || albumPeak != loudness.peak ||
      gainText(album).size() > 9 || peakText(albumPeak).size() > 8)
    std::abort();
  return 0;
}
