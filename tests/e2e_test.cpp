// The program's main roads and the failures of each stage, end to end.
#include "e2e_fixture.h"

namespace {

// Single videos that rip as they should, each in a run of its own: the
// progress line, the album's folder, the file, the tags and the cover.
TEST_F(EndToEnd, SingleVideosAreTaggedAndFiled) {
  // A second file system for the music folder, where this machine has one.
  std::string otherDisk;
  struct stat workInfo, shmInfo;
  if (stat(work_.c_str(), &workInfo) == 0 && stat("/dev/shm", &shmInfo) == 0 &&
      workInfo.st_dev != shmInfo.st_dev)
    otherDisk = "/dev/shm/pellorin-" + std::to_string(getpid());
  enum CoverCheck { kSameAsServed, kConvertedToJpeg };
  const struct {
    const char* what;
    std::string typed;  // the link as typed; the stand-in knows it as `link`
    std::string link;
    std::string uploader, title, videoTitle, audio, coverUrl;
    std::string profile;        // USERPROFILE; empty: the test's own
    std::string artist, album;  // as the progress line shows them
    std::string artistFolder, albumFolder, file, titleTag;
    CoverCheck cover;
  } cases[] = {
      {"a video of a topic channel's album", "https://www.youtube.com/watch?v=v1",
       "https://www.youtube.com/watch?v=v1", "Band - Topic", "Album - Record", "First Song",
       media("tone1.mp3"), cover("/cover.jpg"), "", "Band", "Record", "Band", "Record",
       "First Song.mp3", "First Song", kSameAsServed},
      {"a YouTube Music link, ripped from the main host",
       "https://music.youtube.com/watch?v=m1&list=RD", "https://www.youtube.com/watch?v=m1&list=RD",
       "Singer", "Single", "Single", media("tone2.mp3"), cover("/cover.png"), "", "Singer",
       "Single", "Singer", "Single", "Single.mp3", "Single", kSameAsServed},
      {"a WebP cover, converted to JPEG", "https://www.youtube.com/watch?v=wp",
       "https://www.youtube.com/watch?v=wp", "Band", "Webp", "Webp", media("tone3.mp3"),
       cover("/cover.webp"), "", "Band", "Webp", "Band", "Webp", "Webp.mp3", "Webp",
       kConvertedToJpeg},
      // The file is named as yt-dlp names the title, with look-alike characters; the
      // title tag is the title itself.
      {"names with non-ASCII and reserved characters", "https://www.youtube.com/watch?v=nu",
       "https://www.youtube.com/watch?v=nu", "AC/DC: \"Live\"? \\ -x - Topic",
       "Album - Back/Black* \"日本\"", "Ünïcødé: a/b? \"quoted\" \\back\\ -- dash ♫",
       media("tone1.mp3"), cover("/cover.jpg"), "", "AC/DC: \"Live\"? \\ -x",
       "Back/Black* \"日本\"", "AC_DC_ _Live__ _ -x", "Back_Black_ _日本_",
       "Ünïcødé： a⧸b？ ＂quoted＂ ⧹back⧹ -- dash ♫.mp3",
       "Ünïcødé: a/b? \"quoted\" \\back\\ -- dash ♫", kSameAsServed},
      {"a profile folder with a non-ASCII name", "https://www.youtube.com/watch?v=pf",
       "https://www.youtube.com/watch?v=pf", "Band", "Home", "Home", media("tone1.mp3"),
       cover("/cover.jpg"), root_ + "/Jürgen Ørsted 日本", "Band", "Home", "Band", "Home",
       "Home.mp3", "Home", kSameAsServed},
      {"a music folder on another file system", "https://www.youtube.com/watch?v=od",
       "https://www.youtube.com/watch?v=od", "Band", "Elsewhere", "Elsewhere", media("tone1.mp3"),
       cover("/cover.jpg"), otherDisk, "Band", "Elsewhere", "Band", "Elsewhere", "Elsewhere.mp3",
       "Elsewhere", kSameAsServed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.what == std::string("a music folder on another file system") && otherDisk.empty()) {
      std::printf("no second file system at /dev/shm; case skipped\n");
      continue;
    }
    addVideo(c.link, c.uploader, c.title, c.audio, c.coverUrl);
    links_[c.link]["title"] = c.videoTitle;
    const std::string profile = c.profile.empty() ? root_ + "/home" : c.profile;
    RunResult result = run(c.typed + " end", {{"USERPROFILE", target().hostPath(profile)}});

    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, expect("0: 1: \n" + videoRip(c.album, c.artist) + "\n"));
    const fs::path folder = fs::path(profile) / "Music" / c.artistFolder / c.albumFolder;
    std::vector<std::string> names = {c.file, "cover.jpg"};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(sortedNames(folder), names);
    expectTrack(folder / c.file, c.titleTag, c.artist, c.album, "1");
    const std::string served =
        readFile(media(c.coverUrl.find(".png") != std::string::npos ? "cover.png" : "cover.jpg"));
    if (c.cover == kSameAsServed) {
      EXPECT_EQ(readFile((folder / "cover.jpg").string()), served);
    } else if (c.cover == kConvertedToJpeg) {
      EXPECT_TRUE(isJpeg(folder / "cover.jpg"));
    }
    EXPECT_TRUE(fs::is_empty(work_ + "/tmp/download"));
  }
  if (!otherDisk.empty()) fs::remove_all(otherDisk);
}

