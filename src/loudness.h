// How loud a track is, as ReplayGain 2.0 takes it: EBU R128's integrated
// loudness and the linear sample peak, measured in the program itself (the
// MP3 decoded by libmpg123, measured by libebur128). With them, the loudness
// of each 400 ms gating block the measurement went through, kept in 0.01 LU
// steps: an album's loudness gates the blocks of all its tracks together, so
// with them it is worked out again from its tracks' tags, without decoding.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct Loudness {
  bool measured = false;  // false: no values (the audio did not decode whole, or is not
                          // measured yet)
  double integrated = 0;  // LUFS
  double peak = 0;        // the largest sample, 1 full scale
  // The gating blocks above the absolute gate (-70 LUFS): how many there are
  // at each loudness, by its step of 0.01 LU above -70 LUFS.
  std::map<int, std::uint32_t> blocks;
};

// Decodes the MP3 `file` and measures it. Not `measured`, with the reason in
// `problem`, when it does not decode whole (cut short, a damaged frame) or
// runs past twelve hours (no track does: a file that says so is hostile).
Loudness measureLoudness(const std::filesystem::path& file, std::string& problem);

// The loudness a track's ReplayGain texts and gating blocks say (the tags
// of an earlier rip, what a kept download keeps beside it); not `measured`
// when one of them is missing or no such text.
Loudness loudnessOfTexts(const std::string& trackGain, const std::string& trackPeak,
                         const std::string& gatingBlocks);

// The loudness of the album of `tracks` together, and its peak: the blocks of
// all its measured tracks gated as one (BS.1770: an absolute gate at -70 LUFS,
// a relative one 10 LU below the loudness of what passed it). False when no
// track is measured.
bool albumLoudness(const std::vector<const Loudness*>& tracks, double& integrated, double& peak);

// ReplayGain's texts: a gain of -18 LUFS minus `loudness`, "-6.52 dB" (two
// decimals, " dB"); a peak, "0.988525" (six decimals).
std::string gainText(double loudness);
std::string peakText(double peak);

// The blocks as one line of text ("v1 <step>:<count> ..."), and back; false
// when the text is no such line.
std::string blocksText(const Loudness& loudness);
bool readBlocks(const std::string& text, Loudness& loudness);
