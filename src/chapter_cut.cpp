#include "chapter_cut.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform.h"
#include "tools.h"
#include "utils.h"

namespace fs = std::filesystem;

// Why one ffmpeg run and not libmp3lame in the program: the same encoder
// (LAME 3.100 either way; ffmpeg's Info frame holds the delay and padding as
// LAME's own does) and the same CPU. On a 60-minute WebM/Opus album of 12
// chapters (bench/chapter_cut.cpp, five rounds alternating the ways) the cut
// takes 0.99 of the time and CPU of converting it whole as yt-dlp does;
// ffmpeg decoding into a pipe with LAME encoding here takes 1.03 of its CPU
// and 0.81 of its time, the decoder running on a second core beside the
// encoder. That needs a pipe from a child, which the process boundary has on
// neither system, and a static libmp3lame in the Windows build, for about 6 s
// an hour of audio where a core is free. Memory stays one decoder's and an
// encoder a track whatever the length: 58 MB for 12 tracks, 94 MB for 99.
// asegment, not asplit and atrim (see filterGraph): 1.03 of the whole's CPU
// for 99 tracks, against 1.49.

namespace {

// A file's first bytes, enough for its Info frame.
bool readHead(const fs::path& file, std::string& head) {
  std::unique_ptr<FILE, int (*)(FILE*)> in(openFile(utf8FromPath(file), "rb"), std::fclose);
  if (!in) return false;
  head.resize(4096);
  head.resize(std::fread(&head[0], 1, head.size(), in.get()));
  return !std::ferror(in.get());
}

unsigned byteAt(const std::string& bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

unsigned long bigEndian32(const std::string& bytes, size_t at) {
  return static_cast<unsigned long>(byteAt(bytes, at)) << 24 | byteAt(bytes, at + 1) << 16 |
         byteAt(bytes, at + 2) << 8 | byteAt(bytes, at + 3);
}

// A time as ffmpeg's options take it, whole microseconds: the end of one
// track and the start of the next are the same text, so the same sample.
long long microseconds(double seconds) { return std::llround(seconds * 1e6); }

// The sample a time falls on at `rate`, rounded as ffmpeg rounds it.
long long sampleAt(long long us, long rate) { return (us * rate + 500000) / 1000000; }

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

std::string trackName(size_t index) {
  const std::string number = std::to_string(index + 1);
  return (number.size() < 2 ? "0" + number : number) + ".mp3";
}

// The last line that holds more than blanks, cut to a line's length.
std::string lastLine(const std::string& text) {
  const std::vector<std::string> lines = linesFromText(text);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->find_first_not_of(" \t") == std::string::npos) continue;
    return line->substr(0, 300);
  }
  return "";
}

// Why the spans cannot be cut; empty when they can.
std::string spansProblem(const std::vector<TrackSpan>& spans, int quality) {
  if (spans.empty()) return "there is no track to cut";
  if (spans.size() > kMaxCutTracks)
    return std::to_string(spans.size()) + " tracks are more than one cut makes (" +
           std::to_string(kMaxCutTracks) + ")";
  if (quality < 0 || quality > 9)
    return "the quality " + std::to_string(quality) + " is none of libmp3lame's (0 to 9)";
  for (size_t i = 0; i < spans.size(); ++i) {
    const TrackSpan& span = spans[i];
    const bool usable = std::isfinite(span.start) && std::isfinite(span.end) && span.start >= 0 &&
                        span.end <= 24 * 3600 &&
                        microseconds(span.end) > microseconds(span.start) &&
                        (i == 0 || microseconds(span.start) >= microseconds(spans[i - 1].end));
    if (!usable)
      return "track " + std::to_string(i + 1) + " has no span of the audio (" +
             secondsText(span.start) + " to " + secondsText(span.end) + ")";
  }
  return "";
}

