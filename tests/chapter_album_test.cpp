// A video whose chapters are an album's tracks is filed as that album: its
// audio downloaded once as YouTube serves it, cut into one gapless MP3 a
// chapter, each track named and tagged as itself; a video whose chapters make
// no album stays one track, as every other video.
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>

#include "e2e_fixture.h"

namespace {

using namespace std::chrono_literals;

class AlbumInOneVideo : public EndToEnd {
 protected:
  static constexpr const char* kId = "chapAlbum01";
  static constexpr int kRate = 48000;
  static std::string link() { return std::string("https://www.youtube.com/watch?v=") + kId; }

  // Five chapters of a minute or so, each a tone of its own, and the titles
  // such uploads give them.
  struct Chapter {
    double start, end;
    const char* title;
    int hertz;
    const char* track;  // the track's title
  };
  static const std::vector<Chapter>& chapters() {
    static const std::vector<Chapter> kChapters = {
        {0, 61, "01. Dawn Chorus", 330, "Dawn Chorus"},
        {61, 125, "2 - Quay Lights", 440, "Quay Lights"},
        {125, 186, "03 Lantern (feat. Ann Brae)", 550, "Lantern (feat. Ann Brae)"},
        {186, 250, "4) Harbour Wall", 660, "Harbour Wall"},
        {250, 312, "Tallow Creek - Last Light", 770, "Last Light"},
    };
    return kChapters;
  }

  // The video's audio as YouTube serves it, Opus: the five tones one after another.
  std::string makeAudio() {
    const std::string file = root_ + "/album.opus";
    if (fs::exists(file)) return file;
    std::string graph;
    for (size_t k = 0; k < chapters().size(); ++k) {
      const Chapter& c = chapters()[k];
      graph += "sine=frequency=" + std::to_string(c.hertz) +
               ":sample_rate=48000:duration=" + std::to_string(c.end - c.start) + "[s" +
               std::to_string(k) + "];";
    }
    for (size_t k = 0; k < chapters().size(); ++k) graph += "[s" + std::to_string(k) + "]";
    graph += "concat=n=" + std::to_string(chapters().size()) + ":v=0:a=1";
    EXPECT_EQ(runCaptured({"ffmpeg", "-nostdin", "-v", "error", "-y", "-filter_complex", graph,
                           "-c:a", "libopus", "-b:a", "48k", file},
                          root_, {}, {}, "")
                  .exitCode,
              0);
    return file;
  }

  void addAlbumVideo(const json& chapterList) {
    json info =
        record("Vinyl Rips Archive", "Tallow Creek - Low Fields (Full Album)", cover("/cover.jpg"));
    info["id"] = kId;
    info["duration"] = 312;
    info["chapters"] = chapterList;
    links_[link()] = {{"info", info},
                      {"title", "Tallow Creek - Low Fields (Full Album)"},
                      {"audio", makeAudio()}};
  }
  static json chapterList() {
    json list = json::array();
    for (const Chapter& c : chapters())
      list.push_back({{"start_time", c.start}, {"end_time", c.end}, {"title", c.title}});
    return list;
  }
  fs::path albumFolder() const { return album("Tallow Creek", "Low Fields"); }

