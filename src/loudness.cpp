#include "loudness.h"

#include <ebur128.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "id3.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

// The loudness gates, BS.1770-4.
constexpr double kAbsoluteGate = -70;
constexpr double kRelativeGate = -10;
// The steps the blocks are kept in: 0.01 LU.
constexpr double kStep = 0.01;
// No track runs this long: a file that decodes longer is hostile.
constexpr double kLongestSeconds = 12 * 3600;

double energyOf(double loudness) { return std::pow(10.0, (loudness + 0.691) / 10); }
double loudnessOf(double energy) { return 10 * std::log10(energy) - 0.691; }

struct Decoder {
  mpg123_handle* handle = nullptr;
  ~Decoder() {
    if (handle) mpg123_delete(handle);
  }
};

struct Meter {
  ebur128_state* state = nullptr;
  ~Meter() {
    if (state) ebur128_destroy(&state);
  }
};

// Feeds the decoded `frames` (interleaved floats) to the meter in steps of
// 100 ms, the gating blocks' hop, and keeps each block's loudness.
class BlockMeter {
 public:
  bool start(unsigned channels, long rate) {
    meter_.state = ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
    channels_ = channels;
    hop_ = (static_cast<size_t>(rate) + 5) / 10;
    return meter_.state != nullptr;
  }
  bool started() const { return meter_.state != nullptr; }
  // Adds `count` samples, the channels interleaved. False when the audio has
  // run past the longest a track may be.
  bool add(const float* samples, size_t count, Loudness& loudness) {
    pending_.insert(pending_.end(), samples, samples + count);
    size_t at = 0;
    while (pending_.size() - at >= hop_ * channels_) {
      ebur128_add_frames_float(meter_.state, pending_.data() + at, hop_);
      at += hop_ * channels_;
      // A gating block is the last four hops: each hop's energy is summed
      // once (the momentary loudness would sum the 400 ms again each hop).
      double hop = 0;
      const double energy =
          ebur128_loudness_window(meter_.state, 100, &hop) == EBUR128_SUCCESS && std::isfinite(hop)
              ? energyOf(hop)
              : 0;
      hopEnergies_[hops_ % 4] = energy;
      if (++hops_ < 4) continue;
      const double block =
          loudnessOf((hopEnergies_[0] + hopEnergies_[1] + hopEnergies_[2] + hopEnergies_[3]) / 4);
      if (block > kAbsoluteGate)
        ++loudness.blocks[static_cast<int>(std::floor((block - kAbsoluteGate) / kStep))];
    }
    pending_.erase(pending_.begin(), pending_.begin() + at);
    return static_cast<double>(hops_) / 10 <= kLongestSeconds;
  }
  // The integrated loudness and peak of all that was added.
  void finish(Loudness& loudness) {
    if (!pending_.empty())
      ebur128_add_frames_float(meter_.state, pending_.data(), pending_.size() / channels_);
    double integrated = 0;
    loudness.measured = ebur128_loudness_global(meter_.state, &integrated) == EBUR128_SUCCESS &&
                        std::isfinite(integrated);
    loudness.integrated = integrated;
    loudness.peak = 0;
    for (unsigned channel = 0; channel < channels_; ++channel) {
      double peak = 0;
      if (ebur128_sample_peak(meter_.state, channel, &peak) == EBUR128_SUCCESS)
        loudness.peak = std::max(loudness.peak, peak);
    }
  }

 private:
  Meter meter_;
  unsigned channels_ = 0;
  size_t hop_ = 1;
  size_t hops_ = 0;
  double hopEnergies_[4] = {0, 0, 0, 0};
  std::vector<float> pending_;
};

}  // namespace