// Music\<artist>\<album>\<title>.mp3 beyond 300 characters: Windows takes such
// paths only in their extended-length form (Wine does not insist on it, so
// there the unit tests of that form carry the proof).
TEST_F(EndToEnd, AlbumWhosePathsAreLongerThanWindowsAllows) {
  // Three names of 100 characters and a file name of 64 make 364 before root_ and the separators
  // are added, while each single name stays below the usual file system limit of 255 bytes.
  const std::string profile = root_ + "/" + std::string(100, 'p');
  const std::string artist(100, 'A'), albumName(100, 'B'), title = std::string(60, 'T');
  addVideo("https://www.youtube.com/watch?v=lp", artist, albumName, media("tone1.mp3"),
           cover("/cover.jpg"));
  links_["https://www.youtube.com/watch?v=lp"]["title"] = title;
  RunResult result =
      run("https://www.youtube.com/watch?v=lp end", {{"USERPROFILE", target().hostPath(profile)}});

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, expect("0: 1: \n" + videoRip(albumName, artist) + "\n"));
  const fs::path track = fs::path(profile) / "Music" / artist / albumName / (title + ".mp3");
  // Guards the premise of the test: with shorter names the rest would still pass, but would say
  // nothing about long paths.
  EXPECT_GT(target().hostPath(track.string()).size(), 300u);
  expectTrack(track, title, artist, albumName, "1");
  EXPECT_EQ(sortedNames(track.parent_path()),
            (std::vector<std::string>{title + ".mp3", "cover.jpg"}));
}

