// Every filed track carries ReplayGain 2.0 as rsgain and beets write it: its
// own gain and peak, the album's over all its tracks together, measured in
// the program; held here against ffmpeg's own EBU R128 meter. A track taken
// from an earlier rip keeps its values; a track that does not decode whole has
// none.
#include <cmath>
#include <future>
#include <regex>
#include <sstream>

#include "e2e_fixture.h"

namespace {

class ReplayGain : public EndToEnd {
 protected:
  static constexpr const char* kLink = "https://www.youtube.com/playlist?list=PLloudness";
  static std::string id(int k) { return "loudVideo0" + std::to_string(k); }
  static std::string video(int k) { return "https://www.youtube.com/watch?v=" + id(k); }
  static std::string title(int k) { return "Level " + std::to_string(k + 1); }

  // Eight seconds of audio at a known level each: tones, and pink noise.
  void makeLevels() {
    const char* const kGraphs[] = {"sine=frequency=440:duration=8,volume=12dB",
                                   "sine=frequency=1000:duration=8,volume=4dB",
                                   "anoisesrc=color=pink:duration=8:amplitude=0.4:seed=7",
                                   "sine=frequency=220:duration=8,volume=16dB"};
    for (int k = 0; k < 4; ++k) {
      const std::string file = level(k);
      ASSERT_EQ(runCaptured({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                             kGraphs[k], "-ac", "2", "-b:a", "128k", file},
                            root_, {}, {}, "")
                    .exitCode,
                0);
    }
  }
  std::string level(int k) const { return root_ + "/level" + std::to_string(k) + ".mp3"; }

  // The playlist "Levels" by "Band" of the first `videos` levels.
  void addLevels(int videos) {
    std::vector<std::string> titles;
    for (int k = 0; k < videos; ++k) titles.push_back(title(k));
    addPlaylist(kLink, "Band", "Levels", titles, cover("/cover.jpg"));
    json urls = json::array();
    for (int k = 0; k < videos; ++k) {
      links_[video(k)] = {{"title", title(k)}, {"uploader", "Band"}, {"audio", level(k)}};
      urls.push_back(video(k));
    }
    links_[kLink]["urls"] = urls;
  }
  fs::path track(int k) const { return album("Band", "Levels") / (title(k) + ".mp3"); }

