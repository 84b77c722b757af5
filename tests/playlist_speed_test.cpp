// What makes a playlist's rip fast without changing its outcome: a dump that
// resolves the first video alone, and tracks tagged as they arrive.
#include <functional>

#include "e2e_fixture.h"

namespace {

class PlaylistSpeed : public EndToEnd {
 protected:
  // The entries that the dumps of `link` resolved, in the order they did.
  std::vector<std::string> resolved(const std::string& link) const {
    std::vector<std::string> entries;
    for (const std::string& line : log()) {
      const size_t hash = line.rfind('#');
      if (line.rfind("resolve dump ", 0) == 0 && hash != std::string::npos &&
          line.compare(hash - link.size(), link.size(), link) == 0)
        entries.push_back(line.substr(hash + 1));
    }
    return entries;
  }
  int dumps(const std::string& link) const {
    int count = 0;
    for (const std::string& line : log())
      if (line.rfind("start dump ", 0) == 0 && line.size() > link.size() &&
          line.compare(line.size() - link.size(), link.size(), link) == 0)
        ++count;
    return count;
  }
};

// A playlist's rip resolves its first video only; when that one is unavailable
// (null in the record), the whole record is dumped as before and the artist
// comes from the first video that names one.
TEST_F(PlaylistSpeed, DumpResolvesTheFirstVideoAloneUnlessItIsUnavailable) {
  const std::string plain = "https://www.youtube.com/playlist?list=PLpl";
  const std::string firstGone = "https://www.youtube.com/playlist?list=PLgo";
  addPlaylist(plain, "Band - Topic", "Album - Plain", {"A", "B", "C"}, cover("/cover.jpg"));
  addPlaylist(firstGone, "Other - Topic", "Album - Gone", {"D", "E", "F"}, cover("/cover.jpg"));
  links_[firstGone]["info"]["entries"][0] = nullptr;
  RunResult result = runToEnd(plain + "\n" + firstGone + "\nend\n");

  std::string output = "0: 1: 2: \n";
  for (const auto& [artist, albumName] : {std::pair{"Band", "Plain"}, {"Other", "Gone"}}) {
    output += gathering() + at(albumName, artist, 30);
    for (int percent : {46, 63, 80, 80, 95, 100}) output += at(albumName, artist, percent);
    output += "\n";
  }
  EXPECT_EQ(result.out, expect(output));
  EXPECT_EQ(dumps(plain), 1);
  EXPECT_EQ(resolved(plain), (std::vector<std::string>{"1"}));
  EXPECT_EQ(dumps(firstGone), 2);
  EXPECT_EQ(resolved(firstGone), (std::vector<std::string>{"1", "1", "2", "3"}));
  expectTrack(album("Band", "Plain") / "C.mp3", "C", "Band", "Plain", "3");
  expectTrack(album("Other", "Gone") / "D.mp3", "D", "Other", "Gone", "1");
}

// Tracks are tagged as they arrive, while others still download; whatever
// order they arrive in, the files, names, numbers and lines are those of tracks
// taken one after another: equal names get their marks in playlist order, and
// a track that cannot be tagged is kept as it came with its line in its place.
// The tags are written around the download's own audio, which stays byte for
// byte.
TEST_F(PlaylistSpeed, TracksArrivingInAnyOrderGiveWhatInOrderGives) {
  writeFile(root_ + "/not-audio.mp3", "this is not audio");
  const std::vector<std::string> titles = {"Same", "Same", "Broken", "same", "Other", "Late"};
  const std::string link = "https://www.youtube.com/playlist?list=PLtag";
  addPlaylist(link, "Band - Topic", "Album - Tagged", titles, cover("/cover.jpg"));
  std::vector<std::string> videos = links_[link]["urls"];
  for (const std::string& video : videos)
    if (links_[video]["title"] == "Broken") links_[video]["audio"] = root_ + "/not-audio.mp3";
  auto ripWithSleeps = [&](const std::function<int(size_t)>& sleepMs) {
    for (size_t i = 0; i < videos.size(); ++i) links_[videos[i]]["sleep_ms"] = sleepMs(i);
    fs::remove_all(music_);
    RunResult result = runToEnd(link + "\nend\n");
    return std::make_pair(result.out, snapshot(album("Band", "Tagged")));
  };
  const auto inOrder = ripWithSleeps([](size_t i) { return static_cast<int>(100 * i); });
  const auto lastFirst = ripWithSleeps([](size_t i) { return static_cast<int>(600 - 100 * i); });

  EXPECT_EQ(lastFirst.first, inOrder.first);
  EXPECT_EQ(lastFirst.second, inOrder.second);
  std::vector<std::string> names;
  for (const auto& [name, content] : lastFirst.second) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Late.mp3", "Other.mp3", "Same (2).mp3", "Same.mp3",
                                             "_Broken.mp3", "cover.jpg", "same (3).mp3"}));
  EXPECT_NE(
      lastFirst.first.find(target().lines(at("Tagged", "Band", 80) + at("Tagged", "Band", 80) +
                                          "ERROR: Couldn't tag tmp/download/_Broken.mp3; the "
                                          "track is kept untagged\n" +
                                          at("Tagged", "Band", 95))),
      std::string::npos)
      << lastFirst.first;
  expectTrack(album("Band", "Tagged") / "Same (2).mp3", "Same", "Band", "Tagged", "2");
  expectTrack(album("Band", "Tagged") / "same (3).mp3", "same", "Band", "Tagged", "4");
  expectTrack(album("Band", "Tagged") / "Late.mp3", "Late", "Band", "Tagged", "6");
  // The videos' tones go 1, 2, 3 in turn.
  EXPECT_EQ(audioFrames(readFile((album("Band", "Tagged") / "Late.mp3").string())),
            audioFrames(readFile(media("tone3.mp3"))));
  EXPECT_EQ(audioFrames(readFile((album("Band", "Tagged") / "Same.mp3").string())),
            audioFrames(readFile(media("tone1.mp3"))));
}

}  // namespace
