// What makes a playlist's rip fast without changing its outcome: a dump that
// resolves the first video alone, and tagging four tracks at once.
#include <sstream>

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

// Tagged four at a time, a playlist gives the same files, names, numbers and
// lines as tagged one at a time: equal titles numbered in playlist order, a
// track that cannot be tagged kept as it came with its line in its place,
// whatever order the runs end in. ffmpeg is wrapped: to run one at a time
// (under a lock), or with the later tracks finishing first.
TEST_F(PlaylistSpeed, TaggingFourAtOnceGivesWhatOneAtATimeGives) {
  if (target().windows) GTEST_SKIP() << "the ffmpeg wrapper is a shell script";
  writeFile(root_ + "/not-audio.mp3", "this is not audio");
  const std::vector<std::string> titles = {"Same", "Same", "Broken", "same", "Other", "Late"};
  const std::string link = "https://www.youtube.com/playlist?list=PLtag";
  addPlaylist(link, "Band - Topic", "Album - Tagged", titles, cover("/cover.jpg"));
  for (const std::string video : links_[link]["urls"])
    if (links_[video]["title"] == "Broken") links_[video]["audio"] = root_ + "/not-audio.mp3";

  const std::string wrapper = work_ + "/" + target().tool("ffmpeg");
  const std::string runs = root_ + "/ffmpeg-runs";
  auto runWith = [&](const std::string& body) {
    fs::remove(wrapper);
    writeFile(wrapper, "#!/bin/sh\n" + body);
    fs::permissions(wrapper, fs::perms::owner_all);
    fs::remove_all(music_);
    fs::remove(runs);
    RunResult result = runToEnd(link + "\nend\n");
    return std::make_pair(result.out, snapshot(album("Band", "Tagged")));
  };
  // Each run logs "<start> <end>" in nanoseconds; a tagging run's track number
  // sets how long it waits first: the last track the shortest.
  const std::string timed =
      "n=0\nfor a; do case $a in track=*) n=${a#track=};; esac; done\n"
      "s=$(date +%s%N)\n[ $n -gt 0 ] && sleep 0.$((7 - n))\n"
      "/usr/bin/ffmpeg \"$@\"; r=$?\necho \"$s $(date +%s%N)\" >> " +
      runs + "\nexit $r\n";
  const auto oneAtATime = runWith("exec flock " + root_ + "/ffmpeg.lock sh -c '" +
                                  "exec /usr/bin/ffmpeg \"$@\"' ffmpeg \"$@\"\n");
  const auto fourAtOnce = runWith(timed);

  EXPECT_EQ(fourAtOnce.first, oneAtATime.first);
  EXPECT_EQ(fourAtOnce.second, oneAtATime.second);
  std::vector<std::string> names;
  for (const auto& [name, content] : fourAtOnce.second) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Late.mp3", "Other.mp3", "Same (2).mp3", "Same.mp3",
                                             "_Broken.mp3", "cover.jpg", "same (3).mp3"}));
  EXPECT_NE(fourAtOnce.first.find(at("Tagged", "Band", 80) + at("Tagged", "Band", 80) +
                                  "ERROR: Couldn't tag tmp/download/_Broken.mp3; the track is "
                                  "kept untagged\n" +
                                  at("Tagged", "Band", 95)),
            std::string::npos)
      << fourAtOnce.first;
  expectTrack(album("Band", "Tagged") / "Same (2).mp3", "Same", "Band", "Tagged", "2");
  expectTrack(album("Band", "Tagged") / "same (3).mp3", "same", "Band", "Tagged", "4");
  expectTrack(album("Band", "Tagged") / "Late.mp3", "Late", "Band", "Tagged", "6");

  // At most four ran at once, and more than one did.
  std::vector<std::pair<long long, int>> events;
  std::istringstream in(readFile(runs));
  for (long long start, end; in >> start >> end;) {
    events.push_back({start, 1});
    events.push_back({end, -1});
  }
  std::sort(events.begin(), events.end());
  int running = 0, most = 0;
  for (const auto& event : events) most = std::max(most, running += event.second);
  EXPECT_GT(most, 1);
  EXPECT_LE(most, 4);
}

}  // namespace