// Five videos go to four yt-dlp runs at once, the longest first, and the
// fifth starts as soon as its run's first video is in: nobody waits for the
// slowest of a batch.
TEST_F(EndToEnd, PlaylistOfFiveRunsInFourYtDlpRunsThatNeverWaitForEachOther) {
  const std::string link = "https://www.youtube.com/playlist?list=P5";
  addPlaylist(link, "Band - Topic", "Album - Five", {"One", "Two", "Three", "Four", "Five"},
              cover("/cover.jpg"), 300);
  // addPlaylist builds the video links from the last two characters of the playlist's link and the
  // index, so video(0) ends in P50 and video(4) in P54. Two playlists in one test therefore need
  // different endings, or their videos would overwrite each other in links_.
  auto video = [](int i) { return "https://www.youtube.com/watch?v=P5" + std::to_string(i); };
  // Longest first, the order is video 1 (420), 0 (200), 3 (190), 2 (180) and 4 (170). The first
  // four take a run each, and video 4 is expected behind video 2, in the run with the least to do.
  const int durations[] = {200, 420, 180, 190, 170};
  for (int i = 0; i < 5; ++i) links_[video(i)]["duration"] = durations[i];
  // The other videos sleep 300 ms, so video 4 can start after one short download while video 1
  // still has seconds to go. The two-second margin checked below rests on this gap.
  links_[video(1)]["sleep_ms"] = 5000;  // the long one
  RunResult result = run(link + "\nend\n");

  ASSERT_EQ(result.exitCode, 0);
  std::string progress = gathering() + at("Five", "Band", 30);
  // Downloading covers 30 to 80 percent, so each of the five videos adds 10: 40, 50, 60, 70, 80.
  // The second 80 is the step that follows the downloads, as in videoRip.
  for (int percent : {40, 50, 60, 70, 80, 80, 95, 100}) progress += at("Five", "Band", percent);
  EXPECT_EQ(result.out, expect("0: 1: \n" + progress + "\n"));

  const std::vector<std::string> lines = log();
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& line) { return line.rfind("start batch ", 0) == 0; }),
      4);
  // The two shortest share a run: the fifth starts when the first of them ends,
  // long before the longest ends, and never more than four download at once
  // (on a machine of fewer cores some runs start a moment later).
  EXPECT_GE(logTime("start", "download", video(4)), logTime("end", "download", video(2)));
  // The log counts in microseconds, so 2000000 is two seconds. If the end of video 1 were not
  // logged, logTime would give -1 and this check would fail.
  EXPECT_LT(logTime("start", "download", video(4)), logTime("end", "download", video(1)) - 2000000);
  std::vector<std::pair<long long, int>> events;
  for (int i = 0; i < 5; ++i) {
    events.push_back({logTime("start", "download", video(i)), 1});
    events.push_back({logTime("end", "download", video(i)), -1});
  }
  // Pairs sort by time and then by the number, so at equal times an end (-1) comes before a start
  // (+1), and one video following another within a run does not count as an overlap.
  std::sort(events.begin(), events.end());
  int running = 0, most = 0;
  // The sum is updated inside the call to max, so the peak includes the current event: two starts
  // and an end give 1, 2, 1 and a peak of 2.
  for (const auto& event : events) most = std::max(most, running += event.second);
  EXPECT_LE(most, 4);
  EXPECT_GE(most, 3);

  std::vector<std::string> names = sortedNames(album("Band", "Five"));
  EXPECT_EQ(names, (std::vector<std::string>{"Five.mp3", "Four.mp3", "One.mp3", "Three.mp3",
                                             "Two.mp3", "cover.jpg"}));
  const char* titles[] = {"One", "Two", "Three", "Four", "Five"};
  // Track numbers follow the place in the playlist and not the order of arrival: "Two" sleeps
  // longest and arrives last, yet has to be track 2.
  for (int i = 0; i < 5; ++i)
    expectTrack(album("Band", "Five") / (std::string(titles[i]) + ".mp3"), titles[i], "Band",
                "Five", std::to_string(i + 1));
}

// An empty link fails the whole playlist, and each level that gives up adds its own error line.
// The single video behind it in the same input must still be ripped normally, so the failed
// playlist may not stop the program or leave its downloads in the next album.
TEST_F(EndToEnd, EmptyLinkInTheListingFailsThePlaylistLevelByLevel) {
  const std::string link = "https://www.youtube.com/playlist?list=PE";
  addPlaylist(link, "Band", "Broken", {"One", "Two", "Three"}, cover("/cover.jpg"), 200);
  // The listing then holds four links, PE0, the empty one, PE1 and PE2, while the record keeps its
  // three entries.
  json& urls = links_[link]["urls"];
  urls.insert(urls.begin() + 1, "");
  links_["https://www.youtube.com/watch?v=v1"] = {
      {"info", record("Next", "Works", cover("/cover.jpg"))},
      {"title", "Fine"},
      {"audio", media("tone1.mp3")}};
  RunResult result = run(link + " https://www.youtube.com/watch?v=v1 end");

  ASSERT_EQ(result.exitCode, 0);
  // Four links make steps of 50 / 4 = 12.5, so the first video moves the progress from 30 to 42.5,
  // shown as 42. The error for the empty link is printed ahead of that step.
  EXPECT_EQ(result.out,
            expect("0: 1: 2: \n" + gathering() + at("Broken", "Band", 30) +
                   "ERROR: Cannot download video with empty url\n" + at("Broken", "Band", 42) +
                   "ERROR: Failed to download video from playlist concurrently\n"
                   "ERROR: Failed to download playlist currently\n"
                   "ERROR: Failed to download playlsit\n"
                   "Failed to rip content\n\n" +
                   videoRip("Works", "Next") + "\n"));
  // The videos before it were downloaded, none after it; nothing was filed for the playlist.
  EXPECT_GT(logTime("end", "download", "https://www.youtube.com/watch?v=PE0"), 0);
  // logTime gives -1 when the log has no such line, which here means the download was not started.
  EXPECT_EQ(logTime("start", "download", "https://www.youtube.com/watch?v=PE2"), -1);
  EXPECT_FALSE(fs::exists(album("Band", "Broken")));
  expectTrack(album("Next", "Works") / "Fine.mp3", "Fine", "Next", "Works", "1");
}