// The filter graph: the decoded audio's timestamps counted in samples from
// its first (whatever the container said of its start), cut by asegment at
// each span's start and end into one segment a track, and those of no track
// (before the first, between two, after the last) dropped. Each sample goes
// to one output: asplit with atrim would hand every output every sample.
std::string filterGraph(const std::vector<TrackSpan>& spans) {
  std::string points, outputs, dropped;
  long long reached = 0;
  size_t unused = 0;
  auto cutAt = [&](long long us, const std::string& segment) {
    points += (points.empty() ? "" : "|") + std::to_string(us) + "us";
    outputs += "[" + segment + "]";
    reached = us;
  };
  auto drop = [&]() {
    const std::string segment = "x" + std::to_string(unused++);
    dropped += ";[" + segment + "]anullsink";
    return segment;
  };
  for (size_t i = 0; i < spans.size(); ++i) {
    const long long start = microseconds(spans[i].start);
    if (start > reached) cutAt(start, drop());
    const bool last = i + 1 == spans.size();
    cutAt(microseconds(last ? spans[i].end + kTailSlack : spans[i].end), "o" + std::to_string(i));
  }
  outputs += "[" + drop() + "]";
  return "[0:a:0]asetpts=N/SR/TB,asegment=timestamps=" + points + outputs + dropped;
}

// Why the written track `file` is not the span's; empty when it is.
std::string trackProblem(const fs::path& file, const TrackSpan& span, size_t index, bool last) {
  std::string head;
  const std::string track = "track " + std::to_string(index + 1);
  if (!readHead(file, head)) return "the cut's " + track + " cannot be read";
  const std::optional<GaplessLength> length = gaplessLength(head);
  if (!length) return "the cut's " + track + " has no gapless header";
  const long long samples = length->samples;
  const long rate = length->rate;
  const long long expected =
      sampleAt(microseconds(span.end), rate) - sampleAt(microseconds(span.start), rate);
  const long long slack = last ? std::llround(kTailSlack * rate) : kFrameSamples;
  if (std::llabs(samples - expected) <= slack) return "";
  return "the cut's " + track + " holds " + secondsText(static_cast<double>(samples) / rate) +
         " of audio, its chapter " + secondsText(span.end - span.start);
}

}  // namespace

