#include "loudness.h"

#include <ebur128.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <utility>

#include "mpeg_audio.h"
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
// The loudest a 400 ms block can be whose samples are at most full scale:
// the K filter's impulse response sums to at most 3.34 in absolute value (at
// 48 kHz; less at lower rates), so two channels of it come to +12.8 LUFS.
constexpr double kLoudestAtFullScale = 13;
// How far a track's loudness may lie from its blocks' own gated loudness:
// the gain's two decimals and the blocks' 0.01 LU steps each round by half a
// hundredth at most, and a little is to spare.
constexpr double kAgreement = 0.025;

double energyOf(double loudness) { return std::pow(10.0, (loudness + 0.691) / 10); }
double loudnessOf(double energy) { return 10 * std::log10(energy) - 0.691; }

// The loudness of `blocks` (their energies, and how many there are of each)
// gated as BS.1770 gates a programme: those above the absolute gate, and of
// those the ones no more than 10 LU below the loudness of them all. False
// when none passes.
bool gatedLoudness(const std::vector<std::pair<double, std::uint64_t>>& blocks, double& loudness) {
  const double absoluteGate = energyOf(kAbsoluteGate);
  double sum = 0;
  std::uint64_t count = 0;
  for (const auto& [energy, blocksThere] : blocks) {
    if (energy <= absoluteGate) continue;
    sum += energy * static_cast<double>(blocksThere);
    count += blocksThere;
  }
  if (count == 0) return false;
  const double relativeGate = sum / static_cast<double>(count) * std::pow(10.0, kRelativeGate / 10);
  sum = 0;
  count = 0;
  for (const auto& [energy, blocksThere] : blocks) {
    if (energy < relativeGate || energy <= absoluteGate) continue;
    sum += energy * static_cast<double>(blocksThere);
    count += blocksThere;
  }
  if (count == 0 || !std::isfinite(sum)) return false;
  loudness = loudnessOf(sum / static_cast<double>(count));
  return true;
}

// The energy of a block kept in `step`: the middle of the step.
double energyOfStep(int step) { return energyOf(kAbsoluteGate + (step + 0.5) * kStep); }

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

// Feeds the decoded samples (16 bits, the channels interleaved) to the meter
// in steps of 100 ms, the gating blocks' hop, and keeps each block's energy.
class BlockMeter {
 public:
  bool start(unsigned channels, long rate) {
    // The K filter alone: the gating is done here on the blocks kept (the
    // library's own would sum each block's 400 ms again, some 15 % more), and
    // so is the peak, on the samples as they are.
    meter_.state = ebur128_init(channels, rate, EBUR128_MODE_M);
    channels_ = channels;
    hop_ = (static_cast<size_t>(rate) + 5) / 10;
    return meter_.state != nullptr;
  }
  bool started() const { return meter_.state != nullptr; }
  // Adds `count` samples. False when the audio has run past the longest a
  // track may be.
  bool add(const short* samples, size_t count) {
    while (count > 0) {
      const size_t take = std::min(count, hop_ * channels_ - pending_);
      ebur128_add_frames_short(meter_.state, samples, take / channels_);
      for (size_t i = 0; i < take; ++i) peak_ = std::max(peak_, std::abs(int{samples[i]}));
      samples += take;
      count -= take;
      pending_ += take;
      if (pending_ < hop_ * channels_) continue;
      pending_ = 0;
      // A gating block is the last four hops: each hop's energy is summed
      // once (the momentary loudness would sum the 400 ms again each hop).
      double hop = 0;
      hopEnergies_[hops_ % 4] =
          ebur128_loudness_window(meter_.state, 100, &hop) == EBUR128_SUCCESS && std::isfinite(hop)
              ? energyOf(hop)
              : 0;
      if (++hops_ < 4) continue;
      const double block =
          (hopEnergies_[0] + hopEnergies_[1] + hopEnergies_[2] + hopEnergies_[3]) / 4;
      if (block > energyOf(kAbsoluteGate)) blocks_.push_back(block);
    }
    return static_cast<double>(hops_) / 10 <= kLongestSeconds;
  }
  // The loudness and peak of all that was added.
  Loudness finish() {
    Loudness loudness;
    loudness.peak = peak_ / 32768.0;
    std::vector<std::pair<double, std::uint64_t>> blocks;
    for (double block : blocks_) {
      blocks.emplace_back(block, 1);
      ++loudness.blocks[static_cast<int>(std::floor((loudnessOf(block) - kAbsoluteGate) / kStep))];
    }
    loudness.measured = gatedLoudness(blocks, loudness.integrated);
    loudness.tooShortOrQuiet = !loudness.measured;
    return loudness;
  }