TEST_F(EndToEnd, UnavailableVideoLeavesTheRestOfThePlaylist) {
  const std::string link = "https://www.youtube.com/playlist?list=PU";
  addPlaylist(link, "Band", "Most", {"One", "Two", "Three"}, cover("/cover.jpg"));
  links_["https://www.youtube.com/watch?v=PU1"]["fail"] = {"download"};
  // The null is in the record alone. The listing still has the link, so One.mp3 is expected among
  // the filed tracks, and whatever reads the entries has to get past the null.
  links_[link]["info"]["entries"][0] = nullptr;  // a private first video
  RunResult result = run(link + " end");

  ASSERT_EQ(result.exitCode, 0);
  // The video that brought nothing is named right before its progress step.
  std::string progress = gathering() + at("Most", "Band", 30) + at("Most", "Band", 46) +
                         "ERROR: No track arrived for https://www.youtube.com/watch?v=PU1\n";
  // Three videos make steps of 50 / 3, so the progress passes 46.67, 63.33 and 80, shown as 46, 63
  // and 80 with the fraction cut off. The video without a track still counts as a step, which is
  // why 63 follows its error.
  for (int percent : {63, 80, 80, 95, 100}) progress += at("Most", "Band", percent);
  EXPECT_EQ(result.out, expect("0: 1: \n" + progress + "\n"));
  EXPECT_EQ(sortedNames(album("Band", "Most")),
            (std::vector<std::string>{"One.mp3", "Three.mp3", "cover.jpg"}));
}

// A yt-dlp run that dies half-way (killed, crashed) brings nothing more: the
// videos it had not finished are named, each in its place, and the others'
// tracks are filed.
TEST_F(EndToEnd, RunThatDiesLeavesItsOtherVideosWithoutTracks) {
  const std::string link = "https://www.youtube.com/playlist?list=PK";
  addPlaylist(link, "Band", "Cut", {"One", "Two", "Three", "Four", "Five"}, cover("/cover.jpg"));
  // Of equal lengths, the first and the fifth share a run.
  links_["https://www.youtube.com/watch?v=PK0"]["kill"] = {"download"};
  RunResult result = run(link + " end");

  ASSERT_EQ(result.exitCode, 0);
  // Errors come in playlist order, even though one run lost both videos: the line for PK0 stands
  // before 40 and the one for PK4 before 80. Lost videos take their step of 10 like the others, so
  // the downloads still end at 80.
  std::string progress = gathering() + at("Cut", "Band", 30) +
                         "ERROR: No track arrived for https://www.youtube.com/watch?v=PK0\n";
  for (int percent : {40, 50, 60, 70}) progress += at("Cut", "Band", percent);
  progress += "ERROR: No track arrived for https://www.youtube.com/watch?v=PK4\n";
  for (int percent : {80, 80, 95, 100}) progress += at("Cut", "Band", percent);
  EXPECT_EQ(result.out, expect("0: 1: \n" + progress + "\n"));
  // PK4 was waiting behind PK0 in the run that died, and no other run takes it over.
  EXPECT_EQ(logTime("start", "download", "https://www.youtube.com/watch?v=PK4"), -1);
  EXPECT_EQ(sortedNames(album("Band", "Cut")),
            (std::vector<std::string>{"Four.mp3", "Three.mp3", "Two.mp3", "cover.jpg"}));
}

