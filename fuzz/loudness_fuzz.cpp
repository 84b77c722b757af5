// An MP3 of any bytes, decoded and measured as a downloaded track is: the
// measurement ends, and either gives values a track can have or none.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "loudness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file =
      "/tmp/pellorin-loudness-fuzz-" + std::to_string(getpid()) + ".mp3";
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  std::string problem;
  const Loudness loudness = measureLoudness(file, problem);
  // The decoder's 16 bits give no peak above full scale.
  if (loudness.measured && (!std::isfinite(loudness.integrated) || loudness.peak < 0 ||
                            loudness.peak > 1 || !problem.empty()))
    std::abort();
  if (!loudness.measured && problem.empty()) std::abort();
  return 0;
}
