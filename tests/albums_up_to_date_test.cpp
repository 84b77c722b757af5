// Albums ripped again as their playlists change: each track names the video
// it came from, so a rip of the same album again takes the whole tracks it
// already has from there and downloads only what is new (or damaged), and
// updates the album when nothing of the earlier rip is lost.
#include "e2e_fixture.h"

namespace {

const std::string kLink = "https://www.youtube.com/playlist?list=UP";

class AlbumsUpToDate : public EndToEnd {
 protected:
  // Video `index`'s link, its id eleven characters as YouTube's are.
  static std::string video(int index) {
    return "https://www.youtube.com/watch?v=UpToDate00" + std::to_string(index);
  }
  // The playlist "Grows" by "Band" that lists video(i) for each i in
  // `videos`, each titled and sounding as its own.
  void setPlaylist(const std::vector<int>& videos) {
    static const char* const kTitles[] = {"One", "Two", "Three", "Four", "Zero"};
    json entries = json::array(), urls = json::array();
    for (int i : videos) {
      links_[video(i)] = {{"title", kTitles[i]},
                          {"audio", media("tone" + std::to_string(i % 3 + 1) + ".mp3")}};
      entries.push_back({{"uploader", "Band"}, {"title", kTitles[i]}, {"url", video(i)}});
      urls.push_back(video(i));
    }
    json info = record("Band", "Grows", cover("/cover.jpg"));
    info["entries"] = entries;
    links_[kLink] = {{"info", info}, {"urls", urls}};
  }
  // A rip of the playlist from a fresh log; what the program printed.
  std::string rip() {
    fs::remove(work_ + "/ytdlp.log");
    return runToEnd(kLink + " end").out;
  }
  fs::path track(const std::string& title) const {
    return album("Band", "Grows") / (title + ".mp3");
  }
  std::string audioOf(const std::string& title) const {
    return audioFrames(readFile(track(title).string()));
  }
  // The progress lines of a rip of `videos` videos that all arrive.
  static std::string fullRip(int videos) {
    std::string out = "0: 1: \n" + gathering() + at("Grows", "Band", 30);
    for (int done = 1; done <= videos; ++done) out += at("Grows", "Band", 30 + 50 * done / videos);
    return out + at("Grows", "Band", 80) + at("Grows", "Band", 95) + at("Grows", "Band", 100) +
           "\n";
  }
};

// The playlist lost a video (taken down, its download fails) and gained one:
// the rip downloads the new one only, takes the others from the album, and
// files the album whole, the lost video's track kept. Each track names its
// video; a reused one is tagged afresh with its new number, its audio the same
// to the byte.
TEST_F(AlbumsUpToDate, ReRipDownloadsOnlyWhatIsNewAndKeepsWhatTheAlbumHas) {
  setPlaylist({0, 1, 2});
  EXPECT_EQ(rip(), expect(fullRip(3)));
  const std::string earlierTwo = audioOf("Two");
  Tags tags = probeTags(track("Two").string());
  EXPECT_EQ(tags.purl, video(1));
  EXPECT_EQ(tags.comment, video(1));

  setPlaylist({4, 0, 1, 2, 3});
  links_[video(1)]["fail"] = {"download"};
  EXPECT_EQ(rip(), expect(fullRip(5)));

  EXPECT_EQ(downloaded(), (std::vector<std::string>{video(3), video(4)}));
  EXPECT_EQ(sortedNames(album("Band", "Grows")),
            (std::vector<std::string>{"Four.mp3", "One.mp3", "Three.mp3", "Two.mp3", "Zero.mp3",
                                      "cover.jpg"}));
  const char* titles[] = {"Zero", "One", "Two", "Three", "Four"};
  const int videos[] = {4, 0, 1, 2, 3};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(titles[k]);
    expectTrack(track(titles[k]), titles[k], "Band", "Grows", std::to_string(k + 1));
    tags = probeTags(track(titles[k]).string());
    EXPECT_EQ(tags.purl, video(videos[k]));
    EXPECT_EQ(tags.comment, video(videos[k]));
    EXPECT_EQ(audioOf(titles[k]),
              audioFrames(readFile(media("tone" + std::to_string(videos[k] % 3 + 1) + ".mp3"))));
  }
  EXPECT_EQ(audioOf("Two"), earlierTwo);
  EXPECT_FALSE(fs::exists(work_ + "/tmp/unfiled"));
}