// There are two ways to get no links: a listing with nothing in it, and a listing call that fails.
// Each has its own first error line, then both end in the same "empty playlist" failure, and the
// program goes on to the next link.
TEST_F(EndToEnd, PlaylistWithEmptyOrMissingListingFails) {
  const std::string empty = "https://www.youtube.com/playlist?list=E0";
  const std::string missing = "https://www.youtube.com/playlist?list=M0";
  addPlaylist(empty, "Band", "Empty", {"One"}, cover("/cover.jpg"));
  addPlaylist(missing, "Band", "Missing", {"One"}, cover("/cover.jpg"));
  // With urls gone and urls_text empty, the listing can be opened but holds no link; the second
  // playlist instead has none to open.
  links_[empty].erase("urls");
  links_[empty]["urls_text"] = "";
  links_[missing]["fail"] = {"list"};
  // A download left by an earlier run stays: the folder is not emptied.
  fs::create_directories(work_ + "/tmp/download/1");
  writeFile(work_ + "/tmp/download/1/_Earlier.mp3", "earlier");
  RunResult result = run(empty + "\n" + missing + "\nend\n");

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            expect("0: 1: 2: \n" + gathering() + at("Empty", "Band", 30) +
                   "ERROR: Couldn't find any urls for playlist " + empty + "\n" +
                   "ERROR: Tried to download empty playlist, " + empty + "\n" +
                   "ERROR: Failed to download playlsit\nFailed to rip content\n\n" + gathering() +
                   at("Missing", "Band", 30) + "ERROR: Couldn't open urls.txt\n" +
                   "ERROR: Tried to download empty playlist, " + missing + "\n" +
                   "ERROR: Failed to download playlsit\nFailed to rip content\n\n"));
  // The content is compared, so a file replaced under the same name would be noticed as well.
  EXPECT_EQ(readFile(work_ + "/tmp/download/1/_Earlier.mp3"), "earlier");
}

// Each case is turned down for a different reason: the HTTP status, the kind of file, and the size
// that cannot be read. The rip goes on each time, with no cover.jpg in the album and no picture in
// the tags.
TEST_F(EndToEnd, CoverThatIsNoImageLeavesTracksWithoutPicture) {
  // server_ belongs to the whole suite and is not reset between tests, so these paths stay served
  // afterwards. A new test should pick its own paths.
  server_->serve("/missing.jpg", 404, "text/html", "<html>Not Found</html>");
  server_->serve("/broken.jpg", 200, "image/jpeg", std::string("\xFF\xD8\xFF\xE0") + "garbage");
  const struct {
    const char* id;
    const char* title;
    std::string coverUrl;
    const char* reason;
  } cases[] = {
      {"c4", "Four O Four", cover("/missing.jpg"), "the server answered HTTP 404"},
      {"ch", "Html", cover("/error-page"), "it is neither JPEG, PNG nor WebP"},
      // Starts like a JPEG and is none: no size can be read from it.
      {"bj", "Broken Cover", cover("/broken.jpg"), "its size could not be read"},
  };
  // All three links go into one run, and the prompts are printed before the first rip begins, so
  // the output opens with "0: 1: 2: 3: " and a newline. That is why prompts and rips are put
  // together in two separate loops.
  std::string input, output = "0: ";
  int number = 0;
  for (const auto& c : cases) {
    const std::string link = std::string("https://www.youtube.com/watch?v=") + c.id;
    addVideo(link, "Band", c.title, media("tone1.mp3"), c.coverUrl);
    input += link + " ";
    output += std::to_string(++number) + ": ";
  }
  output += "\n";
  // record() lists a single picture, so one is tried and its reason is also the last one.
  for (const auto& c : cases) {
    output += gathering() + at(c.title, "Band", 50) + at(c.title, "Band", 80) +
              noCover(1, c.reason) + at(c.title, "Band", 95) + at(c.title, "Band", 100) + "\n";
  }
  RunResult result = run(input + "end");

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, expect(output));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(sortedNames(album("Band", c.title)),
              (std::vector<std::string>{std::string(c.title) + ".mp3"}));
    expectTrack(album("Band", c.title) / (std::string(c.title) + ".mp3"), c.title, "Band", c.title,
                "1", false);
  }
  EXPECT_TRUE(fs::is_empty(work_ + "/tmp/download"));
}