  // ffmpeg's integrated loudness and sample peak of `files` played one after another.
  struct Measured {
    double loudness = 0, peak = 0;
  };
  Measured ffmpegMeasure(const std::vector<fs::path>& files) const {
    std::vector<std::string> args = {"ffmpeg",   "-nostdin", "-hide_banner",
                                     "-nostats", "-v",       "error"};
    std::string graph;
    for (size_t i = 0; i < files.size(); ++i) {
      args.insert(args.end(), {"-i", files[i].string()});
      graph += "[" + std::to_string(i) + ":a]";
    }
    graph += "concat=n=" + std::to_string(files.size()) +
             ":v=0:a=1,ebur128=metadata=1:peak=sample,ametadata=print:file=-";
    args.insert(args.end(), {"-filter_complex", graph, "-f", "null", "-"});
    const RunResult run = runCaptured(args, root_, {}, {}, "");
    Measured measured;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("lavfi.r128.I=", 0) == 0) measured.loudness = std::stod(line.substr(13));
      if (line.rfind("lavfi.r128.sample_peak=", 0) == 0) measured.peak = std::stod(line.substr(23));
    }
    return measured;
  }

  static double gainOf(const std::string& text) { return std::stod(text); }

  std::string markTrackGain(int k) const { return ::markTrackGain(track(k)); }

  // Writes an old volume adjustment frame (ID3v2.3's RVAD) into track `k`'s
  // tag, where its padding begins, as other programs did before ReplayGain.
  void addVolumeFrame(int k) const {
    std::string bytes = readFile(track(k).string());
    ASSERT_EQ(bytes.compare(0, 4, std::string("ID3\3", 4)), 0);
    auto number = [&](size_t at, int bits) {
      size_t value = 0;
      for (size_t i = at; i < at + 4; ++i)
        value = (value << bits) | static_cast<unsigned char>(bytes[i]);
      return value;
    };
    const size_t end = 10 + number(6, 7);
    size_t at = 10;
    while (at + 10 <= end && bytes[at] != '\0') at += 10 + number(at + 4, 8);
    const std::string frame = std::string("RVAD\0\0\0\x0a\0\0\x03\x10", 12) +
                              std::string("\x10\0\x10\0\x7f\xff\x7f\xff", 8);
    ASSERT_LE(at + frame.size(), end) << "no padding for the frame";
    bytes.replace(at, frame.size(), frame);
    writeFile(track(k).string(), bytes);
  }

  // A track's values as ffmpeg measures its audio (the level it was made
  // of), and in the formats rsgain writes.
  void expectTrackValues(const Tags& tags, const fs::path& file) const {
    static const std::regex gain(R"(-?\d+\.\d\d dB)"), peak(R"(\d\.\d{6})");
    EXPECT_TRUE(std::regex_match(tags.trackGain, gain)) << tags.trackGain;
    EXPECT_TRUE(std::regex_match(tags.trackPeak, peak)) << tags.trackPeak;
    EXPECT_TRUE(std::regex_match(tags.albumGain, gain)) << tags.albumGain;
    EXPECT_TRUE(std::regex_match(tags.albumPeak, peak)) << tags.albumPeak;
    const Measured measured = ffmpegMeasure({file});
    EXPECT_NEAR(gainOf(tags.trackGain), -18 - measured.loudness, 0.1);
    EXPECT_NEAR(std::stod(tags.trackPeak), measured.peak, measured.peak * 0.01);
  }
  // Every track's album values are those of the levels `played` together.
  void expectAlbumValues(const std::vector<int>& played) const {
    std::vector<fs::path> sources;
    for (int k : played) sources.push_back(level(k));
    const Measured album = ffmpegMeasure(sources);
    double peak = 0;
    for (const fs::path& source : sources) peak = std::max(peak, ffmpegMeasure({source}).peak);
    for (int k : played) {
      const fs::path file = track(k);
      SCOPED_TRACE(file.string());
      const Tags tags = probeTags(file.string());
      EXPECT_NEAR(gainOf(tags.albumGain), -18 - album.loudness, 0.1);
      EXPECT_NEAR(std::stod(tags.albumPeak), peak, peak * 0.01);
    }
  }
};

TEST_F(ReplayGain, EveryTrackHasItsOwnAndTheAlbumsGain) {
  makeLevels();
  addLevels(3);
  RunResult result = runToEnd(std::string(kLink) + " end");
  EXPECT_EQ(result.out.find("ERROR"), std::string::npos) << result.out;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(title(k));
    expectTrackValues(probeTags(track(k).string()), level(k));
  }
  expectAlbumValues({0, 1, 2});
}

// A rip again with a video more: the tracks taken from the album keep their
// own values (not measured again: a value set in the tag stays), lose any
// older volume frame, and every track gets the new album's values. A rip
// again of an album that is as it was measures none of them again.
TEST_F(ReplayGain, RipAgainKeepsEachTracksValuesAndWorksOutTheAlbumsAnew) {
  makeLevels();
  addLevels(3);
  runToEnd(std::string(kLink) + " end");
  const std::string marked = markTrackGain(0);
  ASSERT_NE(marked, "");
  addVolumeFrame(1);
  ASSERT_NE(readFile(track(1).string()).find("RVAD"), std::string::npos);

  addLevels(4);
  fs::remove(work_ + "/ytdlp.log");
  RunResult again = runToEnd(std::string(kLink) + " end");
  EXPECT_EQ(again.out.find("ERROR"), std::string::npos) << again.out;
  EXPECT_EQ(downloaded(), std::vector<std::string>{video(3)});
  EXPECT_EQ(probeTags(track(0).string()).trackGain, marked);
  EXPECT_EQ(readFile(track(1).string()).find("RVAD"), std::string::npos);
  expectTrackValues(probeTags(track(1).string()), level(1));
  expectTrackValues(probeTags(track(3).string()), level(3));
  expectAlbumValues({0, 1, 2, 3});

  std::map<std::string, Tags> before;
  for (int k = 0; k < 4; ++k) {
    ASSERT_NE(markTrackGain(k), "");
    before[title(k)] = probeTags(track(k).string());
  }
  fs::remove(work_ + "/ytdlp.log");
  runToEnd(std::string(kLink) + " end");
  EXPECT_TRUE(downloaded().empty());
  for (int k = 0; k < 4; ++k) {
    const Tags now = probeTags(track(k).string());
    EXPECT_EQ(now.trackGain, before[title(k)].trackGain);
    EXPECT_EQ(now.albumGain, before[title(k)].albumGain);
  }
}

