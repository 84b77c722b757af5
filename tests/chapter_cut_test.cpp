// The cut with the real ffmpeg: an input of five chapters, each a tone of its
// own, as YouTube serves audio (Opus in WebM, AAC in MP4), cut into tracks
// that are decoded again by ffmpeg and by libmpg123, gapless.
#include "chapter_cut.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <cstring>

#include "id3.h"
#include "mpeg_audio.h"
#include "platform.h"
#include "temp_folder.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The five chapters: their tones and lengths (none a whole number of frames).
const double kTones[] = {250, 410, 620, 830, 1130};
const double kLengths[] = {3.013, 2.5, 3.7, 2.04, 3.1};

class ChapterCutTest : public InTempFolder {
 protected:
  // Runs `tool` (found as the program finds it) with `args`; its output into `output`.
  static int run(const char* tool, const std::vector<std::string>& args,
                 const std::string& output = "") {
    return runProcess(findTool(tool), args, output, {60000, 0}).exitStatus;
  }

  // The five tones one after another, stereo, encoded as `codec` into `file`.
  static void makeInput(const std::string& file, const std::vector<std::string>& codec) {
    std::vector<std::string> args = {"-nostdin", "-v", "error", "-y"};
    std::string graph;
    for (size_t i = 0; i < 5; ++i) {
      char source[64];
      std::snprintf(source, sizeof source, "sine=f=%g:d=%g:r=48000", kTones[i], kLengths[i]);
      args.insert(args.end(), {"-f", "lavfi", "-i", source});
      graph += "[" + std::to_string(i) + "]";
    }
    graph += "concat=n=5:v=0:a=1,aformat=channel_layouts=stereo";
    args.insert(args.end(), {"-filter_complex", graph});
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(file);
    ASSERT_EQ(run("ffmpeg", args), 0) << file;
  }

  // The file decoded by ffmpeg (which honours the LAME header), one channel.
  static std::vector<float> decoded(const fs::path& file) {
    const std::string raw = "decoded.raw";
    EXPECT_EQ(run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", file.string(), "-ac", "1", "-f",
                             "f32le", raw}),
              0);
    const std::string bytes = read(raw);
    std::vector<float> samples(bytes.size() / sizeof(float));
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    fs::remove(raw);
    return samples;
  }

  // The file's first stream as ffprobe sees it: "<codec> <sample rate>".
  static std::string probed(const fs::path& file) {
    EXPECT_EQ(run("ffprobe",
                  {"-v", "error", "-select_streams", "a:0", "-show_entries",
                   "stream=codec_name,sample_rate", "-of", "csv=p=0:s=x", file.string()},
                  "probed.txt"),
              0);
    std::string text = read("probed.txt");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  // How many samples a channel libmpg123 decodes with MPG123_GAPLESS; -1 when it fails.
  static long long mpg123Samples(const fs::path& file) {
    mpg123_init();
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle) return -1;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    long long total = -1;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(handle, file.string().c_str()) == MPG123_OK &&
        mpg123_getformat(handle, &rate, &channels, &encoding) == MPG123_OK) {
      std::vector<unsigned char> buffer(1 << 16);
      size_t bytes = 0;
      long long all = 0;
      int status;
      while ((status = mpg123_read(handle, buffer.data(), buffer.size(), &bytes)) == MPG123_OK)
        all += bytes;
      all += bytes;
      if (status == MPG123_DONE) total = all / (channels * mpg123_encsize(encoding));
    }
    mpg123_close(handle);
    mpg123_delete(handle);
    return total;
  }

  // The power of the tone `frequency` in `count` samples from `from`, through
  // a Hann window (Goertzel), as a share of a full-scale sine's.
  static double tonePower(const std::vector<float>& samples, size_t from, size_t count,
                          double frequency, long rate) {
    const double w = 2 * kPi * frequency / rate;
    double s1 = 0, s2 = 0, windowSum = 0;
    for (size_t i = 0; i < count && from + i < samples.size(); ++i) {
      const double window = 0.5 - 0.5 * std::cos(2 * kPi * i / (count - 1));
      windowSum += window;
      const double s = samples[from + i] * window + 2 * std::cos(w) * s1 - s2;
      s2 = s1;
      s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return windowSum > 0 ? 4 * power / (windowSum * windowSum) : 0;
  }

  // The tone of `samples` in `count` samples from `from`: the index of the
  // loudest of the five, and how loud the next loudest is beside it.
  static size_t loudestTone(const std::vector<float>& samples, size_t from, size_t count, long rate,
                            double& nextShare) {
    double powers[5];
    for (size_t k = 0; k < 5; ++k) powers[k] = tonePower(samples, from, count, kTones[k], rate);
    const size_t loudest = std::max_element(powers, powers + 5) - powers;
    double next = 0;
    for (size_t k = 0; k < 5; ++k)
      if (k != loudest) next = std::max(next, powers[k]);
    nextShare = powers[loudest] > 0 ? next / powers[loudest] : 1;
    return loudest;
  }

  // Where the tone of chapter `k` gives way to that of chapter k + 1, near
  // `near`: the first sample of a 256-sample step whose window hears the
  // second louder.
  static long long toneChange(const std::vector<float>& samples, size_t k, long long near,
                              long rate) {
    const long long window = 512, step = 16;
    for (long long at = std::max(0LL, near - 8192); at < near + 8192; at += step) {
      if (at + window > static_cast<long long>(samples.size())) break;
      if (tonePower(samples, at, window, kTones[k + 1], rate) >
          tonePower(samples, at, window, kTones[k], rate))
        return at + window / 2;
    }
    return -1;
  }

  static std::vector<TrackSpan> chapterSpans() {
    std::vector<TrackSpan> spans;
    double start = 0;
    for (double length : kLengths) {
      spans.push_back({start, start + length});
      start += length;
    }
    return spans;
  }
};

