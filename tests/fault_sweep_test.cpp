// Faults of the tools, the network, the file system and the input, end to end.
// Whatever goes wrong, the program says so in its own "ERROR: " lines, goes on
// with the next link, ends by itself with status 0, and loses none of the
// user's files: what was downloaded ends up in the library or stays where it was.
#include <sys/mount.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "e2e_fixture.h"

namespace {

using namespace std::string_literals;

// The link that works. Nearly every test queues it beside a broken one, so its album shows that
// the program went on after the fault.
const std::string kNext = "https://www.youtube.com/watch?v=ok";

class FaultSweep : public EndToEnd {
 protected:
  // Each test gets a new fixture and so registers this video again. reset() leaves links_ alone,
  // so the entry also lasts through all the cases of a table.
  void SetUp() override {
    EndToEnd::SetUp();
    addVideo(kNext, "Next", "Works", media("tone1.mp3"), cover("/cover.jpg"));
  }

  // The added newline is the blank line that the program prints after each link; failedRecord's
  // text already ends with its own.
  static std::string nextRip() { return videoRip("Works", "Next") + "\n"; }
  void expectNextFiled() {
    // The argument orders differ: album and addVideo take the artist first, videoRip and at take
    // the title first. The whole listing is compared, so a stray file left in the album fails the
    // check as well.
    EXPECT_EQ(sortedNames(album("Next", "Works")),
              (std::vector<std::string>{"Works.mp3", "cover.jpg"}));
    expectTrack(album("Next", "Works") / "Works.mp3", "Works", "Next", "Works", "1");
  }
  // Starts the next case of a table afresh: no library, no workspace, the tools in place.
  void reset() {
    // Run at the start of each case, before anything is registered or blocked. It doesn't touch
    // links_, so a case that edits an entry has to register it again itself. Removing the log lets
    // log() speak of the current case alone.
    fs::remove_all(music_);
    fs::remove_all(work_ + "/tmp");
    fs::remove(work_ + "/ytdlp.log");
    // The old file has to go first: copy_file refuses by default to overwrite, and a case may have
    // taken the execute permission away. Removing a file that is already gone is no error. Of the
    // tools, only yt-dlp is put back here.
    fs::remove(work_ + "/" + target().tool("yt-dlp"));
    fs::copy_file(target().standin, work_ + "/" + target().tool("yt-dlp"));
  }
};

std::string failedRecord(const std::string& link) {
  return gathering() + "ERROR: data.json holds no valid JSON document for " + link +
         "\nERROR: Info record has no member /uploader\nFailed to rip content\n\n";
}

TEST_F(FaultSweep, YtdlpThatFailsInAnyWayFailsOnlyItsLink) {
  const std::string link = "https://www.youtube.com/watch?v=bad";
  // Here the record was read, so title and artist are known and the 50 percent line comes before
  // the error. The cases that fail earlier never get that far.
  const std::string downloadFailed = gathering() + at("Bad", "Band", 50) +
                                     "ERROR: Failed to download video\nFailed to rip content\n\n";
  // Each row gives the keys to change in the link's entry and the whole output expected. "[1, 2]"
  // is valid JSON, so that row expects only the missing member and not the complaint about the
  // document.
  const struct {
    const char* what;
    json change;
    std::string output;
  } cases[] = {
      {"crashes", {{"crash", {"dump"}}}, failedRecord(link) + nextRip()},
      {"is killed", {{"kill", {"dump"}}}, failedRecord(link) + nextRip()},
      {"writes nothing", {{"nothing", {"dump"}}}, failedRecord(link) + nextRip()},
      {"writes half a document",
       {{"info", nullptr}, {"info_text", "{\"uploader\": \"Band\", \"title\": \"Al"}},
       failedRecord(link) + nextRip()},
      {"writes no object",
       {{"info", nullptr}, {"info_text", "[1, 2]"}},
       gathering() + "ERROR: Info record has no member /uploader\nFailed to rip content\n\n" +
           nextRip()},
      {"crashes downloading", {{"crash", {"download"}}}, downloadFailed + nextRip()},
      {"is killed downloading", {{"kill", {"download"}}}, downloadFailed + nextRip()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    // Registered again for each row because the rows edit this entry: after a row that erased
    // "info", the download rows would have no record to start from.
    addVideo(link, "Band", "Bad", media("tone2.mp3"), cover("/cover.jpg"));
    for (const auto& item : c.change.items()) {
      // A null in the table means that the key is taken out. {"info", nullptr} removes the good
      // record, so that "info_text" can supply the broken one.
      if (item.value().is_null())
        links_[link].erase(item.key());
      else
        links_[link][item.key()] = item.value();
    }
    RunResult result = runToEnd(link + " " + kNext + " end");
    // One prompt is printed for each word read, and all of them come before the first rip's
    // output. Two links and the closing "end" give 0, 1 and 2.
    EXPECT_EQ(result.out, expect("0: 1: 2: \n" + c.output));
    // A failed rip must not leave even an empty album folder behind.
    EXPECT_FALSE(fs::exists(album("Band", "Bad")));
    expectNextFiled();
  }
}

// A yt-dlp that cannot be started is said once a link, with where it goes;
// nothing else is tried for the link (for a playlist, neither the dump nor
// the listing says more).
TEST_F(FaultSweep, YtdlpThatCannotStartFailsEveryLinkWithItsReason) {
  const struct {
    const char* what;
    bool present;
    std::string reason;
  } cases[] = {
      {"missing", false, "No such file or directory"},
      {"not executable", true, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    const std::string tool = work_ + "/" + target().tool("yt-dlp");
    if (c.present)
      fs::permissions(tool, fs::perms::owner_read | fs::perms::owner_write);
    else
      fs::remove(tool);
    const std::string playlist = "https://www.youtube.com/playlist?list=PLnone";
    RunResult result = runToEnd(kNext + " " + playlist + " end", withoutToolsOnPath());
    const std::string failed = gathering() + "ERROR: Couldn't start bin/linux/yt-dlp: " + c.reason +
                               "; yt-dlp goes at bin/linux/yt-dlp (bash scripts/fetch-tools.sh "
                               "puts it there)\nFailed to rip content\n\n";
    EXPECT_EQ(result.out, expect("0: 1: 2: \n" + failed + failed));
    EXPECT_FALSE(fs::exists(music_));
  }
}

// Without ffmpeg no picture can be shown to decode, so none is taken; the
// tags, which the program writes itself, are all there.
TEST_F(FaultSweep, FfmpegMissingLeavesTheTrackWithoutAPicture) {
  fs::remove(work_ + "/" + target().tool("ffmpeg"));
  RunResult result = runToEnd(kNext + " end", withoutToolsOnPath());

  EXPECT_EQ(result.out,
            expect("0: 1: \n" +
                   videoRip("Works", "Next",
                            "ERROR: Couldn't start bin/linux/ffmpeg: No such file or directory\n" +
                                noCover(1, "ffmpeg couldn't read it whole as a picture")) +
                   "\n"));
  EXPECT_EQ(sortedNames(album("Next", "Works")), (std::vector<std::string>{"Works.mp3"}));
  // The last argument says that the tags hold no picture. The folder has no cover.jpg for the same
  // reason.
  expectTrack(album("Next", "Works") / "Works.mp3", "Works", "Next", "Works", "1", false);
}

TEST_F(FaultSweep, TrackThatCannotBeTaggedAmongFiveIsKeptAsItCame) {
  const std::string link = "https://www.youtube.com/playlist?list=F5";
  addPlaylist(link, "Band", "Five", {"One", "Two", "Three", "Four", "Five"}, cover("/cover.jpg"),
              100);
  writeFile(root_ + "/not-audio.mp3", "not audio at all");
  // addPlaylist numbers its videos from 0 after the list's id, so F52 is the third one, "Three".
  links_["https://www.youtube.com/watch?v=F52"]["audio"] = root_ + "/not-audio.mp3";
  RunResult result = runToEnd(link + " " + kNext + " end");

  std::string progress = gathering();
  // The downloads share the span from 30 to 80 percent: five tracks move it by 10 each, while two
  // tracks would move it by 25. The second 80 is printed after the last download and before the
  // tagging error.
  for (int percent : {30, 40, 50, 60, 70, 80, 80}) progress += at("Five", "Band", percent);
  progress += "ERROR: Couldn't tag tmp/download/_Three.mp3; the track is kept untagged\n";
  for (int percent : {95, 100}) progress += at("Five", "Band", percent);
  EXPECT_EQ(result.out, expect("0: 1: 2: \n" + progress + "\n" + nextRip()));
  // The untagged track keeps the underscore of its download name. In byte order "_" comes after
  // the capitals and before the small letters, which puts _Three.mp3 between Two.mp3 and
  // cover.jpg.
  EXPECT_EQ(sortedNames(album("Band", "Five")),
            (std::vector<std::string>{"Five.mp3", "Four.mp3", "One.mp3", "Two.mp3", "_Three.mp3",
                                      "cover.jpg"}));
  EXPECT_EQ(readFile((album("Band", "Five") / "_Three.mp3").string()), "not audio at all");
  for (std::string title : {"One", "Two", "Four", "Five"})
    EXPECT_EQ(probeTags((album("Band", "Five") / (title + ".mp3")).string()).title, title);
  expectNextFiled();
}

TEST_F(FaultSweep, InfoRecordOf200MegabytesWith2000Entries) {
  const std::string link = "https://www.youtube.com/playlist?list=BG";
  addPlaylist(link, "Band", "Big", {"One", "Two"}, cover("/cover.jpg"));
  json info = links_[link]["info"];
  // The record is taken out of the entry and written to a file of its own, with the 2000 entries
  // added to its members.
  links_[link].erase("info");
  const std::string recordFile = root_ + "/big.json";
  {
    // The stream lives in a block of its own so that it is flushed and closed before file_size
    // looks at the file and the program reads it.
    std::ofstream out(recordFile, std::ios::binary);
    std::string head = info.dump();
    head.pop_back();  // the closing brace: the entries follow
    out << head << ",\"entries\":[";
    // 2000 descriptions of 100,000 bytes make exactly 200,000,000. The names and punctuation
    // around them lift the file above the limit asserted below.
    const std::string description(100 * 1000, 'd');
    for (int i = 0; i < 2000; ++i) {
      out << (i ? "," : "") << "{\"uploader\":\"Band\",\"title\":\"Entry " << i
          << "\",\"description\":\"" << description << "\"}";
    }
    out << "]}";
  }
  ASSERT_GT(fs::file_size(recordFile), 200u * 1000 * 1000);
  links_[link]["info_file"] = recordFile;
  RunResult result = runToEnd(link + " " + kNext + " end");

  std::string progress = gathering();
  // Two downloads take 25 points each: 30, 55, 80. The record's 2000 entries don't count here, as
  // the tracks come from the listing, which has two.
  for (int percent : {30, 55, 80, 80, 95, 100}) progress += at("Big", "Band", percent);
  EXPECT_EQ(result.out, expect("0: 1: 2: \n" + progress + "\n" + nextRip()));
  EXPECT_EQ(sortedNames(album("Band", "Big")),
            (std::vector<std::string>{"One.mp3", "Two.mp3", "cover.jpg"}));
  expectNextFiled();
}

// Every link of the listing goes to yt-dlp, four at a time. Tagging a thousand
// tracks would take ffmpeg minutes, so only every twentieth video brings one;
// the others are unavailable and bring nothing. PELLORIN_SWEEP_LINKS makes the
// listing shorter where every process runs slower (the sanitizer builds).
TEST_F(FaultSweep, PlaylistListingOfAThousandLinks) {
  const int count = std::stoi(fromEnvironment("PELLORIN_SWEEP_LINKS", "1000"));
  ASSERT_GE(count, 200);
  const std::string link = "https://www.youtube.com/playlist?list=TH";
  std::vector<std::string> titles;
  for (int i = 0; i < count; ++i) titles.push_back("Track " + std::to_string(i));
  addPlaylist(link, "Band", "Thousand", titles, cover("/cover.jpg"));
  // Videos 7, 27, 47 and so on keep their audio, and all the others bring nothing when downloaded.
  // Video 0 is one of those, which is why its error line is looked for below.
  for (int i = 0; i < count; ++i)
    if (i % 20 != 7)
      links_["https://www.youtube.com/watch?v=TH" + std::to_string(i)]["nothing"] = {"download"};
  RunResult result = runToEnd(link + " end", {}, 600);

  // One line for each video that brought nothing, and no other.
  size_t errors = 0;
  // Every "ERROR" in the output is counted, so an unexpected error of another kind upsets the sum
  // too. The variable hides the fixture's at() only inside this loop.
  for (size_t at = result.out.find("ERROR"); at != std::string::npos;
       at = result.out.find("ERROR", at + 1))
    ++errors;
  // (count + 12) / 20 is the number of indexes below count that leave 7 when divided by 20. For
  // 1000 it is 1012 / 20 = 50, which leaves 950 errors.
  EXPECT_EQ(errors, static_cast<size_t>(count - (count + 12) / 20)) << result.out.substr(0, 2000);
  EXPECT_NE(result.out.find("ERROR: No track arrived for https://www.youtube.com/watch?v=TH0\n"),
            std::string::npos);
  const std::string done = at("Thousand", "Band", 100) + "\n";
  EXPECT_EQ(result.out.substr(result.out.size() - done.size()), done);
  std::vector<std::string> lines = log();
  // Downloads that brought nothing are counted too: each link of the listing must have been tried
  // and its call must have ended.
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& line) { return line.rfind("end download ", 0) == 0; }),
      count);
  std::vector<std::string> names = sortedNames(album("Band", "Thousand"));
  EXPECT_EQ(names.size(), static_cast<size_t>((count + 12) / 20 + 1));
  // The highest index with audio. For 1000 it is 992 / 20 = 49, times 20 plus 7, which gives 987.
  const std::string last = "Track " + std::to_string((count - 8) / 20 * 20 + 7);
  EXPECT_EQ(std::count(names.begin(), names.end(), last + ".mp3"), 1);
  EXPECT_EQ(names.back(), "cover.jpg");
  // The track number is read from the file and handed back as the expected one, so it is left open
  // here. Title, artist and album are still checked.
  expectTrack(album("Band", "Thousand") / (last + ".mp3"), last, "Band", "Thousand",
              probeTags((album("Band", "Thousand") / (last + ".mp3")).string()).track);
}