// A track whose audio does not decode whole (a damaged frame, cut short) is
// filed without ReplayGain, with one line; the album's values come from the
// others.
TEST_F(ReplayGain, TrackThatDoesNotDecodeWholeHasNone) {
  makeLevels();
  std::string damaged = readFile(level(1));
  for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 2000; ++i) damaged[i] = '\0';
  writeFile(level(1), damaged);
  std::string cut = readFile(level(2));
  writeFile(level(2), cut.substr(0, cut.size() / 2 + 777));
  addLevels(4);
  RunResult result = runToEnd(std::string(kLink) + " end");

  for (const auto& [k, why] : {std::make_pair(1, "a frame of its audio is damaged"),
                               std::make_pair(2, "its audio is cut short")}) {
    SCOPED_TRACE(title(k));
    const std::string line = "ERROR: Couldn't measure how loud tmp/download/" + title(k) +
                             ".mp3 is (" + why + "); it has no ReplayGain tags";
    const size_t said = result.out.find(line);
    EXPECT_NE(said, std::string::npos) << result.out;
    EXPECT_EQ(result.out.find(line, said + 1), std::string::npos) << result.out;
    const Tags tags = probeTags(track(k).string());
    EXPECT_EQ(tags.trackGain + tags.trackPeak + tags.albumGain + tags.albumPeak, "");
  }
  expectTrackValues(probeTags(track(0).string()), level(0));
  expectTrackValues(probeTags(track(3).string()), level(3));
  expectAlbumValues({0, 3});
}

// The work of each track shares one pool of workers, as many as the cores
// (two at least): an album of 120 earlier tracks without ReplayGain, each
// measured as it is taken, ripped again on one core, never runs more threads
// than those workers and the rip's own few (the main thread, the cover's, the
// listing's; and a sanitizer's own, where one runs).
TEST_F(ReplayGain, ManyTracksMeasuredAtOnceShareABoundedPool) {
  const int kTracks = 120;
  std::vector<std::string> titles;
  for (int k = 0; k < kTracks; ++k) titles.push_back("Track " + std::to_string(k + 1));
  addPlaylist(kLink, "Band", "Levels", titles, cover("/cover.jpg"));
  json urls = json::array();
  for (int k = 0; k < kTracks; ++k) {
    char id[16];
    std::snprintf(id, sizeof id, "many%07d", k);
    const std::string link = std::string("https://www.youtube.com/watch?v=") + id;
    links_[link] = {{"title", titles[k]}, {"uploader", "Band"}, {"audio", media("tone1.mp3")}};
    urls.push_back(link);
  }
  links_[kLink]["urls"] = urls;
  runToEnd(std::string(kLink) + " end");
  // As an earlier version filed them: no ReplayGain.
  for (int k = 0; k < kTracks; ++k) {
    const std::string file = (album("Band", "Levels") / (titles[k] + ".mp3")).string();
    std::string bytes = readFile(file);
    for (const char* name : {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK"}) {
      const size_t at = bytes.find(name);
      ASSERT_NE(at, std::string::npos) << file;
      bytes[at] = 'X';
    }
    writeFile(file, bytes);
  }

  fs::remove(work_ + "/ytdlp.log");
  auto ripping = std::async(std::launch::async, [&] {
    return run(std::string(kLink) + " end", {}, {"taskset", "-c", "0"});
  });
  size_t most = 0;
  while (ripping.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
    for (int pid : running("pellorin")) {
      std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
      for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
          most = std::max<size_t>(most, std::stoul(line.substr(8)));
    }
  }
  const RunResult again = ripping.get();
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.out.find("ERROR"), std::string::npos) << again.out;
  EXPECT_TRUE(downloaded().empty());
  EXPECT_GT(most, 0u);
  EXPECT_LE(most, 2u + 4u);
  const Tags tags = probeTags((album("Band", "Levels") / (titles[77] + ".mp3")).string());
  EXPECT_NE(tags.trackGain, "");
  EXPECT_NE(tags.albumGain, "");
}

}  // namespace
