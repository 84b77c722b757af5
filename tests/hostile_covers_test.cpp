// Covers from pictures and servers that anyone who controls a record's
// thumbnail URLs could serve: damaged pictures, pictures that say they are
// huge, servers that trickle or never answer, and ffmpeg runs that take too
// long. None of them may stall the rip, cost more than a cover's worth of
// memory and time, or end up as the album's cover.
#include <chrono>
#include <utility>

#include "e2e_fixture.h"

namespace {

const std::string kLink = "https://www.youtube.com/watch?v=hc";

class HostileCovers : public EndToEnd {
 protected:
  // A video whose record lists `urls`, best last (as yt-dlp lists them).
  void addVideoWithPictures(const std::vector<std::string>& urls) {
    addVideo(kLink, "Band", "Cover", media("tone2.mp3"), "");
    json thumbnails = json::array();
    for (const std::string& url : urls) thumbnails.push_back({{"url", url}});
    links_[kLink]["info"]["thumbnails"] = thumbnails;
  }
  // ffmpeg as the program starts it, with each picture it is given noted in
  // ffmpeg-inputs.log by its checksum; with `stallFirstRun`, the first run
  // sleeps for a minute before it starts.
  void wrapFfmpeg(bool stallFirstRun = false) {
    const std::string wrapper = work_ + "/" + target().tool("ffmpeg");
    fs::remove(wrapper);
    std::string script = "#!/bin/sh\ncksum < tmp/download/cover.jpg >> ffmpeg-inputs.log\n";
    if (stallFirstRun) script += "[ -e first-run ] || { : > first-run; sleep 60; }\n";
    script += "exec " + target().ffmpeg + " \"$@\"\n";
    writeFile(wrapper, script);
    fs::permissions(wrapper, fs::perms::owner_all);
  }
  // The checksum line that cksum gives for `data`, as ffmpeg-inputs.log holds it.
  std::string checksum(const std::string& data) {
    writeFile(root_ + "/picture", data);
    RunResult sum = runCaptured({"sh", "-c", "cksum < picture"}, root_, {}, {}, "");
    return sum.out;
  }
  // A rip of the video with the cover's limits `limits` ("<transfer>,<step>,
  // <picture run>" in milliseconds), and the seconds it took.
  std::pair<RunResult, double> timedRip(const std::string& limits) {
    const auto start = std::chrono::steady_clock::now();
    RunResult result = runToEnd(kLink + " end", {{"PELLORIN_COVER_LIMITS_MS", limits}}, 60);
    return {result,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
  }
  void expectGoodCover() {
    EXPECT_EQ(readFile((album("Band", "Cover") / "cover.jpg").string()),
              readFile(media("cover.jpg")));
    expectTrack(album("Band", "Cover") / "Cover.mp3", "Cover", "Band", "Cover", "1");
    // Nothing of the pictures' handling is left in the workspace.
    for (const std::string& name : sortedNames(work_ + "/tmp"))
      EXPECT_EQ(name.find("cover"), std::string::npos) << name;
  }
};

// A PNG whose header says it is `width` x `height`, with the rest of a real
// small PNG after it: nothing short of decoding it shows it is not.
std::string pngSaying(const std::string& png, unsigned width, unsigned height) {
  std::string lying = png;
  for (int i = 0; i < 4; ++i) {
    lying[16 + i] = static_cast<char>(width >> (24 - 8 * i));
    lying[20 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  return lying;
}

TEST_F(HostileCovers, DamagedOrHugePicturesGiveWayToTheNextOne) {
  const std::string jpeg = makePicture("square.jpg", "testsrc=size=720x720");
  const std::string png = readFile(media("cover.png"));
  const std::string html = "<html><body>" + std::string(4000, 'x') + "</body></html>";
  const struct {
    const char* what;
    std::string picture;
    bool decodedAtAll;  // false: refused by its header, before any ffmpeg run
  } cases[] = {
      {"a JPEG cut after 40 %", jpeg.substr(0, jpeg.size() * 4 / 10), true},
      {"a JPEG header, then an HTML page", jpeg.substr(0, 600) + html, true},
      {"a PNG header, then an HTML page", png.substr(0, 33) + html, true},
      {"a PNG that says it is 30000x30000", pngSaying(png, 30000, 30000) + std::string(900000, 'x'),
       false},
      {"a PNG that says it is 16000x15000", pngSaying(png, 16000, 15000), false},
  };
  wrapFfmpeg();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(music_);
    fs::remove(work_ + "/ffmpeg-inputs.log");
    server_->serve("/bad.png", 200, "image/png", c.picture);
    addVideoWithPictures({cover("/cover.jpg"), cover("/bad.png")});
    RunResult result = runToEnd(kLink + " end");

    EXPECT_EQ(result.out, expect("0: 1: \n" + videoRip("Cover", "Band") + "\n"));
    expectGoodCover();
    const std::string inputs = readFile(work_ + "/ffmpeg-inputs.log");
    EXPECT_EQ(inputs.find(checksum(c.picture)) != std::string::npos, c.decodedAtAll) << inputs;
  }
}

// Each picture of another kind than a plain JPEG becomes the square cover or
// gives way to the next one; none is taken as it came.
TEST_F(HostileCovers, PicturesOfEveryKindBecomeTheSquareOrGiveWay) {
  const struct {
    const char* what;
    std::string name;
    std::string graph;
  } cases[] = {
      {"16-bit PNG with alpha", "deep.png", "testsrc=size=640x480,format=rgba64be"},
      {"PNG with alpha", "alpha.png", "testsrc=size=480x640,format=rgba"},
      {"lossless WebP", "lossless.webp", "testsrc=size=640x480"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(music_);
    server_->serve("/" + c.name, 200, "image/png", makePicture(c.name, c.graph));
    addVideoWithPictures({cover("/cover.png"), cover("/" + c.name)});
    RunResult result = runToEnd(kLink + " end");

    EXPECT_EQ(result.out, expect("0: 1: \n" + videoRip("Cover", "Band") + "\n"));
    const std::string taken = readFile((album("Band", "Cover") / "cover.jpg").string());
    EXPECT_TRUE(isJpeg(album("Band", "Cover") / "cover.jpg") ||
                taken == readFile(media("cover.png")));
    Tags tags = probeTags((album("Band", "Cover") / "Cover.mp3").string());
    EXPECT_TRUE(tags.hasPicture);
  }
}

TEST_F(HostileCovers, APictureRunThatTakesTooLongIsAMiss) {
  wrapFfmpeg(true);
  addVideoWithPictures({cover("/cover.jpg"), cover("/cover.jpg?again")});
  server_->serve("/cover.jpg?again", 200, "image/jpeg", readFile(media("cover.jpg")));
  const auto [result, seconds] = timedRip("5000,20000,1000");

  EXPECT_EQ(result.out, expect("0: 1: \n" + videoRip("Cover", "Band") + "\n"));
  expectGoodCover();
  EXPECT_LT(seconds, 15);
  EXPECT_TRUE(running("sleep").empty());
}

TEST_F(HostileCovers, ATricklingServerIsGivenUpByItsDeadline) {
  server_->trickle("/slow.jpg", "image/jpeg", readFile(media("cover.jpg")), 2);
  addVideoWithPictures({cover("/slow.jpg")});
  const auto [result, seconds] = timedRip("1500,10000,5000");

  EXPECT_EQ(
      result.out,
      expect("0: 1: \n" + videoRip("Cover", "Band", noCover(1, "Timeout was reached")) + "\n"));
  expectTrack(album("Band", "Cover") / "Cover.mp3", "Cover", "Band", "Cover", "1", false);
  EXPECT_LT(seconds, 10);
}

// Eight servers that take the request and never answer: the cover step as a
// whole gives up when its time is out, not after eight transfers' time.
TEST_F(HostileCovers, SilentServersCostTheCoverStepsTimeAtMost) {
  std::vector<std::string> urls;
  for (int i = 0; i < 8; ++i) {
    const std::string path = "/silent" + std::to_string(i) + ".jpg";
    server_->neverAnswer(path);
    urls.push_back(cover(path));
  }
  addVideoWithPictures(urls);
  const auto [result, seconds] = timedRip("1000,2500,5000");

  EXPECT_EQ(
      result.out,
      expect("0: 1: \n" + videoRip("Cover", "Band", noCover(3, "Timeout was reached")) + "\n"));
  EXPECT_GT(seconds, 2.4);
  EXPECT_LT(seconds, 8);
}

}  // namespace