TEST_F(EndToEnd, HlsPlaylistPosingAsCoverIsNoCover) {
  // Left to guess the format, ffmpeg would follow the playlist to a video of
  // this machine and make a frame of it the cover.
  const std::string secret = root_ + "/secret.ts";
  // A real one-second video is needed here: if the playlist pointed at nothing usable, following
  // it would fail too, and the test would pass for the wrong reason.
  ASSERT_EQ(runCaptured({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                         "color=c=red:s=64x64:d=1", "-c:v", "mpeg2video", "-f", "mpegts", secret},
                        root_, {}, {}, "")
                .exitCode,
            0);
  // Both the name ending in .jpg and the declared type image/jpeg claim a picture, so the
  // rejection has to come from the bytes themselves.
  server_->serve(
      "/playlist.jpg", 200, "image/jpeg",
      "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile://" + secret + "\n#EXT-X-ENDLIST\n");
  addVideo("https://www.youtube.com/watch?v=hl", "Band", "Hls", media("tone1.mp3"),
           cover("/playlist.jpg"));
  RunResult result = run("https://www.youtube.com/watch?v=hl end");

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            expect("0: 1: \n" + gathering() + at("Hls", "Band", 50) + at("Hls", "Band", 80) +
                   noCover(1, "it is neither JPEG, PNG nor WebP") + at("Hls", "Band", 95) +
                   at("Hls", "Band", 100) + "\n"));
  EXPECT_EQ(sortedNames(album("Band", "Hls")), (std::vector<std::string>{"Hls.mp3"}));
  expectTrack(album("Band", "Hls") / "Hls.mp3", "Hls", "Band", "Hls", "1", false);
}

// Checks the reading of input on its own, with no link the program can match. Words are separated
// by blanks or newlines, and "end" stops the reading whatever follows it. "END" and "end." are not
// that word and count as links, so the third case prompts up to 3 and gives three errors.
TEST_F(EndToEnd, FrontEndLinesForUnmatchedLinksAndInputEnds) {
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"end\n", "0: \n"},
      {"   \n\n end extra tokens", "0: \n"},
      {"https://youtu.be/abc END end.\nend",
       "0: 1: 2: 3: \nERROR: Failed to create content object\n"
       "ERROR: Failed to create content object\nERROR: Failed to create content object\n"},
      // Input that ends without "end": the links read so far are still handled.
      {"nothing-here", "0: 1: \nERROR: Failed to create content object\n"},
      {"", "0: \n"},
  };
  for (const auto& c : cases) {
    RunResult result = run(c.input);
    EXPECT_EQ(result.exitCode, 0) << c.input;
    EXPECT_EQ(result.out, expect(c.output)) << c.input;
    // The workspace is expected even when the input held no link at all.
    EXPECT_TRUE(fs::is_directory(work_ + "/tmp/download")) << c.input;
  }
}

TEST_F(EndToEnd, WorkspaceThatCannotBeMadeStopsBeforeAnyLink) {
  writeFile(work_ + "/tmp", "a file where the workspace should be");
  addVideo("https://www.youtube.com/watch?v=v1", "Band", "Never", media("tone1.mp3"),
           cover("/cover.jpg"));
  RunResult result = run("https://www.youtube.com/watch?v=v1 end");

  EXPECT_EQ(result.exitCode, 1);
  const std::string head = expect("0: 1: \nERROR: Couldn't create tmp: ");
  EXPECT_EQ(result.out.substr(0, head.size()), head);
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 4) << result.out;
  EXPECT_TRUE(log().empty());
}