  // The samples of `mp3` decoded as a gapless player decodes it, mono.
  std::vector<int16_t> decode(const fs::path& mp3) const {
    const RunResult decoded =
        runCaptured({"ffmpeg", "-nostdin", "-v", "error", "-i", mp3.string(), "-f", "s16le", "-ac",
                     "1", "-ar", std::to_string(kRate), "-"},
                    root_, {}, {}, "");
    std::vector<int16_t> samples(decoded.out.size() / 2);
    std::memcpy(samples.data(), decoded.out.data(), samples.size() * 2);
    return samples;
  }
  // The tone of `samples` from `from` to `to`, by its zero crossings.
  static double hertz(const std::vector<int16_t>& samples, size_t from, size_t to) {
    size_t crossings = 0;
    for (size_t i = from + 1; i < to && i < samples.size(); ++i)
      crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    return crossings / 2.0 / (static_cast<double>(to - from) / kRate);
  }
};

TEST_F(AlbumInOneVideo, VideoOfChaptersIsFiledAsItsAlbumGaplessEachTrackItself) {
  addAlbumVideo(chapterList());
  const RunResult result = runToEnd(link() + " end");
  EXPECT_EQ(result.out.find("ERROR"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(at("Low Fields", "Tallow Creek", 100)), std::string::npos)
      << result.out;

  std::vector<std::string> names = {"cover.jpg"};
  for (const Chapter& c : chapters()) names.push_back(std::string(c.track) + ".mp3");
  std::sort(names.begin(), names.end());
  ASSERT_EQ(sortedNames(albumFolder()), names);

  size_t position = 0;  // where each track begins in the whole, played end to end
  for (size_t k = 0; k < chapters().size(); ++k) {
    const Chapter& c = chapters()[k];
    SCOPED_TRACE(c.track);
    const fs::path file = albumFolder() / (std::string(c.track) + ".mp3");
    expectTrack(file, c.track, "Tallow Creek", "Low Fields", std::to_string(k + 1));
    const Tags tags = probeTags(file.string());
    EXPECT_EQ(tags.purl, link() + "&t=" + std::to_string(static_cast<int>(c.start)) + "s");
    EXPECT_NE(tags.trackGain, "");
    EXPECT_NE(tags.albumGain, "");
    // Its own length, within a frame, and its own tone to its edges.
    const std::vector<int16_t> samples = decode(file);
    const double expected = (c.end - c.start) * kRate;
    EXPECT_NEAR(static_cast<double>(samples.size()), expected, 1152);
    EXPECT_NEAR(hertz(samples, 0, kRate / 10), c.hertz, c.hertz * 0.03);
    EXPECT_NEAR(hertz(samples, samples.size() - kRate / 10, samples.size()), c.hertz,
                c.hertz * 0.03);
    // The tracks end to end are the whole: each begins where its chapter does.
    EXPECT_NEAR(static_cast<double>(position), c.start * kRate, 1152);
    position += samples.size();
  }
  EXPECT_NEAR(static_cast<double>(position), 312.0 * kRate, 1152);
  // Downloaded once, as it was served.
  EXPECT_EQ(downloaded(), std::vector<std::string>{link()});

  // Ripped again: the tracks are taken from the album, nothing is downloaded.
  fs::remove(work_ + "/ytdlp.log");
  const RunResult again = runToEnd(link() + " end");
  EXPECT_EQ(again.out.find("ERROR"), std::string::npos) << again.out;
  EXPECT_TRUE(downloaded().empty());
  EXPECT_EQ(sortedNames(albumFolder()), names);
}

// Stopped once the video's audio was downloaded, the next rip cuts it
// without downloading it again.
TEST_F(AlbumInOneVideo, RipStoppedAfterTheDownloadCutsItWithoutDownloading) {
  if (target().windows) GTEST_SKIP() << "the program is killed through Linux's processes";
  addAlbumVideo(chapterList());
  auto ripping = std::async(std::launch::async, [&] { return run(link() + " end"); });
  const auto kept = [&] {
    std::error_code error;
    for (fs::recursive_directory_iterator it(work_ + "/tmp/finished", error), end;
         !error && it != end; it.increment(error))
      if (it->path().extension() == ".opus") return true;
    return false;
  };
  ASSERT_TRUE(waitFor(kept, 60s));
  const std::vector<int> programs = running("pellorin");
  ASSERT_EQ(programs.size(), 1u);
  kill(programs[0], SIGKILL);
  ripping.get();
  ASSERT_FALSE(fs::exists(albumFolder()));

  fs::remove(work_ + "/ytdlp.log");
  const RunResult next = runToEnd("end");
  EXPECT_NE(next.out.find(at("Low Fields", "Tallow Creek", 100)), std::string::npos) << next.out;
  EXPECT_TRUE(downloaded().empty());
  EXPECT_EQ(sortedNames(albumFolder()).size(), chapters().size() + 1);
}

// Hostile chapter titles name tracks inside the album's folder, and nothing
// else: a path, a way up, control characters, a title of 10,000 characters.
TEST_F(AlbumInOneVideo, HostileChapterTitlesStayInsideTheAlbum) {
  json list = chapterList();
  list[0]["title"] = "../../../escape";
  list[1]["title"] = "a/b\\c";
  list[2]["title"] = std::string("bell\x07\x1b[2J") + "x";
  list[3]["title"] = std::string(10000, 'w');
  list[4]["title"] = "..";
  addAlbumVideo(list);
  runToEnd(link() + " end");
  const std::vector<std::string> names = sortedNames(albumFolder());
  ASSERT_EQ(names.size(), chapters().size() + 1);
  std::error_code error;
  size_t files = 0;
  for (fs::recursive_directory_iterator it(music_, error), end; !error && it != end;
       it.increment(error))
    if (it->is_regular_file()) {
      ++files;
      EXPECT_EQ(it->path().parent_path(), albumFolder()) << it->path();
    }
  EXPECT_EQ(files, chapters().size() + 1);
}

// Chapters that make no album leave the video one track, as today, with one
// line saying why; one or two chapters say nothing.
TEST_F(AlbumInOneVideo, ChaptersThatMakeNoAlbumLeaveTheVideoOneTrack) {
  const struct {
    const char* what;
    json chapters;
    const char* line;  // what follows "<title>: filed as one track: "; empty for no line
  } cases[] = {
      {"two chapters",
       {{{"start_time", 0}, {"title", "Intro"}}, {{"start_time", 20}, {"title", "Song"}}},
       ""},
      {"all alike",
       {{{"start_time", 0}, {"title", "Part"}},
        {{"start_time", 100}, {"title", "Part"}},
        {{"start_time", 200}, {"title", "Part"}}},
       "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    addAlbumVideo(c.chapters);
    links_[link()]["audio"] = media("tone1.mp3");
    const RunResult result = runToEnd(link() + " end");
    const std::string folder = "Vinyl Rips Archive";
    EXPECT_EQ(
        sortedNames(album(folder, "Tallow Creek - Low Fields (Full Album)")),
        (std::vector<std::string>{"Tallow Creek - Low Fields (Full Album).mp3", "cover.jpg"}));
    const bool said =
        result.out.find("Tallow Creek - Low Fields (Full Album): filed as one track: ") !=
        std::string::npos;
    EXPECT_EQ(said, std::string(c.line) != "") << result.out;
  }
}

}  // namespace