TEST_F(FaultSweep, CoversFromHostileOrBrokenServers) {
  // Each hop leads to the next and hop32 to the picture, so starting at hop n takes 33 - n
  // redirects: 10 from hop23, 30 from hop3 and 31 from hop2. The last two stand on either side of
  // the limit.
  for (int i = 1; i <= 31; ++i)
    server_->redirect("/hop" + std::to_string(i), cover("/hop" + std::to_string(i + 1)));
  server_->redirect("/hop32", cover("/cover.jpg"));
  server_->redirect("/to-file", "file:///etc/passwd");
  server_->serve("/huge.jpg", 200, "image/jpeg",
                 "\xFF\xD8\xFF\xE0" + std::string(50 * 1000 * 1000, '\0'));
  const struct {
    const char* what;
    std::string url;
    std::string error;
  } cases[] = {
      {"ten redirects", cover("/hop23"), ""},
      {"thirty redirects", cover("/hop3"), ""},
      {"thirty-one redirects", cover("/hop2"),
       noCover(1, "Number of redirects hit maximum amount")},
      {"redirect to a local file", cover("/to-file"), noCover(1, "Unsupported protocol")},
      {"a local file", "file:///etc/passwd", noCover(1, "Unsupported protocol")},
      {"50 MB", cover("/huge.jpg"), noCover(1, "it is larger than 10 MB")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    addVideo("https://www.youtube.com/watch?v=cv", "Band", "Cover", media("tone2.mp3"), c.url);
    RunResult result = runToEnd("https://www.youtube.com/watch?v=cv " + kNext + " end");
    EXPECT_EQ(result.out,
              expect("0: 1: 2: \n" + videoRip("Cover", "Band", c.error) + "\n" + nextRip()));
    // An empty error means that the cover was taken, and then it must be both in the folder and in
    // the tags. Otherwise it must be in neither, but the track is filed all the same.
    bool picture = c.error.empty();
    EXPECT_EQ(sortedNames(album("Band", "Cover")),
              (picture ? std::vector<std::string>{"Cover.mp3", "cover.jpg"}
                       : std::vector<std::string>{"Cover.mp3"}));
    expectTrack(album("Band", "Cover") / "Cover.mp3", "Cover", "Band", "Cover", "1", picture);
    expectNextFiled();
  }
}

// The transfer's deadline ends it (here shortened from 20 s to 1.5 s).
TEST_F(FaultSweep, CoverThatStallsAfterItsHeadersIsGivenUp) {
  server_->stallAfterHeaders("/stall.jpg");
  addVideo("https://www.youtube.com/watch?v=st", "Band", "Stall", media("tone2.mp3"),
           cover("/stall.jpg"));
  RunResult result = runToEnd("https://www.youtube.com/watch?v=st " + kNext + " end",
                              {{"PELLORIN_COVER_LIMITS_MS", "1500,10000,5000"}});

  EXPECT_EQ(result.out,
            expect("0: 1: 2: \n" + videoRip("Stall", "Band", noCover(1, "Timeout was reached")) +
                   "\n" + nextRip()));
  // The stalled cover costs the track its picture and nothing else.
  expectTrack(album("Band", "Stall") / "Stall.mp3", "Stall", "Band", "Stall", "1", false);
  expectNextFiled();
}

TEST_F(FaultSweep, LibraryThatCannotTakeTheAlbumKeepsTheTracksAside) {
  const std::string link = "https://www.youtube.com/watch?v=dst";
  const struct {
    const char* what;
    std::string blocked;  // a file, or a read-only folder
    bool readOnlyMount;
    std::string reason;
  } cases[] = {
      {"a file where the artist folder goes", "Band", false, "Not a directory"},
      {"a file where the album folder goes", "Band/Record", false, "Not a directory"},
      {"a read-only artist folder", "Band", true, "Read-only file system"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    // The path is inside the music folder, which reset() has just removed, so each branch below
    // first creates the folders it needs.
    const std::string blocked = music_ + "/" + c.blocked;
    if (c.readOnlyMount) {
      fs::create_directories(blocked);
      writeFile(blocked + "/keep.mp3", "the user's");
      // The folder is bound onto itself to become a mount of its own, and a second call makes that
      // mount read-only, because Linux ignores the read-only flag on the first bind. Unlike
      // permission bits, this stops root as well.
      if (mount(blocked.c_str(), blocked.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          mount(nullptr, blocked.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
              0) {
        // Undoes the bind if only the second call failed. If the first one failed there is nothing
        // to undo, and the error is ignored.
        umount(blocked.c_str());
        std::printf("no read-only bind mount here; case skipped\n");
        continue;
      }
    } else {
      fs::create_directories(fs::path(blocked).parent_path());
      writeFile(blocked, "the user's");
    }
    addVideo(link, "Band", "Record", media("tone2.mp3"), cover("/cover.jpg"));
    // The second run of the link finds the first one's tracks still kept.
    RunResult result = runToEnd(link + " " + kNext + " " + link + " end");
    // Unmounted before the checks, so that the folder can be deleted again whatever they find.
    // Files can't be removed through a read-only mount.
    if (c.readOnlyMount) umount(blocked.c_str());

    // The rip runs up to 95 percent and fails only when the album folder is to be created. The
    // error names that folder, Band/Record, even where the obstacle is its parent.
    auto failed = [&](const std::string& kept) {
      return gathering() + at("Record", "Band", 50) + at("Record", "Band", 80) +
             at("Record", "Band", 95) + "ERROR: Couldn't create " + music_ +
             "/Band/Record: " + c.reason +
             "\nERROR: The tracks that could not be filed are kept in " + kept +
             "\nERROR: Failed to move files to music folder\nFailed to rip content\n\n";
    };
    EXPECT_EQ(result.out, expect("0: 1: 2: 3: \n" + failed("tmp/unfiled/1") + nextRip() +
                                 failed("tmp/unfiled/2")));
    // Both runs' tracks must be there, complete with tags and cover. The second run takes a new
    // number instead of writing over what the first one left.
    for (const char* kept : {"/tmp/unfiled/1", "/tmp/unfiled/2"}) {
      EXPECT_EQ(sortedNames(work_ + kept), (std::vector<std::string>{"Record.mp3", "cover.jpg"}));
      expectTrack(work_ + kept + "/Record.mp3", "Record", "Band", "Record", "1");
    }
    // The user's file that stood in the way, or lay in the read-only folder, must be unchanged.
    EXPECT_EQ(readFile(c.readOnlyMount ? blocked + "/keep.mp3" : blocked), "the user's");
    expectNextFiled();
  }
}

TEST_F(FaultSweep, DownloadFolderRemovedBetweenLinksIsMadeAgain) {
  const std::string link = "https://www.youtube.com/watch?v=rm";
  addVideo(link, "Band", "Again", media("tone2.mp3"), cover("/cover.jpg"));
  links_[link]["remove"] = "tmp/download";
  // The good link goes first, so the download folder has already served one rip when it
  // disappears.
  RunResult result = runToEnd(kNext + " " + link + " end");

  EXPECT_EQ(result.out, expect("0: 1: 2: \n" + nextRip() + videoRip("Again", "Band") + "\n"));
  expectNextFiled();
  expectTrack(album("Band", "Again") / "Again.mp3", "Again", "Band", "Again", "1");
  // is_empty throws for a path that doesn't exist, so this shows both that the folder was made
  // again and that nothing was left in it.
  EXPECT_TRUE(fs::is_empty(work_ + "/tmp/download"));
}

// The link whose info record was being written when the workspace went fails;
// the next one finds the workspace made again.
TEST_F(FaultSweep, WorkspaceRemovedWhileRunningIsMadeAgainForTheNextLink) {
  const std::string link = "https://www.youtube.com/watch?v=ws";
  addVideo(link, "Band", "Gone", media("tone2.mp3"), cover("/cover.jpg"));
  links_[link]["remove"] = "tmp";
  RunResult result = runToEnd(link + " " + kNext + " end");

  // The record's file is gone, not broken, so the first error is about opening it and not about
  // its JSON.
  EXPECT_EQ(result.out, expect("0: 1: 2: \n" + gathering() +
                               "ERROR: Couldn't open data.json\n"
                               "ERROR: Info record has no member /uploader\n"
                               "Failed to rip content\n\n" +
                               nextRip()));
  expectNextFiled();
}

TEST_F(FaultSweep, HostileStandardInput) {
  std::string manyLinks, manyPrompts, manyErrors;
  for (int i = 0; i < 10000; ++i) {
    manyLinks += "https://youtu.be/" + std::to_string(i) + "\n";
    manyPrompts += std::to_string(i) + ": ";
    manyErrors += "ERROR: Failed to create content object\n";
  }
  const std::string huge = "https://www.youtube.com/watch?v=" + std::string(1 << 20, 'a');
  const std::string withNul = "youtube.com/watch?v=a\0b"s;
  const struct {
    const char* what;
    std::string input;
    std::string output;
  } cases[] = {
      {"10,000 links", manyLinks + kNext + " end",
       manyPrompts + "10000: 10001: \n" + manyErrors + nextRip()},
      // Refused at once, shown cut short, and no tool started for them.
      {"a 1 MB token", huge + " " + kNext + " end",
       "0: 1: 2: \nERROR: Won't rip https://www.youtube.com/watch?v=" + std::string(48, 'a') +
           "...: it is longer than any link (8192 bytes at most)\n" + nextRip()},
      {"binary bytes and NUL", "\x01\xFF\xFE\0\x7F \x1B[2J "s + withNul + "\t" + kNext + " end",
       "0: 1: 2: 3: 4: \n"
       "ERROR: Won't rip ?\xFF\xFE??: it holds a control character\n"
       "ERROR: Won't rip ?[2J: it holds a control character\n"
       "ERROR: Won't rip youtube.com/watch?v=a?b: it holds a control character\n" +
           nextRip()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    RunResult result = runToEnd(c.input);
    EXPECT_TRUE(result.out == expect(c.output)) << result.out.substr(0, 1000);
    expectNextFiled();
    // Every tool call was for the one link that is a link (a download run's
    // for its own list of links).
    std::vector<std::string> calls = log();
    EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](const std::string& line) {
      return line.rfind("process ", 0) == 0 || line.rfind("start batch ", 0) == 0 ||
             line.rfind("end batch ", 0) == 0 ||
             (line.size() >= kNext.size() &&
              line.compare(line.size() - kNext.size(), kNext.size(), kNext) == 0);
    })) << calls.size();
  }
}

// LeakSanitizer cannot work under ptrace.
std::map<std::string, std::string> underStrace() {
  // Added at the end so that options already set are kept, while the later setting of the same
  // option wins.
  return {{"ASAN_OPTIONS", fromEnvironment("ASAN_OPTIONS", "") + ":detect_leaks=0"}};
}

// A run whose notes cannot be made is not started: nothing would tell which
// of its videos it finished, and none of its downloads would be kept. Its
// videos bring no track; the others are filed.
TEST_F(FaultSweep, RunWhoseNotesCannotBeMadeIsNotStarted) {
  const std::string link = "https://www.youtube.com/playlist?list=N5";
  addPlaylist(link, "Band", "Noted", {"One", "Two", "Three", "Four", "Five"}, cover("/cover.jpg"));
  auto video = [](int i) { return "https://www.youtube.com/watch?v=N5" + std::to_string(i); };
  // With -P, only calls on this one path are made to fail, so the other runs' notes are created as
  // usual. Without -f, strace follows just the thread it starts, so the failure depends on the
  // program creating the notes on its main thread.
  RunResult result = run(link + " end", underStrace(),
                         {"strace", "-qq", "-o", "/dev/null", "-P", "tmp/downloading/1.done", "-e",
                          "inject=openat:error=EACCES"});
  ASSERT_EQ(result.exitCode, 0) << "strace is needed here";

  EXPECT_NE(result.out.find("ERROR: Couldn't create tmp/downloading/1.done: Permission denied\n"),
            std::string::npos)
      << result.out;
  // Of unknown lengths, the videos go to the four runs in turn: the first
  // run has the first and the fifth.
  for (int i : {0, 4}) {
    EXPECT_NE(result.out.find("ERROR: No track arrived for " + video(i) + "\n"), std::string::npos);
    // logTime gives -1 when the log has no such line, which means that yt-dlp never began on this
    // video.
    EXPECT_EQ(logTime("start", "download", video(i)), -1) << i;
  }
  // One and Five, the first run's videos, are missing. The album is still filed with the rest and
  // its cover.
  EXPECT_EQ(sortedNames(album("Band", "Noted")),
            (std::vector<std::string>{"Four.mp3", "Three.mp3", "Two.mp3", "cover.jpg"}));
}

// A playlist's rip that fails before it takes its listing ends the listing
// too, instead of waiting for the whole of it.
TEST_F(FaultSweep, ListingEndsWithTheRipThatFailedBeforeIt) {
  const std::string link = "https://www.youtube.com/playlist?list=LL";
  addPlaylist(link, "Band", "Long", {"One"}, cover("/cover.jpg"));
  links_[link].erase("info");
  links_[link]["info_text"] = "no record";
  // The listing alone would take a minute. The limit of 30 seconds below therefore tells a listing
  // that was stopped from one that was waited for.
  links_[link]["list_sleep_ms"] = 60000;
  const auto started = std::chrono::steady_clock::now();
  RunResult result = runToEnd(link + " " + kNext + " end");
  const auto took = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(result.out, expect("0: 1: 2: \n" + gathering() +
                               "ERROR: data.json holds no valid JSON document for " + link +
                               "\nERROR: Info record has no list of entries\nFailed to rip "
                               "content\n\n" +
                               nextRip()));
  EXPECT_LT(took, std::chrono::seconds(30));
  // The listing had begun but never logged its end, so it was cut off and not merely skipped.
  EXPECT_NE(logTime("start", "list", link), -1);
  EXPECT_EQ(logTime("end", "list", link), -1);
  expectNextFiled();
}

// libcurl is made ready once, on the main thread, before any other thread
// runs (curl_global_init is safe only then), not by the first transfer on
// the cover's thread: seen here as the TLS library reading its configuration.
TEST_F(FaultSweep, LibcurlIsMadeReadyBeforeAnyOtherThreadRuns) {
  const std::string trace = root_ + "/trace";
  // Here -f is needed to see all threads, and with it each line of the trace starts with the id of
  // the thread that made the call.
  RunResult result = run(kNext + " end", underStrace(),
                         {"strace", "-f", "-qq", "-o", trace, "-e", "trace=openat,clone,clone3"});
  ASSERT_EQ(result.exitCode, 0) << "strace is needed here";
  expectNextFiled();
  std::istringstream lines(readFile(trace));
  int program = 0;
  bool threadStarted = false, ready = false;
  for (std::string line; std::getline(lines, line) && !ready;) {
    const int pid = std::atoi(line.c_str());
    // The first line comes from the program's main thread, whose id is kept. Lines of other
    // threads and of the tools are passed over, so a configuration read by the cover's thread
    // would leave ready false and fail the test at the end.
    if (program == 0) program = pid;
    if (pid != program) continue;
    // Starting a tool may also go through clone, so only a call with CLONE_THREAD counts as a new
    // thread.
    const bool startsThread =
        (line.find(" clone(") != std::string::npos || line.find(" clone3(") != std::string::npos) &&
        line.find("CLONE_THREAD") != std::string::npos;
    threadStarted = threadStarted || startsThread;
    if (line.find("openssl.cnf") != std::string::npos) {
      ready = true;
      // The trace is read in order, so the flag tells whether a thread was started before this
      // line.
      EXPECT_FALSE(threadStarted) << line;
    }
  }
  EXPECT_TRUE(ready) << "the main thread never made libcurl ready";
}

// A finished download that cannot be kept for a later rip (here its move is
// refused, as an antivirus holding the new file refuses it on Windows) is
// named with the reason, and its track still goes to the album.
TEST_F(FaultSweep, FinishedDownloadThatCannotBeKeptStillBringsItsTrack) {
  const std::string link = "https://www.youtube.com/playlist?list=PLheld";
  addPlaylist(link, "Band", "Held", {"One", "Two"}, cover("/cover.jpg"));
  json urls = json::array();
  // The ids are set by hand because they name the folders in the two paths below.
  for (const char* id : {"heldVideo01", "heldVideo02"}) {
    const std::string video = "https://www.youtube.com/watch?v="s + id;
    // The s suffix makes this compare the text. Without it, two pointers would be compared.
    links_[video] = {{"title", id == "heldVideo01"s ? "One" : "Two"},
                     {"audio", media("tone1.mp3")}};
    urls.push_back(video);
  }
  links_[link]["urls"] = urls;
  const std::string download = "tmp/downloading/1/heldVideo01/_One.mp3";
  const std::string kept = "tmp/finished/heldVideo01/_One.mp3";
  // All three rename calls are refused, since which one is used depends on the C library. The path
  // filter limits this to the first video's download, so the second one is kept normally.
  RunResult result = run(link + " end", underStrace(),
                         {"strace", "-qq", "-o", "/dev/null", "-P", download, "-e",
                          "inject=rename,renameat,renameat2:error=EACCES"});
  ASSERT_EQ(result.exitCode, 0) << "strace is needed here";

  EXPECT_NE(result.out.find("ERROR: The finished download of https://www.youtube.com/"
                            "watch?v=heldVideo01 could not be kept for a later rip: Couldn't "
                            "move " +
                            download + " to " + kept + ": Permission denied\n"),
            std::string::npos)
      << result.out;
  // Failing to keep the download must not be reported as a missing track as well.
  EXPECT_EQ(result.out.find("No track arrived"), std::string::npos) << result.out;
  EXPECT_EQ(sortedNames(album("Band", "Held")),
            (std::vector<std::string>{"One.mp3", "Two.mp3", "cover.jpg"}));
  expectTrack(album("Band", "Held") / "One.mp3", "One", "Band", "Held", "1");
}

// A kept download whose age cannot be read (its folder's time) is not taken
// for the oldest: it stays for the rip that needs it.
TEST_F(FaultSweep, KeptDownloadWhoseAgeCannotBeReadStays) {
  const std::string kept = "tmp/finished/agedVideo01";
  fs::create_directories(work_ + "/" + kept);
  writeFile(work_ + "/" + kept + "/_Aged.mp3", readFile(media("tone1.mp3")));
  writeFile(work_ + "/" + kept + "/track.json", R"({"title": "Aged", "artist": "Band"})");
  // The first look at the folder tells what it is; the second, for its time, fails.
  RunResult result = run("end", underStrace(),
                         {"strace", "-qq", "-o", "/dev/null", "-P", kept, "-e",
                          "inject=newfstatat,statx,stat,lstat:error=EIO:when=2"});
  ASSERT_EQ(result.exitCode, 0) << "strace is needed here";
  EXPECT_EQ(result.out, expect("0: \n"));
  EXPECT_EQ(readFile(work_ + "/" + kept + "/_Aged.mp3"), readFile(media("tone1.mp3")));
}

// yt-dlp notes each finished file by its absolute path. Where the working
// folder's own path cannot be had, the notes still name files in their runs'
// folders: every finished download is kept (here the album cannot be filed,
// since it cannot be told where the workspace is), and the next rip files it
// without downloading anything again.
TEST_F(FaultSweep, FinishedDownloadsAreKeptWhenTheWorkingFolderCannotBeNamed) {
  const std::string link = "https://www.youtube.com/playlist?list=PLnamed";
  addPlaylist(link, "Band", "Named", {"One", "Two", "Three"}, cover("/cover.jpg"));
  json urls = json::array();
  for (int k = 0; k < 3; ++k) {
    const std::string video = "https://www.youtube.com/watch?v=namedVideo" + std::to_string(k);
    links_[video] = {{"title", "Song " + std::to_string(k)},
                     {"uploader", "Band"},
                     {"audio", media("tone1.mp3")}};
    urls.push_back(video);
  }
  links_[link]["urls"] = urls;
  // Only the program's main thread, which reads the notes, is traced.
  RunResult result = run(link + " end", underStrace(),
                         {"strace", "-qq", "-o", "/dev/null", "-e", "inject=getcwd:error=EACCES"});
  ASSERT_EQ(result.exitCode, 0) << "strace is needed here";
  EXPECT_EQ(result.out.find("No track arrived"), std::string::npos) << result.out;
  EXPECT_EQ(sortedNames(work_ + "/tmp/finished"),
            (std::vector<std::string>{"namedVideo0", "namedVideo1", "namedVideo2"}));

  fs::remove(work_ + "/ytdlp.log");
  RunResult again = runToEnd(link + " end");
  EXPECT_NE(again.out.find(at("Named", "Band", 100)), std::string::npos) << again.out;
  EXPECT_TRUE(downloaded().empty());
  EXPECT_EQ(sortedNames(album("Band", "Named")),
            (std::vector<std::string>{"Song 0.mp3", "Song 1.mp3", "Song 2.mp3", "cover.jpg"}));
}

// Two entries of a playlist may link one video in two ways. It is one video:
// downloaded once, its track in both places, and keeping its download never
// takes the file of the other place away.
TEST_F(FaultSweep, VideoListedByTwoLinksIsDownloadedOnceForBothPlaces) {
  const std::string link = "https://www.youtube.com/playlist?list=PLtwice";
  const std::string once = "https://www.youtube.com/watch?v=twiceVide01";
  const std::string again = "https://www.youtube.com/watch?v=twiceVide01&t=10";
  addPlaylist(link, "Band", "Twice", {"Song", "Other"}, cover("/cover.jpg"));
  for (const std::string& video : {once, again})
    links_[video] = {{"title", "Song"}, {"uploader", "Band"}, {"audio", media("tone1.mp3")}};
  links_[link]["urls"] = {once, "https://www.youtube.com/watch?v=ce1", again};
  RunResult result = runToEnd(link + " end");

  EXPECT_EQ(result.out.find("ERROR"), std::string::npos) << result.out;
  const std::vector<std::string> downloads = downloaded();
  EXPECT_EQ(std::count(downloads.begin(), downloads.end(), once) +
                std::count(downloads.begin(), downloads.end(), again),
            1);
  EXPECT_EQ(sortedNames(album("Band", "Twice")),
            (std::vector<std::string>{"Other.mp3", "Song (2).mp3", "Song.mp3", "cover.jpg"}));
  for (const char* name : {"Song.mp3", "Song (2).mp3"})
    EXPECT_EQ(audioFrames(readFile((album("Band", "Twice") / name).string())),
              audioFrames(readFile(media("tone1.mp3"))))
        << name;
}

}  // namespace