// Each track is its chapter, sample for sample within a frame, by both
// decoders; holds its chapter's tone and no other's, to its very edges; and
// the tracks end to end are the whole, with no gap at a boundary.
TEST_F(ChapterCutTest, EachTrackIsItsChapterAloneAndTheyJoinWithoutAGap) {
  const struct {
    const char* file;
    std::vector<std::string> codec;
    long rate;
  } inputs[] = {
      {"opus.webm", {"-c:a", "libopus", "-b:a", "128k"}, 48000},
      {"aac.m4a", {"-ar", "44100", "-c:a", "aac", "-b:a", "128k"}, 44100},
  };
  const std::vector<TrackSpan> spans = chapterSpans();
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.file);
    makeInput(input.file, input.codec);
    const std::vector<float> whole = decoded(input.file);
    const long rate = input.rate;
    const fs::path folder = fs::path("cut") / input.file;

    const auto cut = cutChapters(input.file, spans, folder);
    ASSERT_TRUE(cut) << cut.problem();
    ASSERT_EQ(cut->size(), 5u);
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, *cut) << "nothing but the tracks is left";

    std::vector<float> joined;
    std::vector<long long> boundaries;  // where each track starts in `joined`
    for (size_t i = 0; i < 5; ++i) {
      SCOPED_TRACE("track " + std::to_string(i + 1));
      const fs::path& track = (*cut)[i];
      EXPECT_EQ(track.filename().string(), "0" + std::to_string(i + 1) + ".mp3");
      EXPECT_EQ(probed(track), "mp3x" + std::to_string(rate));
      const std::vector<float> samples = decoded(track);
      const long long length = static_cast<long long>(samples.size());
      // The last runs on to the end of the audio.
      const long long first = std::llround(spans[i].start * rate);
      const long long chapter = i + 1 < 5 ? std::llround(spans[i].end * rate) - first
                                          : static_cast<long long>(whole.size()) - first;
      EXPECT_NEAR(length, chapter, kFrameSamples);
      EXPECT_NEAR(mpg123Samples(track), length, kFrameSamples);
      const std::optional<GaplessLength> header = gaplessLength(read(track).substr(0, 4096));
      ASSERT_TRUE(header);
      EXPECT_EQ(header->samples, length) << "the Info frame says what the decoder gives";
      EXPECT_EQ(header->rate, rate);

      // Its own tone throughout: over all of it, and in its first and last
      // 2048 samples, where a neighbour's audio would show.
      double next = 0;
      EXPECT_EQ(loudestTone(samples, 0, samples.size(), rate, next), i);
      EXPECT_LT(next, 0.001);
      for (size_t edge : {size_t(0), samples.size() - 2048}) {
        EXPECT_EQ(loudestTone(samples, edge, 2048, rate, next), i) << edge;
        EXPECT_LT(next, 0.01) << edge;
      }
      boundaries.push_back(static_cast<long long>(joined.size()));
      joined.insert(joined.end(), samples.begin(), samples.end());
    }
    EXPECT_NEAR(static_cast<double>(joined.size()), static_cast<double>(whole.size()),
                kFrameSamples);
    for (size_t k = 0; k + 1 < 5; ++k) {
      SCOPED_TRACE("boundary " + std::to_string(k + 1));
      const long long inWhole = toneChange(whole, k, boundaries[k + 1], rate);
      const long long inJoined = toneChange(joined, k, boundaries[k + 1], rate);
      ASSERT_GE(inWhole, 0);
      ASSERT_GE(inJoined, 0);
      EXPECT_NEAR(inJoined, inWhole, kFrameSamples);
      // No gap: the joined tracks are never silent about the boundary.
      for (long long at = boundaries[k + 1] - 2048; at < boundaries[k + 1] + 2048; at += 64) {
        double energy = 0;
        for (long long i = at; i < at + 64; ++i) energy += joined[i] * joined[i];
        ASSERT_GT(energy / 64, 0.001) << "silence at " << at;
      }
    }
  }
}

