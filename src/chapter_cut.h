// A video's audio cut into its chapters' tracks, gapless: the audio as
// YouTube serves it (Opus in WebM, AAC in MP4) decoded once by one ffmpeg
// run, and each chapter encoded from its own samples to an MP3 of its own
// with the header LAME writes (the encoder's delay and padding in the Info
// frame), at the quality yt-dlp's conversion gives every other track. A
// gapless player then plays the tracks as the video plays, and decoded end to
// end they give the whole, sample for sample at each boundary.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "result.h"

// yt-dlp's default --audio-quality, which its conversion hands libmp3lame as
// VBR quality (-q:a).
constexpr int kTrackQuality = 5;
// The most tracks one cut makes (an album's numbers run to 99).
constexpr size_t kMaxCutTracks = 99;
// How far the last track may run past its end to reach the audio's: a
// record's duration is whole seconds, the audio's end is not.
constexpr double kTailSlack = 3;
// One MP3 frame of MPEG-1 Layer III: a track's length is its chapter's within this.
constexpr long long kFrameSamples = 1152;

// The part of the audio a track holds, in seconds from its start.
struct TrackSpan {
  double start = 0;
  double end = 0;
};

// Cuts `audio` into one MP3 for each of `spans` (in order, none overlapping
// the next) and gives their paths in order: written in `folder` (made when
// missing) as "01.mp3", "02.mp3", ..., each first under a temporary name
// ("01.mp3.part"), renamed once every one is written whole and checked. Each
// is libmp3lame's VBR at `quality` (0 best to 9), with no tag, its samples
// exactly its span's (the boundaries rounded to the sample, the same way for
// the end of one and the start of the next); the last runs on to the audio's
// end, at most kTailSlack past its own. Checked before it counts: each
// track's Info frame must say it holds its span's samples, within
// kFrameSamples (the last: within kTailSlack), so that audio cut short fails
// the cut. The ffmpeg run is held to `limits` (when they set no timeout, to
// two minutes and half the spans' length), and ended once `*limits.stop` is
// set. Reads only the demuxers of what YouTube serves (Matroska/WebM, MP4,
// Ogg) and plain audio files, from the file alone (no other protocol).
// Prints nothing: a failure leaves none of the tracks, and says why.
Result<std::vector<std::filesystem::path>> cutChapters(const std::filesystem::path& audio,
                                                       const std::vector<TrackSpan>& spans,
                                                       const std::filesystem::path& folder,
                                                       const ProcessLimits& limits = {},
                                                       int quality = kTrackQuality);

// How long an MP3 is, decoded gaplessly.
struct GaplessLength {
  long long samples = 0;  // a channel's
  long rate = 0;          // samples a second
};

// The length of the MP3 that starts with `head` (its first 4 kB do): the Info
// or Xing frame's count of frames, less the encoder's delay and padding that
// the LAME tag in it records. An ID3v2 tag in front is skipped. None when it
// has no such frame and tag, or they make no sense.
std::optional<GaplessLength> gaplessLength(const std::string& head);