std::optional<GaplessLength> gaplessLength(const std::string& head) {
  size_t at = 0;
  if (head.size() >= 10 && head.compare(0, 3, "ID3") == 0) {
    // Its size is syncsafe: seven bits a byte; a footer adds ten bytes.
    unsigned long size = 0;
    for (size_t i = 6; i < 10; ++i) {
      if (byteAt(head, i) & 0x80) return std::nullopt;
      size = size << 7 | byteAt(head, i);
    }
    at = 10 + size + ((byteAt(head, 5) & 0x10) ? 10 : 0);
  }
  if (at + 4 > head.size()) return std::nullopt;
  const unsigned long header = bigEndian32(head, at);
  const unsigned version = (header >> 19) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const unsigned layer = (header >> 17) & 3;    // 1: Layer III
  const unsigned rateIndex = (header >> 10) & 3;
  const bool mono = ((header >> 6) & 3) == 3;
  if ((header >> 21) != 0x7FF || version == 1 || layer != 1 || rateIndex == 3) return std::nullopt;
  static const long kRates[] = {44100, 48000, 32000};
  GaplessLength length;
  length.rate = kRates[rateIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
  const long long frameSamples = version == 3 ? 1152 : 576;
  // The Info frame follows the side information.
  size_t tag = at + 4 + (version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  if (tag + 8 > head.size() ||
      (head.compare(tag, 4, "Xing") != 0 && head.compare(tag, 4, "Info") != 0))
    return std::nullopt;
  const unsigned long flags = bigEndian32(head, tag + 4);
  if (!(flags & 1)) return std::nullopt;  // no count of frames
  tag += 8;
  if (tag + 4 > head.size()) return std::nullopt;
  const unsigned long frames = bigEndian32(head, tag);
  tag += 4 + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
  // The LAME tag: the encoder's name (9 bytes), then 12 bytes, then the
  // delay and the padding, 12 bits each.
  if (tag + 24 > head.size()) return std::nullopt;
  const unsigned long delays = static_cast<unsigned long>(byteAt(head, tag + 21)) << 16 |
                               byteAt(head, tag + 22) << 8 | byteAt(head, tag + 23);
  const long long delay = delays >> 12, padding = delays & 0xFFF;
  length.samples = static_cast<long long>(frames) * frameSamples - delay - padding;
  if (length.samples <= 0) return std::nullopt;
  return length;
}

Result<std::vector<fs::path>> cutChapters(const fs::path& audio,
                                          const std::vector<TrackSpan>& spans,
                                          const fs::path& folder, const ProcessLimits& limits,
                                          int quality) {
  const std::string unusable = spansProblem(spans, quality);
  if (!unusable.empty()) return Problem{unusable};
  if (const std::error_code error = makeDurableFolders(folder))
    return Problem{failureText("Couldn't make", folder, error)};
  const fs::path log = folder / "cut.log";
  std::vector<fs::path> written, tracks;
  for (size_t i = 0; i < spans.size(); ++i) {
    tracks.push_back(folder / trackName(i));
    written.push_back(folder / (trackName(i) + ".part"));
  }
  // Leaves none of the tracks, nor what was written for them.
  auto removeAllWritten = [&]() {
    std::error_code error;
    for (size_t i = 0; i < spans.size(); ++i) {
      if (!error) error = removeTree(written[i]);
      if (!error) error = removeTree(tracks[i]);
    }
    if (!error) error = removeTree(log);
    return error;
  };
  auto failed = [&](const std::string& problem) {
    const std::error_code error = removeAllWritten();
    return Problem{error ? problem + "; and what it wrote is left: " + error.message() : problem};
  };
  if (const std::error_code error = removeAllWritten())
    return failed(failureText("Couldn't remove", folder, error));

  std::vector<std::string> args = {"-nostdin",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-y",
                                   "-protocol_whitelist",
                                   "file",
                                   "-format_whitelist",
                                   "matroska,mov,ogg,wav,flac,mp3,aac",
                                   "-i",
                                   utf8FromPath(audio),
                                   "-filter_complex",
                                   filterGraph(spans)};
  for (size_t i = 0; i < spans.size(); ++i)
    args.insert(args.end(),
                {"-map", "[o" + std::to_string(i) + "]", "-map_metadata", "-1", "-id3v2_version",
                 "0", "-write_xing", "1", "-c:a", "libmp3lame", "-q:a", std::to_string(quality),
                 "-f", "mp3", utf8FromPath(written[i])});
  ProcessLimits bounded = limits;
  if (bounded.timeoutMs == 0)
    bounded.timeoutMs = 120000 + static_cast<long long>(spans.back().end * 500);
  const ProcessResult run = runTool(ffmpegPath(), args, "", bounded, utf8FromPath(log));
  if (!run.failure.empty()) return failed(toolStartFailure(run.failure, "ffmpeg"));
  if (limits.stop && limits.stop->load()) return failed("the cut was stopped");
  if (run.timedOut)
    return failed("ffmpeg took longer than " + std::to_string(bounded.timeoutMs / 1000) +
                  " s to cut it");
  if (run.exitStatus != 0) {
    std::string said;
    readWholeFile(utf8FromPath(log), said);
    const std::string line = lastLine(said);
    return failed("ffmpeg couldn't cut it" + (line.empty() ? std::string() : ": " + line));
  }
  for (size_t i = 0; i < spans.size(); ++i) {
    const std::string problem = trackProblem(written[i], spans[i], i, i + 1 == spans.size());
    if (!problem.empty()) return failed(problem);
  }
  for (size_t i = 0; i < spans.size(); ++i) {
    std::string reason;
    if (!replaceAtomically(written[i], tracks[i], reason))
      return failed("Couldn't put " + utf8FromPath(tracks[i]) + " in place: " + reason);
  }
  if (const std::error_code error = removeTree(log))
    return failed(failureText("Couldn't remove", log, error));
  return tracks;
}