 private:
  Meter meter_;
  unsigned channels_ = 0;
  size_t hop_ = 1;
  size_t pending_ = 0;  // the samples of the hop under way added so far
  size_t hops_ = 0;
  int peak_ = 0;  // the largest sample, in the decoder's 16 bits
  double hopEnergies_[4] = {0, 0, 0, 0};
  std::vector<double> blocks_;  // the energy of each block above the absolute gate
};

// Readies the decoder to give its own 16 bits, as a player plays them and
// the reference scanners measure them (a master encoded beyond full scale is
// clipped there), gapless: the flags are added to the defaults, which leave
// out the encoder's delay and padding that the LAME header names.
bool decodeAsPlayed(mpg123_handle* handle) {
  if (mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_RESYNC, 0) != MPG123_OK ||
      mpg123_format_none(handle) != MPG123_OK)
    return false;
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i)
    if (mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) !=
        MPG123_OK)
      return false;
  return mpg123_open_feed(handle) == MPG123_OK;
}

}  // namespace

Loudness measureLoudness(const fs::path& file, std::string& problem) {
  // A cut track ends in a frame cut short, which the decoder takes in its stride.
  if (!readsAsWholeAudio(file)) {
    problem = "its audio is cut short";
    return Loudness();
  }
  static const int ready = mpg123_init();
  Decoder decoder;
  int error = ready;
  if (error == MPG123_OK) decoder.handle = mpg123_new(nullptr, &error);
  if (!decoder.handle || error != MPG123_OK || !decodeAsPlayed(decoder.handle)) {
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
  std::vector<short> output(1 << 15);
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
          mpg123_read(decoder.handle, output.data(), output.size() * sizeof(short), &bytes);
      if (result == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0, encoding = 0;
        if (meter.started() ||
            mpg123_getformat(decoder.handle, &rate, &channels, &encoding) != MPG123_OK ||
            encoding != MPG123_ENC_SIGNED_16 || !meter.start(channels, rate)) {
          problem = "its audio changes its form part-way";
          return Loudness();
        }
        continue;
      }
      if (bytes > 0 && meter.started() && !meter.add(output.data(), bytes / sizeof(short))) {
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
  const Loudness loudness = meter.finish();
  if (!loudness.measured) problem = "it is too short or too quiet to measure";
  return loudness;
}

bool albumLoudness(const std::vector<const Loudness*>& tracks, double& integrated, double& peak) {
  std::map<int, std::uint64_t> steps;
  peak = 0;
  bool any = false;
  for (const Loudness* track : tracks) {
    // A track too short or too quiet to measure has its peak all the same.
    if (track->measured || track->tooShortOrQuiet) peak = std::max(peak, track->peak);
    if (!track->measured) continue;
    any = true;
    for (const auto& [step, count] : track->blocks) steps[step] += count;
  }
  std::vector<std::pair<double, std::uint64_t>> blocks;
  for (const auto& [step, count] : steps) blocks.emplace_back(energyOfStep(step), count);
  return any && gatedLoudness(blocks, integrated);
}

bool loudnessHolds(const Loudness& loudness, double seconds) {
  if (!loudness.measured || !(loudness.peak > 0 && loudness.peak <= 1) ||
      !(loudness.integrated > kAbsoluteGate))
    return false;
  const double loudest = kLoudestAtFullScale + 20 * std::log10(loudness.peak);
  if (loudness.integrated > loudest) return false;
  std::vector<std::pair<double, std::uint64_t>> blocks;
  std::uint64_t count = 0;
  for (const auto& [step, blocksThere] : loudness.blocks) {
    if (kAbsoluteGate + step * kStep > loudest) return false;
    blocks.emplace_back(energyOfStep(step), blocksThere);
    count += blocksThere;
  }
  // A block every 100 ms from the fourth on, and one more for a length the
  // header gives to the millisecond.
  if (count == 0 || static_cast<double>(count) > seconds * 10 - 2) return false;
  double gated = 0;
  return gatedLoudness(blocks, gated) && std::fabs(gated - loudness.integrated) <= kAgreement;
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