// The earlier rip has a file and a subfolder that is not empty, so filing must clear the album's
// folder with everything beneath it instead of just overwriting equal names. "Other", under the
// same artist, marks where the clearing has to stop.
TEST_F(EndToEnd, FilingReplacesAnEarlierRipOfTheAlbumOnly) {
  fs::create_directories(album("Band", "Record") / "old sub");
  fs::create_directories(album("Band", "Other"));
  writeFile((album("Band", "Record") / "old.mp3").string(), "old");
  writeFile((album("Band", "Record") / "old sub" / "x").string(), "x");
  writeFile((album("Band", "Other") / "keep.mp3").string(), "keep");
  addVideo("https://www.youtube.com/watch?v=v1", "Band", "Record", media("tone1.mp3"),
           cover("/cover.jpg"));
  RunResult result = run("https://www.youtube.com/watch?v=v1 end");

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(sortedNames(album("Band", "Record")),
            (std::vector<std::string>{"Record.mp3", "cover.jpg"}));
  EXPECT_EQ(readFile((album("Band", "Other") / "keep.mp3").string()), "keep");
}

// A file that holds no audio cannot take tags, but it is not thrown away: an error line names it,
// the rip goes on to 100 percent and the cover is still filed beside it.
TEST_F(EndToEnd, TrackThatCannotBeTaggedIsFiledAsItCame) {
  writeFile(root_ + "/not-audio.mp3", "this is not audio");
  addVideo("https://www.youtube.com/watch?v=na", "Band", "Raw", root_ + "/not-audio.mp3",
           cover("/cover.jpg"));
  RunResult result = run("https://www.youtube.com/watch?v=na end");

  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out,
            expect("0: 1: \n" + gathering() + at("Raw", "Band", 50) + at("Raw", "Band", 80) +
                   "ERROR: Couldn't tag tmp/download/_Raw.mp3; the track is kept "
                   "untagged\n" +
                   at("Raw", "Band", 95) + at("Raw", "Band", 100) + "\n"));
  // The track keeps the leading "_" of its download name, which tagged tracks lose: in the other
  // tests the filed names have none.
  EXPECT_EQ(sortedNames(album("Band", "Raw")), (std::vector<std::string>{"_Raw.mp3", "cover.jpg"}));
  EXPECT_EQ(readFile((album("Band", "Raw") / "_Raw.mp3").string()), "this is not audio");
}

// The system's words for why a tool cannot start, with no "%1" left in them.
TEST_F(EndToEnd, ToolThatIsNoProgramIsNamedInTheErrorLine) {
  const std::string tool = work_ + "/" + target().tool("yt-dlp");
  fs::remove(tool);
  writeFile(tool, "this is no program\n");
  fs::permissions(tool, fs::perms::owner_all);
  addVideo("https://www.youtube.com/watch?v=np", "Band", "Never", media("tone1.mp3"),
           cover("/cover.jpg"));
  RunResult result = run("https://www.youtube.com/watch?v=np end");

  ASSERT_EQ(result.exitCode, 0);
  const std::string line = "ERROR: Couldn't start " + target().tool("yt-dlp") + ": ";
  const size_t at = result.out.find(line);
  ASSERT_NE(at, std::string::npos) << result.out;
  const std::string reason =
      result.out.substr(at + line.size(), result.out.find('\n', at) - at - line.size());
  EXPECT_EQ(reason.find('%'), std::string::npos) << reason;
  if (target().windows)
    EXPECT_NE(reason.find(target().tool("yt-dlp")), std::string::npos) << reason;
  else
    EXPECT_EQ(reason.substr(0, reason.find(';')), "Exec format error");
  EXPECT_FALSE(fs::exists(album("Band", "Never")));
}

// For a single video a missing track fails the whole rip, while a playlist goes on with its other
// videos. The progress stops at 50, nothing is filed, and the program still ends with status 0.
TEST_F(EndToEnd, VideoThatDownloadsNothingFails) {
  addVideo("https://www.youtube.com/watch?v=nd", "Band", "Nothing", media("tone1.mp3"),
           cover("/cover.jpg"));
  links_["https://www.youtube.com/watch?v=nd"]["nothing"] = {"download"};
  RunResult result = run("https://www.youtube.com/watch?v=nd end");

  ASSERT_EQ(result.exitCode, 0);
  // A failed rip closes with an empty line after its last message, where a successful one just
  // ends its progress line.
  EXPECT_EQ(result.out, expect("0: 1: \n" + gathering() + at("Nothing", "Band", 50) +
                               "ERROR: Failed to download video\nFailed to rip content\n\n"));
  EXPECT_FALSE(fs::exists(album("Band", "Nothing")));
}

}  // namespace
