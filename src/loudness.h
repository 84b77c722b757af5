// How loud a track is, as ReplayGain 2.0 takes it: EBU R128's integrated
// loudness and the linear sample peak, measured in the program itself on the
// audio a player plays (the MP3 decoded by libmpg123 gapless, the encoder's
// delay and padding left out, into 16 bits, so that a master encoded beyond
// full scale is clipped as it is played; measured with libebur128's
// K-weighting, the gating done here). With them, the loudness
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
  // The audio decoded whole but holds no 400 ms above -70 LUFS (it is too
  // short or too quiet to measure): not `measured`, but its peak is known,
  // and it takes the album's values.
  bool tooShortOrQuiet = false;
  double integrated = 0;  // LUFS
  double peak = 0;        // the largest sample of the decoder's 16 bits, 1 full scale
  // The gating blocks above the absolute gate (-70 LUFS): how many there are
  // at each loudness, by its step of 0.01 LU above -70 LUFS.
  std::map<int, std::uint32_t> blocks;
};

// Decodes the MP3 `file` and measures it. Not `measured`, with the reason in
// `problem`, when it does not decode whole (cut short, a damaged frame), runs
// past twelve hours (no track does: a file that says so is hostile), or is
// too short or too quiet to measure (then `tooShortOrQuiet`, with its peak).
Loudness measureLoudness(const std::filesystem::path& file, std::string& problem);

// The loudness a track's ReplayGain texts and gating blocks say (the tags
// of an earlier rip, what a kept download keeps beside it); not `measured`
// when one of them is missing or no such text.
Loudness loudnessOfTexts(const std::string& trackGain, const std::string& trackPeak,
                         const std::string& gatingBlocks);

// Whether `loudness`, read back from a file (an earlier track's tags, what
// is kept beside a download), can stand for a measurement of its track of
// `seconds` (as its header says; 0 when unknown): measured, plausible (a
// peak the decoder's 16 bits give, above 0 and at most full scale, and no
// louder than that peak allows) and agreeing with itself (as many gating
// blocks as the length holds at most, none louder than the peak allows, and
// their own gated loudness the track's). A track whose values do not hold is
// measured again.
bool loudnessHolds(const Loudness& loudness, double seconds);

// The loudness of the album of `tracks` together, and its peak: the blocks of
// all its measured tracks gated as one (BS.1770: an absolute gate at -70 LUFS,
// a relative one 10 LU below the loudness of what passed it), the peak of
// those and of the tracks too short or too quiet to measure. False when no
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
