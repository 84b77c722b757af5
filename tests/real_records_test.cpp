// Rips of records and links shaped as YouTube's really are: a video's forty-odd
// guessed pictures of which only some exist, letterboxed and Topic-channel
// pictures, video links that name a playlist, and links as the share buttons
// give them.
#include "e2e_fixture.h"

namespace {

struct Picture {
  int width = 0, height = 0;
  std::string rgb;  // the pixels, 3 bytes each, row by row
  bool ok = false;

  // The colour at (x, y) is mostly `channel` (0 red, 1 green, 2 blue).
  bool mostly(int x, int y, int channel) const {
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    if (at + 2 >= rgb.size()) return false;
    for (int c = 0; c < 3; ++c) {
      const int value = static_cast<unsigned char>(rgb[at + c]);
      if (c == channel ? value < 200 : value > 60) return false;
    }
    return true;
  }
};

class RealRecords : public EndToEnd {
 protected:
  // Serves `data` at the picture `name` (e.g. "sddefault.webp") of video `id`.
  void servePicture(const std::string& id, const std::string& name, const std::string& data) {
    const bool webp = name.find(".webp") != std::string::npos;
    server_->serve((webp ? "/vi_webp/" : "/vi/") + id + "/" + name, 200,
                   webp ? "image/webp" : "image/jpeg", data);
  }
  void addRealVideo(const std::string& id, const std::string& uploader, const std::string& title) {
    const std::string link = "https://www.youtube.com/watch?v=" + id;
    addVideo(link, uploader, title, media("tone1.mp3"), "");
    links_[link]["info"]["id"] = id;
    links_[link]["info"]["thumbnails"] = videoThumbnails(id);
  }
  // The requests the server had for the pictures in `thumbnails`.
  static int pictureRequests(const json& thumbnails) {
    int requests = 0;
    const std::string origin = cover("");
    for (const json& thumbnail : thumbnails)
      requests += server_->hits(thumbnail["url"].get<std::string>().substr(origin.size()));
    return requests;
  }
  // The picture attached to `track`, decoded.
  Picture attachedPicture(const fs::path& track) {
    Picture picture;
    RunResult size =
        runCaptured({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                     "stream=width,height", "-of", "csv=p=0", track.string()},
                    root_, {}, {}, "");
    if (size.exitCode != 0 ||
        std::sscanf(size.out.c_str(), "%d,%d", &picture.width, &picture.height) != 2)
      return picture;
    RunResult pixels =
        runCaptured({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", track.string(), "-map",
                     "0:v", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                    root_, {}, {}, "");
    picture.rgb = pixels.out;
    picture.ok = pixels.exitCode == 0 &&
                 picture.rgb.size() == static_cast<size_t>(picture.width) * picture.height * 3;
    return picture;
  }
  // The attached picture's bytes as stored in the tags.
  std::string attachedBytes(const fs::path& track) {
    return runCaptured({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", track.string(), "-map",
                        "0:v", "-c", "copy", "-f", "image2pipe", "-"},
                       root_, {}, {}, "")
        .out;
  }
};

// Of a video's guessed pictures the best that exists is taken, its black bands
// removed and cut to its centred square; the same picture goes into the track
// and into cover.jpg.
TEST_F(RealRecords, VideoCoverIsTheBestPictureThatArrivesMadeSquare) {
  const std::string letterboxSd = makePicture(
      "sd.webp",
      "color=c=black:s=640x480,format=rgb24,drawbox=x=0:y=60:w=640:h=360:c=0x00FF00:t=fill");
  const std::string topic = makePicture(
      "topic.jpg",
      "color=c=blue:s=1280x720,format=rgb24,drawbox=x=280:y=0:w=720:h=720:c=red:t=fill");
  const std::string letterboxHq = makePicture(
      "hq.webp",
      "color=c=black:s=480x360,format=rgb24,drawbox=x=0:y=45:w=480:h=270:c=0x00FF00:t=fill");
  const std::string smallFrame = makePicture("frame.jpg", "color=c=blue:s=120x90");
  const struct {
    const char* what;
    const char* id;
    std::vector<std::pair<std::string, std::string>> served;  // picture name, data
    int requests;                                             // for pictures
    int side;                                                 // of the square cover; 0: none
    int colour;  // that fills the cover: 0 red, 1 green
  } cases[] = {
      // No maxresdefault or hq720, as for many videos.
      {"sddefault",
       "sdOnly00000",
       {{"sddefault.webp", letterboxSd}, {"hqdefault.webp", letterboxHq}, {"3.jpg", smallFrame}},
       5,
       360,
       1},
      {"a Topic track",
       "topicTrack0",
       {{"maxresdefault.jpg", topic}, {"hqdefault.webp", letterboxHq}, {"3.jpg", smallFrame}},
       2,
       720,
       0},
      {"hqdefault alone",
       "hqOnly00000",
       {{"hqdefault.webp", letterboxHq}, {"3.jpg", smallFrame}},
       7,
       270,
       1},
      // What exists lies beyond the tries.
      {"nothing within eight tries", "nothing0000", {{"3.jpg", smallFrame}}, 8, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, data] : c.served) servePicture(c.id, name, data);
    addRealVideo(c.id, "Band - Topic", std::string("Album - ") + c.what);
    links_[std::string("https://www.youtube.com/watch?v=") + c.id]["title"] = c.what;
    RunResult result = runToEnd(std::string("https://www.youtube.com/watch?v=") + c.id + " end");

    const std::string line = c.side ? "" : noCover(8, "the server answered HTTP 404");
    EXPECT_EQ(result.out, expect("0: 1: \n" + videoRip(c.what, "Band", line) + "\n"));
    EXPECT_EQ(pictureRequests(videoThumbnails(c.id)), c.requests);
    const fs::path folder = album("Band", c.what);
    const fs::path track = folder / (std::string(c.what) + ".mp3");
    expectTrack(track, c.what, "Band", c.what, "1", c.side != 0);
    if (!c.side) {
      EXPECT_EQ(sortedNames(folder), (std::vector<std::string>{std::string(c.what) + ".mp3"}));
      continue;
    }
    Picture picture = attachedPicture(track);
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(picture.width, c.side);
    EXPECT_EQ(picture.height, c.side);
    const int last = c.side - 1;
    for (auto [x, y] :
         {std::pair{c.side / 2, c.side / 2}, {0, 0}, {last, 0}, {0, last}, {last, last}})
      EXPECT_TRUE(picture.mostly(x, y, c.colour)) << x << "," << y;
    EXPECT_TRUE(isJpeg(folder / "cover.jpg"));
    EXPECT_EQ(readFile((folder / "cover.jpg").string()), attachedBytes(track));
  }
}

// A playlist's own pictures come first; when none arrives, its first video's.
TEST_F(RealRecords, PlaylistCoverFallsBackToItsFirstVideo) {
  const std::string letterboxSd = makePicture(
      "sd.webp", "color=c=black:s=640x480,format=rgb24,drawbox=x=0:y=60:w=640:h=360:c=red:t=fill");
  servePicture("firstVideo0", "sddefault.webp", letterboxSd);
  const std::string ownBroken = "https://www.youtube.com/playlist?list=PLbroken";
  const std::string none = "https://www.youtube.com/playlist?list=PLnone";
  addPlaylist(ownBroken, "Band - Topic", "Album - Fallback", {"One", "Two"}, "");
  addPlaylist(none, "Band - Topic", "Album - Bare", {"Three"}, "");
  json own = json::array();
  for (const char* size : {"s120", "s226", "s544"})
    own.push_back({{"url", cover(std::string("/playlist/") + size + ".jpg")}});
  links_[ownBroken]["info"]["thumbnails"] = own;
  links_[ownBroken]["info"]["entries"][0]["thumbnails"] = videoThumbnails("firstVideo0");
  links_[none]["info"].erase("thumbnails");
  RunResult result = runToEnd(ownBroken + " " + none + " end");

  EXPECT_EQ(
      result.out,
      expect("0: 1: 2: \n" + gathering() + at("Fallback", "Band", 30) + at("Fallback", "Band", 55) +
             at("Fallback", "Band", 80) + at("Fallback", "Band", 80) + at("Fallback", "Band", 95) +
             at("Fallback", "Band", 100) + "\n" + gathering() + at("Bare", "Band", 30) +
             at("Bare", "Band", 80) + at("Bare", "Band", 80) +
             noCover(0, "the info record names no picture") + at("Bare", "Band", 95) +
             at("Bare", "Band", 100) + "\n"));
  EXPECT_EQ(pictureRequests(own), 3);
  // Three of its own, then the first video's best five.
  EXPECT_EQ(pictureRequests(videoThumbnails("firstVideo0")), 5);
  Picture picture = attachedPicture(album("Band", "Fallback") / "One.mp3");
  ASSERT_TRUE(picture.ok);
  EXPECT_EQ(picture.width, 360);
  EXPECT_EQ(picture.height, 360);
  EXPECT_TRUE(picture.mostly(0, 0, 0));
  EXPECT_EQ(attachedBytes(album("Band", "Fallback") / "Two.mp3"),
            readFile((album("Band", "Fallback") / "cover.jpg").string()));
  EXPECT_EQ(sortedNames(album("Band", "Bare")), (std::vector<std::string>{"Three.mp3"}));
  expectTrack(album("Band", "Bare") / "Three.mp3", "Three", "Band", "Bare", "1", false);
}

// Copied from the address bar while an album plays: the video, not the album.
TEST_F(RealRecords, VideoLinkThatNamesItsPlaylistRipsTheVideoAlone) {
  const std::string list = "https://www.youtube.com/playlist?list=PLmx";
  addPlaylist(list, "Band - Topic", "Album - Mix", {"Alpha", "Beta", "Gamma"}, cover("/cover.jpg"));
  const std::string video = "https://www.youtube.com/watch?v=mx1";
  const std::string typed = video + "&list=PLmx";
  addVideo(typed, "Singer", "Beta", links_[video]["audio"], cover("/cover.jpg"));
  links_[typed]["list"] = list;
  RunResult result = runToEnd(typed + " end");

  EXPECT_EQ(result.out, expect("0: 1: \n" + videoRip("Beta", "Singer") + "\n"));
  EXPECT_EQ(sortedNames(album("Singer", "Beta")),
            (std::vector<std::string>{"Beta.mp3", "cover.jpg"}));
  expectTrack(album("Singer", "Beta") / "Beta.mp3", "Beta", "Singer", "Beta", "1");
  EXPECT_FALSE(fs::exists(album("Band", "Mix")));
}

// Each shape the share buttons and address bars give reaches yt-dlp in the
// form it resolves; shapes that are none of them are still refused.
TEST_F(RealRecords, SharedLinksReachYtDlpInTheFormItResolves) {
  const struct {
    const char* typed;
    const char* link;  // as yt-dlp is given it
    const char* title;
  } videos[] = {
      {"https://youtu.be/dQw4w9WgXcQ?si=Ab12-cD_34", "https://www.youtube.com/watch?v=dQw4w9WgXcQ",
       "Shared"},
      {"youtu.be/a_b-C1d2E3f", "https://www.youtube.com/watch?v=a_b-C1d2E3f", "Bare"},
      {"https://www.youtube.com/shorts/Short123456", "https://www.youtube.com/watch?v=Short123456",
       "Short"},
      {"http://m.youtube.com/shorts/Mobile12345/?feature=share",
       "https://www.youtube.com/watch?v=Mobile12345", "Mobile"},
      {"https://music.youtube.com/watch?v=Music123456&si=xyz",
       "https://www.youtube.com/watch?v=Music123456&si=xyz", "Music"},
  };
  std::string input, output = "0: ";
  int number = 0;
  for (const auto& v : videos) {
    addVideo(v.link, "Band", v.title, media("tone1.mp3"), cover("/cover.jpg"));
    input += std::string(v.typed) + "\n";
    output += std::to_string(++number) + ": ";
  }
  // An album page is resolved by yt-dlp on the music host only; its listing
  // names the music host's video links.
  const std::string albumPage = "https://music.youtube.com/browse/MPREb_4pL8gzRtw1p";
  addPlaylist(albumPage, "Band - Topic", "Album - Page", {"Paged"}, cover("/cover.jpg"));
  const std::string listed = links_[albumPage]["urls"][0];
  const std::string musicVideo =
      "https://music.youtube.com/watch?v=" + listed.substr(listed.find("v=") + 2);
  links_[musicVideo] = links_[listed];
  links_.erase(listed);
  links_[albumPage]["urls"] = {musicVideo};
  input += albumPage + "\nhttps://youtu.be/tooShort\nhttps://www.youtube.com/shorts/\nend\n";
  for (int more = 0; more < 3; ++more) output += std::to_string(++number) + ": ";
  output += "\n";
  for (const auto& v : videos) output += videoRip(v.title, "Band") + "\n";
  output += gathering() + at("Page", "Band", 30) + at("Page", "Band", 80) + at("Page", "Band", 80) +
            at("Page", "Band", 95) + at("Page", "Band", 100) + "\n" +
            "ERROR: Failed to create content object\nERROR: Failed to create content object\n";
  RunResult result = runToEnd(input);

  EXPECT_EQ(result.out, expect(output));
  for (const auto& v : videos) {
    SCOPED_TRACE(v.typed);
    EXPECT_GE(logTime("start", "dump", v.link), 0);
    EXPECT_GE(logTime("start", "download", v.link), 0);
    expectTrack(album("Band", v.title) / (std::string(v.title) + ".mp3"), v.title, "Band", v.title,
                "1");
  }
  EXPECT_GE(logTime("start", "dump", albumPage), 0);
  EXPECT_GE(logTime("start", "download", musicVideo), 0);
  expectTrack(album("Band", "Page") / "Paged.mp3", "Paged", "Band", "Page", "1");
}

// yt-dlp resolves an album page from its https link only: one typed without
// a scheme reaches it with https:// in front.
TEST_F(RealRecords, AlbumPageTypedWithoutSchemeReachesYtDlpAsHttps) {
  const std::string albumPage = "https://music.youtube.com/browse/MPREb_NoScheme0001";
  addPlaylist(albumPage, "Band - Topic", "Album - Bare", {"Song"}, cover("/cover.jpg"));
  RunResult result = runToEnd("music.youtube.com/browse/MPREb_NoScheme0001 end");

  EXPECT_EQ(result.out, expect("0: 1: \n" + gathering() + at("Bare", "Band", 30) +
                               at("Bare", "Band", 80) + at("Bare", "Band", 80) +
                               at("Bare", "Band", 95) + at("Bare", "Band", 100) + "\n"));
  EXPECT_GE(logTime("start", "dump", albumPage), 0);
  expectTrack(album("Band", "Bare") / "Song.mp3", "Song", "Band", "Bare", "1");
}

}  // namespace