// Spans that leave parts of the audio out (before the first, between two):
// the tracks hold their own alone.
TEST_F(ChapterCutTest, CutsOnlyTheSpansItIsGiven) {
  makeInput("opus.webm", {"-c:a", "libopus", "-b:a", "128k"});
  const std::vector<TrackSpan> all = chapterSpans();
  const size_t chapters[] = {1, 3, 4};
  const auto cut = cutChapters("opus.webm", {all[1], all[3], all[4]}, "cut");
  ASSERT_TRUE(cut) << cut.problem();
  ASSERT_EQ(cut->size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const TrackSpan& span = all[chapters[i]];
    const std::vector<float> samples = decoded((*cut)[i]);
    EXPECT_NEAR(static_cast<double>(samples.size()), (span.end - span.start) * 48000,
                kFrameSamples);
    double next = 0;
    EXPECT_EQ(loudestTone(samples, 0, samples.size(), 48000, next), chapters[i]);
    EXPECT_LT(next, 0.001);
  }
}

// The tag the tagging step writes in front keeps each track whole and gapless.
TEST_F(ChapterCutTest, TaggedTracksStayWholeAndGapless) {
  makeInput("opus.webm", {"-c:a", "libopus", "-b:a", "64k"});
  const auto cut = cutChapters("opus.webm", chapterSpans(), "cut");
  ASSERT_TRUE(cut) << cut.problem();
  TrackTags tags;
  tags.title = "Dawn Chorus";
  tags.picture = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(5000, 'x');
  tags.trackGain = "-6.52 dB";
  tags.trackPeak = "0.988525";
  for (const fs::path& track : *cut) {
    SCOPED_TRACE(track.string());
    const fs::path copy = track.string() + ".tagged";
    ASSERT_TRUE(writeTaggedCopy(track, copy, tags));
    EXPECT_TRUE(readsAsWholeAudio(copy));
    const long long samples = mpg123Samples(track);
    EXPECT_EQ(mpg123Samples(copy), samples);
    EXPECT_EQ(static_cast<long long>(decoded(copy).size()), samples);
    const std::optional<GaplessLength> header = gaplessLength(read(copy).substr(0, 16384));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->samples, samples);
  }
}

