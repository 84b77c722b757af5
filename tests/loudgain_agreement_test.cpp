// The ReplayGain of every filed track, held against loudgain's (Debian's
// reference scanner) on the same files: pink noise stepping its level at
// three rates, tracks of half a second and 0.7 s, 8 kHz, mono, and masters
// encoded beyond full scale, in a clean album (with a track too short and one
// too quiet to measure, which take the album's values) and in albums with
// loud ones.
// loudgain's peak is a true peak (0.6.8 has no other); ours, as rsgain's by
// default, is the sample peak, so it is held against the sample peak of the
// audio loudgain measures: libavcodec's decoding (ffmpeg's) in 16 bits.
#include <cmath>
#include <sstream>

#include "e2e_fixture.h"

namespace {

class LoudnessAgainstLoudgain : public EndToEnd {
 protected:
  struct Source {
    std::string title;
    std::string graph;                 // an ffmpeg filter graph
    std::vector<std::string> options;  // ffmpeg's options for the MP3
    bool viaOpus = false;              // encoded to Opus first, and the MP3 from that
  };

  // Makes the source's MP3 in the test's folder; returns its path.
  std::string make(const Source& source) {
    const std::string mp3 = root_ + "/" + source.title + ".mp3";
    const std::string opus = root_ + "/" + source.title + ".opus";
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error",     "-y",
                                     "-f",     "lavfi",    "-i", source.graph};
    if (source.viaOpus) {
      args.insert(args.end(), {"-ac", "2", "-c:a", "libopus", "-b:a", "128k", opus});
      EXPECT_EQ(runCaptured(args, root_, {}, {}, "").exitCode, 0) << source.title;
      args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", opus};
    }
    args.insert(args.end(), source.options.begin(), source.options.end());
    args.push_back(mp3);
    EXPECT_EQ(runCaptured(args, root_, {}, {}, "").exitCode, 0) << source.title;
    return mp3;
  }

  struct Measured {
    double gain = 0, peak = 0;
  };
  // loudgain's gain and true peak of each of `files` in album mode, by the
  // file's name, and the album's under "Album".
  std::map<std::string, Measured> loudgain(const std::vector<fs::path>& files) const {
    std::vector<std::string> args = {"loudgain", "-q", "-a", "-s", "s", "-O"};
    for (const fs::path& file : files) args.push_back(file.string());
    const RunResult run = runCaptured(args, root_, {}, {}, "");
    EXPECT_EQ(run.exitCode, 0) << "loudgain (scripts/install-deps.sh installs it)";
    std::map<std::string, Measured> rows;
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);  // the column names
    while (std::getline(lines, line)) {
      std::vector<std::string> columns;
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '\t');) columns.push_back(cell);
      if (columns.size() < 9) continue;
      rows[fs::path(columns[0]).filename().string()] = {std::stod(columns[8]),
                                                        std::stod(columns[3])};
    }
    return rows;
  }

  // The sample peak of `file` decoded by ffmpeg into 16 bits.
  double samplePeak(const fs::path& file) const {
    const RunResult run =
        runCaptured({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-af",
                     "aformat=sample_fmts=s16,astats=metadata=1:reset=0:measure_perchannel=none,"
                     "ametadata=print:file=-",
                     "-f", "null", "-"},
                    root_, {}, {}, "");
    double low = 0, high = 0;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("lavfi.astats.Overall.Min_level=", 0) == 0) low = std::stod(line.substr(31));
      if (line.rfind("lavfi.astats.Overall.Max_level=", 0) == 0) high = std::stod(line.substr(31));
    }
    return std::max(-low, high) / 32768;
  }
};