// A track cut short since (a disk that failed, a copy that broke off) is no
// track to reuse: its video is downloaded again.
TEST_F(AlbumsUpToDate, DamagedEarlierTrackIsDownloadedAgain) {
  setPlaylist({0, 1, 2});
  rip();
  const std::string whole = readFile(track("Two").string());
  writeFile(track("Two").string(), whole.substr(0, whole.size() / 2));

  EXPECT_EQ(rip(), expect(fullRip(3)));
  EXPECT_EQ(downloaded(), (std::vector<std::string>{video(1)}));
  EXPECT_EQ(audioOf("Two"), audioFrames(readFile(media("tone2.mp3"))));
}

// An album whose tracks name no video (ripped before they did) cannot show
// that nothing of it is lost: every video is downloaded, and a rip in which
// one brings nothing keeps the earlier album, the new tracks aside, as ever.
// So does a listing that broke off, whatever the album's tracks name.
TEST_F(AlbumsUpToDate, WithoutProofThatNothingIsLostTheEarlierAlbumStays) {
  const struct {
    const char* what;
    bool namesNoVideo;  // the album's tracks lose their links
    bool listingBreaksOff;
    std::vector<std::string> downloads;
    std::vector<std::string> kept;  // in tmp/unfiled/1: the tracks that arrived or were taken
  } cases[] = {
      {"an album from before",
       true,
       false,
       {video(0), video(1), video(2)},
       {"One.mp3", "Three.mp3", "cover.jpg"}},
      {"a listing that broke off",
       false,
       true,
       {},
       {"One.mp3", "Three.mp3", "Two.mp3", "cover.jpg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(music_);
    fs::remove_all(work_ + "/tmp");
    links_ = json::object();
    setPlaylist({0, 1, 2});
    rip();
    if (c.namesNoVideo) {
      for (const char* title : {"One", "Two", "Three"}) {
        const std::string bare = root_ + "/bare.mp3";
        ASSERT_EQ(runCaptured({"ffmpeg", "-v", "error", "-y", "-i", track(title).string(), "-map",
                               "0:a", "-c", "copy", "-map_metadata", "-1", bare},
                              root_, {}, {}, "")
                      .exitCode,
                  0);
        fs::rename(bare, track(title));
      }
    }
    const auto before = snapshot(album("Band", "Grows"));
    links_[video(1)]["fail"] = {"download"};
    if (c.listingBreaksOff) links_[kLink]["list_exit"] = 1;
    const std::string out = rip();

    EXPECT_NE(out.find("ERROR: Not every video brought a track, so the earlier rip in " +
                       target().shown(album("Band", "Grows").string()) +
                       " stays as it was; the tracks that arrived are kept in tmp/unfiled/1\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(snapshot(album("Band", "Grows")), before);
    EXPECT_EQ(downloaded(), c.downloads);
    EXPECT_EQ(sortedNames(work_ + "/tmp/unfiled/1"), c.kept);
    links_[kLink].erase("list_exit");
  }
}

// A video's link ripped again takes its track from the album too.
TEST_F(AlbumsUpToDate, VideoRippedAgainIsNotDownloadedAgain) {
  const std::string link = "https://www.youtube.com/watch?v=OnceAgain01";
  addVideo(link, "Band", "Single", media("tone3.mp3"), cover("/cover.jpg"));
  const fs::path single = album("Band", "Single") / "Single.mp3";
  EXPECT_EQ(runToEnd(link + " end").out, expect("0: 1: \n" + videoRip("Single", "Band") + "\n"));
  fs::remove(work_ + "/ytdlp.log");
  EXPECT_EQ(runToEnd(link + " end").out, expect("0: 1: \n" + videoRip("Single", "Band") + "\n"));

  for (const std::string& line : log()) EXPECT_NE(line.rfind("start download ", 0), 0u) << line;
  expectTrack(single, "Single", "Band", "Single", "1");
  EXPECT_EQ(probeTags(single.string()).purl, link);
  EXPECT_EQ(audioFrames(readFile(single.string())), audioFrames(readFile(media("tone3.mp3"))));
}

}  // namespace