// What cannot be cut leaves no track and says why; what an earlier cut left
// in the folder goes.
TEST_F(ChapterCutTest, LeavesNothingOfACutThatFailsAndSaysWhy) {
  makeInput("opus.webm", {"-c:a", "libopus", "-b:a", "64k"});
  write("not-audio.webm", "hello, this is not audio\n");
  write("playlist.webm", "#EXTM3U\n#EXTINF:10,\nopus.webm\n");
  const std::vector<TrackSpan> spans = chapterSpans();
  std::vector<TrackSpan> many;
  for (int i = 0; i < 100; ++i) many.push_back({i * 0.1, i * 0.1 + 0.1});
  const struct {
    const char* what;
    const char* audio;
    std::vector<TrackSpan> spans;
    int quality;
    const char* problem;  // how it starts
  } cases[] = {
      {"no spans", "opus.webm", {}, 5, "there is no track to cut"},
      {"too many", "opus.webm", many, 5, "100 tracks are more than one cut makes (99)"},
      {"overlapping", "opus.webm", {{0, 3}, {2, 5}}, 5, "track 2 has no span of the audio"},
      {"of no length", "opus.webm", {{0, 3}, {3, 3}}, 5, "track 2 has no span of the audio"},
      {"not a number", "opus.webm", {{0, std::nan("")}}, 5, "track 1 has no span of the audio"},
      {"no such quality", "opus.webm", spans, 10, "the quality 10 is none of libmp3lame's"},
      {"no audio", "not-audio.webm", spans, 5, "ffmpeg couldn't cut it: "},
      {"a playlist posing as audio", "playlist.webm", spans, 5, "ffmpeg couldn't cut it: "},
      {"a missing file", "missing.webm", spans, 5, "ffmpeg couldn't cut it: "},
      {"audio shorter than its chapters",
       "opus.webm",
       {{0, 3.013}, {3.013, 10}, {10, 30}},
       5,
       "the cut's track 3 holds 4.4 s of audio, its chapter 20.0 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("cut/01.mp3", "an earlier cut's");
    write("cut/02.mp3.part", "an earlier cut's");
    const auto cut = cutChapters(c.audio, c.spans, "cut", {}, c.quality);
    EXPECT_FALSE(cut);
    EXPECT_EQ(cut.problem().rfind(c.problem, 0), 0u) << cut.problem();
    const bool checked =
        std::strncmp(c.problem, "ffmpeg", 6) == 0 || std::strncmp(c.problem, "the cut's", 9) == 0;
    if (checked) {
      EXPECT_TRUE(fs::is_empty("cut")) << "a cut that ran leaves nothing";
    }
  }
}

// A cut held past its time, or stopped, is ended, and leaves nothing.
TEST_F(ChapterCutTest, ACutPastItsTimeOrStoppedIsEnded) {
  makeInput("opus.webm", {"-c:a", "libopus", "-b:a", "64k"});
  const auto late = cutChapters("opus.webm", chapterSpans(), "cut", {1, 0});
  EXPECT_FALSE(late);
  EXPECT_EQ(late.problem().rfind("ffmpeg took longer than", 0), 0u) << late.problem();
  EXPECT_TRUE(fs::is_empty("cut"));

  const std::atomic<bool> stop{true};
  ProcessLimits stopped;
  stopped.stop = &stop;
  const auto cut = cutChapters("opus.webm", chapterSpans(), "cut", stopped);
  EXPECT_FALSE(cut);
  EXPECT_EQ(cut.problem(), "the cut was stopped");
  EXPECT_TRUE(fs::is_empty("cut"));
}

// The Info frame read from its bytes: as LAME writes it, and nothing from
// what is cut short or says what cannot be.
TEST(GaplessLength, ReadsTheFramesDelayAndPaddingOfTheInfoFrame) {
  // MPEG-1 Layer III, 48 kHz, stereo: the Xing tag after 32 bytes of side
  // information, with a count of frames (126), of bytes, the TOC, the
  // quality, then the LAME tag: delay 576, padding 576.
  std::string frame = std::string("\xFF\xFB\x54\x00", 4) + std::string(32, '\0') + "Xing" +
                      std::string("\0\0\0\x0F\0\0\0\x7E\0\0\x32\x58", 12) + std::string(100, '\0') +
                      std::string(4, '\0') + "Lavc59.37" + std::string(12, '\0') +
                      std::string("\x24\x02\x40", 3) + std::string(64, '\0');
  std::optional<GaplessLength> length = gaplessLength(frame);
  ASSERT_TRUE(length);
  EXPECT_EQ(length->samples, 126 * 1152 - 576 - 576);
  EXPECT_EQ(length->rate, 48000);
  // Behind an ID3v2 tag of 20 bytes.
  length = gaplessLength(std::string("ID3\x03\0\0\0\0\0\x14", 10) + std::string(20, 'x') + frame);
  ASSERT_TRUE(length);
  EXPECT_EQ(length->samples, 126 * 1152 - 576 - 576);
  // Cut short before its padding, it says nothing.
  for (size_t size = 0; size < 36 + 4 + 4 + 4 + 4 + 100 + 4 + 24; ++size)
    EXPECT_FALSE(gaplessLength(frame.substr(0, size))) << size;

  std::string info = frame;
  info.replace(36, 4, "Info");
  EXPECT_TRUE(gaplessLength(info));
  const struct {
    const char* what;
    size_t at;
    std::string bytes;
  } broken[] = {
      {"no frame sync", 0, "\xFF\x0B"},
      {"Layer II", 1, "\xFD"},
      {"a reserved sample rate", 2, "\x5C"},
      {"no Xing tag", 36, "Xong"},
      {"no count of frames", 40, std::string("\0\0\0\x0E", 4)},
      {"no frames", 44, std::string("\0\0\0\0", 4)},
      {"more delay than audio", 44, std::string("\0\0\0\x01", 4)},
      {"a tag of unsyncsafe size", 0, "ID3\x03\0\0\0\0\x80\x14"},
  };
  for (const auto& b : broken) {
    std::string bytes = frame;
    bytes.replace(b.at, b.bytes.size(), b.bytes);
    EXPECT_FALSE(gaplessLength(bytes)) << b.what;
  }
}

}  // namespace