TEST_F(LoudnessAgainstLoudgain, EveryTrackAndAlbumAgreesWithLoudgain) {
  // Pink noise whose level steps by 4 dB every 3 s.
  auto steps = [](const std::string& rate, int seconds) {
    return "anoisesrc=color=pink:amplitude=0.5:seed=3:sample_rate=" + rate +
           ":duration=" + std::to_string(seconds) +
           ",volume=volume='pow(10,(-24+4*mod(floor(t/3),4))/20)':eval=frame";
  };
  const std::vector<std::string> stereo = {"-ac", "2", "-b:a", "128k"};
  const std::vector<std::string> loud = {"-ac", "2", "-c:a", "libmp3lame", "-b:a", "192k"};
  const std::vector<Source> sources = {
      {"Pink steps 24 kHz", steps("24000", 30), stereo},
      {"Pink steps 44.1 kHz", steps("44100", 30), stereo},
      {"Pink steps 48 kHz", steps("48000", 30), stereo},
      {"Half a second", "anoisesrc=color=pink:duration=0.5:amplitude=0.5:seed=4", stereo},
      {"Seven tenths", "anoisesrc=color=pink:duration=0.7:amplitude=0.5:seed=5", stereo},
      // Too short and too quiet to measure: they take the album's values.
      {"Three tenths", "anoisesrc=color=pink:duration=0.3:amplitude=0.5:seed=6", stereo},
      {"Silence", "anullsrc=duration=5", stereo},
      {"Pink steps 8 kHz", steps("8000", 10), {"-ac", "2", "-b:a", "32k"}},
      {"Pink steps mono", steps("44100", 12), {"-ac", "1", "-b:a", "96k"}},
      // Masters beyond full scale, from floating point: a player's 16 bits clip them.
      {"White at +12 dB", "anoisesrc=color=white:duration=10:amplitude=1:seed=9,volume=12dB", loud},
      {"Pink at +14 dB through Opus",
       "anoisesrc=color=pink:duration=10:amplitude=0.8:seed=10,volume=14dB", loud, true},
      {"Pink at +20 dB through Opus",
       "anoisesrc=color=pink:duration=10:amplitude=0.5:seed=10,volume=20dB", loud, true},
  };
  std::map<std::string, std::string> files;
  for (const Source& source : sources) files[source.title] = make(source);
  const std::map<std::string, std::vector<std::string>> albums = {
      {"Clean",
       {"Pink steps 24 kHz", "Pink steps 44.1 kHz", "Pink steps 48 kHz", "Half a second",
        "Seven tenths", "Three tenths", "Silence", "Pink steps 8 kHz", "Pink steps mono"}},
      {"With a loud one",
       {"Pink steps 44.1 kHz", "Seven tenths", "Pink steps mono", "White at +12 dB"}},
      {"Loud masters",
       {"White at +12 dB", "Pink at +14 dB through Opus", "Pink at +20 dB through Opus"}},
  };
  std::string input;
  int number = 0;
  for (const auto& [name, titles] : albums) {
    const std::string link =
        "https://www.youtube.com/playlist?list=PLalbum" + std::to_string(++number);
    addPlaylist(link, "Band", name, titles, cover("/cover.jpg"));
    // Videos whose ids are eleven characters long, as YouTube's are, so that a
    // rip again takes their tracks from the album.
    json urls = json::array();
    for (size_t k = 0; k < titles.size(); ++k) {
      const std::string video = "https://www.youtube.com/watch?v=lgAlbum" + std::to_string(number) +
                                "v" + std::to_string(10 + k);
      links_[video] = {{"title", titles[k]}, {"uploader", "Band"}, {"audio", files[titles[k]]}};
      urls.push_back(video);
    }
    links_[link]["urls"] = urls;
    input += link + " ";
  }
  const RunResult result = runToEnd(input + "end");
  EXPECT_EQ(result.out.find("ERROR"), std::string::npos) << result.out;

  for (const auto& [name, titles] : albums) {
    SCOPED_TRACE(name);
    std::vector<fs::path> tracks;
    for (const std::string& title : titles)
      tracks.push_back(album("Band", name) / (title + ".mp3"));
    const std::map<std::string, Measured> reference = loudgain(tracks);
    ASSERT_EQ(reference.size(), tracks.size() + 1);
    double albumPeak = 0;
    for (const fs::path& track : tracks) albumPeak = std::max(albumPeak, samplePeak(track));
    for (const fs::path& track : tracks) {
      SCOPED_TRACE(track.filename().string());
      const Tags tags = probeTags(track.string());
      ASSERT_FALSE(tags.albumGain.empty());
      EXPECT_NEAR(std::stod(tags.albumGain), reference.at("Album").gain, 0.05);
      EXPECT_NEAR(std::stod(tags.albumPeak), albumPeak, albumPeak * 0.01);
      const Measured& theirs = reference.at(track.filename().string());
      if (std::isinf(theirs.gain)) {
        EXPECT_EQ(tags.trackGain + tags.trackPeak, "");
        continue;
      }
      ASSERT_FALSE(tags.trackGain.empty());
      EXPECT_NEAR(std::stod(tags.trackGain), theirs.gain, 0.05);
      const double peak = samplePeak(track);
      EXPECT_NEAR(std::stod(tags.trackPeak), peak, peak * 0.01);
      // No sample lies above the true peak.
      EXPECT_LE(std::stod(tags.trackPeak), theirs.peak * 1.01);
    }
  }

  // What every track was tagged with holds when it is read back: a rip again
  // measures none of them again.
  std::map<fs::path, std::string> marked;
  for (const auto& [name, titles] : albums)
    for (const std::string& title : titles) {
      const fs::path track = album("Band", name) / (title + ".mp3");
      marked[track] = markTrackGain(track);
    }
  fs::remove(work_ + "/ytdlp.log");
  const RunResult again = runToEnd(input + "end");
  EXPECT_EQ(again.out.find("ERROR"), std::string::npos) << again.out;
  EXPECT_TRUE(downloaded().empty());
  for (const auto& [track, gain] : marked)
    EXPECT_EQ(probeTags(track.string()).trackGain, gain) << track;
}

}  // namespace