Loudness measureLoudness(const fs::path& file, std::string& problem) {
  Loudness loudness;
  // A cut track ends in a frame cut short, which the decoder takes in its stride.
  if (!readsAsWholeAudio(file)) {
    problem = "its audio is cut short";
    return Loudness();
  }
  static const int ready = mpg123_init();
  Decoder decoder;
  int error = ready;
  if (error == MPG123_OK) decoder.handle = mpg123_new(nullptr, &error);
  if (!decoder.handle || error != MPG123_OK) {
    problem = "the MP3 decoder could not be made ready";
    return Loudness();
  }
  mpg123_param(decoder.handle, MPG123_FLAGS, MPG123_QUIET | MPG123_NO_RESYNC | MPG123_FORCE_FLOAT,
               0);
  if (mpg123_open_feed(decoder.handle) != MPG123_OK) {
    problem = "the MP3 decoder could not be made ready";
    return Loudness();
  }
  std::unique_ptr<FILE, int (*)(FILE*)> in(openFile(utf8FromPath(file), "rb"), std::fclose);
  if (!in) {
    problem = "it cannot be read";
    return Loudness();
  }
  BlockMeter meter;
  std::vector<unsigned char> input(1 << 16);
  std::vector<float> output(1 << 15);
  bool ended = false;
  while (!ended) {
    const size_t got = std::fread(input.data(), 1, input.size(), in.get());
    if (got == 0) {
      if (std::ferror(in.get())) {
        problem = "it cannot be read";
        return Loudness();
      }
      ended = true;
    } else if (mpg123_feed(decoder.handle, input.data(), got) != MPG123_OK) {
      problem = "the MP3 decoder failed";
      return Loudness();
    }
    for (;;) {
      size_t bytes = 0;
      const int result =
          mpg123_read(decoder.handle, output.data(), output.size() * sizeof(float), &bytes);
      if (result == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0, encoding = 0;
        if (meter.started() ||
            mpg123_getformat(decoder.handle, &rate, &channels, &encoding) != MPG123_OK ||
            encoding != MPG123_ENC_FLOAT_32 || !meter.start(channels, rate)) {
          problem = "its audio changes its form part-way";
          return Loudness();
        }
        continue;
      }
      if (bytes > 0 && meter.started() &&
          !meter.add(output.data(), bytes / sizeof(float), loudness)) {
        problem = "it runs longer than any track";
        return Loudness();
      }
      if (result == MPG123_NEED_MORE || result == MPG123_DONE) break;
      if (result != MPG123_OK) {
        problem = "a frame of its audio is damaged";
        return Loudness();
      }
    }
  }
  if (!meter.started()) {
    problem = "it holds no audio";
    return Loudness();
  }
  meter.finish(loudness);
  if (loudness.measured) return loudness;
  problem = "it is too short or too quiet to measure";
  return Loudness();
}

bool albumLoudness(const std::vector<const Loudness*>& tracks, double& integrated, double& peak) {
  std::map<int, std::uint64_t> blocks;
  peak = 0;
  bool any = false;
  for (const Loudness* track : tracks) {
    if (!track->measured) continue;
    any = true;
    peak = std::max(peak, track->peak);
    for (const auto& [step, count] : track->blocks) blocks[step] += count;
  }
  if (!any) return false;
  // A block's loudness is the middle of its step.
  auto energy = [](int step) { return energyOf(kAbsoluteGate + (step + 0.5) * kStep); };
  double sum = 0;
  std::uint64_t count = 0;
  for (const auto& [step, blocksThere] : blocks) {
    sum += energy(step) * static_cast<double>(blocksThere);
    count += blocksThere;
  }
  if (count == 0) return false;
  const double relativeGate = loudnessOf(sum / static_cast<double>(count)) + kRelativeGate;
  sum = 0;
  count = 0;
  for (const auto& [step, blocksThere] : blocks) {
    if (kAbsoluteGate + (step + 0.5) * kStep < relativeGate) continue;
    sum += energy(step) * static_cast<double>(blocksThere);
    count += blocksThere;
  }
  if (count == 0) return false;
  integrated = loudnessOf(sum / static_cast<double>(count));
  return true;
}

std::string gainText(double loudness) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f dB", -18 - loudness);
  return text;
}

std::string peakText(double peak) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", peak);
  return text;
}

Loudness loudnessOfTexts(const std::string& trackGain, const std::string& trackPeak,
                         const std::string& gatingBlocks) {
  Loudness loudness;
  double gain = 0, peak = 0;
  char end[4] = {};
  if (std::sscanf(trackGain.c_str(), "%lf %3s", &gain, end) != 2 || std::string(end) != "dB" ||
      std::sscanf(trackPeak.c_str(), "%lf", &peak) != 1 || !std::isfinite(gain) ||
      !std::isfinite(peak) || peak < 0 || !readBlocks(gatingBlocks, loudness))
    return Loudness();
  loudness.integrated = -18 - gain;
  loudness.peak = peak;
  loudness.measured = true;
  return loudness;
}

std::string blocksText(const Loudness& loudness) {
  std::string text = "v1";
  for (const auto& [step, count] : loudness.blocks)
    text += " " + std::to_string(step) + ":" + std::to_string(count);
  return text;
}

bool readBlocks(const std::string& text, Loudness& loudness) {
  std::istringstream words(text);
  std::string word;
  if (!(words >> word) || word != "v1") return false;
  std::map<int, std::uint32_t> blocks;
  while (words >> word) {
    int step = 0;
    unsigned long count = 0;
    char end = 0;
    if (std::sscanf(word.c_str(), "%d:%lu%c", &step, &count, &end) != 2 || step < 0 ||
        step > 100000 || count == 0 || count > 0xFFFFFFFFul)
      return false;
    blocks[step] = static_cast<std::uint32_t>(count);
  }
  loudness.blocks = blocks;
  return true;
}
