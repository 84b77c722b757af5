// Faults that hit the library from the machine, on Linux: the program killed
// at each step of filing, full file systems, folders that are links, a music
// folder that is the working folder, and a standard output closed early.
// After each, the album is the earlier rip or the complete new one, nothing
// else in the library has changed, and every track that arrived is in the
// library or kept in tmp/unfiled.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <sstream>

#include "library_fixture.h"

namespace {

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class LibraryFaults : public Library {
 protected:
  // Puts the library back as the fixture made it, and empties the workspace.
  void reset() {
    fs::remove_all(music_);
    restore(music_, before_);
    fs::remove_all(work_ + "/tmp");
  }
  static void restore(const fs::path& root, const std::map<std::string, std::string>& entries) {
    fs::create_directories(root);
    for (const auto& entry : entries) {
      const fs::path path = root / entry.first;
      if (entry.second == "/")
        fs::create_directories(path);
      else
        writeFile(path.string(), entry.second);
    }
  }

  // Mounts a tmpfs of `kilobytes` on `folder`; false (and the test skipped by
  // the caller) where this machine does not allow it.
  bool mountSmallFileSystem(const std::string& folder, int kilobytes) {
    fs::create_directories(folder);
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    mounted_.push_back(folder);
    return true;
  }
  void TearDown() override {
    for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    Library::TearDown();
  }

  // The library with the staging folders left out: what a user sees.
  std::map<std::string, std::string> visibleLibrary() const {
    auto files = snapshot(music_);
    for (auto it = files.begin(); it != files.end();)
      it = it->first.find("/.pellorin-") != std::string::npos ? files.erase(it) : std::next(it);
    return files;
  }

  std::vector<std::string> mounted_;
};

const std::vector<std::string> kNewAlbum = {"One.mp3", "Two.mp3", "cover.jpg"};

// Each file-system call the program's main thread makes while filing, as
// strace names it and counts it: the n-th call of that name since the start.
struct Step {
  std::string call;
  int number;
  std::string line;
};

std::vector<Step> filingSteps(const std::string& trace) {
  std::vector<Step> steps;
  std::map<std::string, int> counts;
  bool filing = false;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    size_t open = line.find('(');
    if (open == std::string::npos || line.compare(0, 3, "+++") == 0) continue;
    const std::string call = line.substr(0, open);
    const int number = ++counts[call];
    // Filing begins with writing the journal; the queue's own steps after
    // it (the link leaves the queue) are none of the filing's.
    filing = filing || line.find("tmp/filings/") != std::string::npos;
    if (filing && line.find("tmp/queue") == std::string::npos)
      steps.push_back({call, number, line});
  }
  return steps;
}

TEST_F(LibraryFaults, KilledAtEveryStepOfFilingLeavesOneWholeAlbum) {
  addAlbum({"One", "Two"});
  const std::string calls =
      "mkdir,mkdirat,rename,renameat,renameat2,link,linkat,unlink,unlinkat,rmdir,openat";
  const std::string trace = root_ + "/trace";
  // LeakSanitizer cannot work under ptrace.
  const std::map<std::string, std::string> env = {
      {"ASAN_OPTIONS", fromEnvironment("ASAN_OPTIONS", "") + ":detect_leaks=0"}};
  RunResult traced = run(std::string(kAlbumLink) + " end", env,
                         {"strace", "-qq", "-o", trace, "-e", "trace=" + calls});
  ASSERT_EQ(traced.exitCode, 0) << "strace is needed here";
  expectNewAlbum(kNewAlbum);
  const std::vector<Step> steps = filingSteps(readFile(trace));
  ASSERT_GE(steps.size(), 8u);

  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    reset();
    const std::string inject = step.call + ":signal=KILL:when=" + std::to_string(step.number);
    RunResult killed = run(
        std::string(kAlbumLink) + " end", env,
        {"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + step.call, "-e", "inject=" + inject});
    const std::string filing = at("Record", "Band", 95);
    ASSERT_EQ(killed.out.substr(killed.out.size() - std::min(killed.out.size(), filing.size())),
              filing)
        << "not killed while filing";
    // Right away: a whole album in its place, the earlier or the new one.
    auto withoutAlbum = [](std::map<std::string, std::string> files) {
      return Library::withoutAlbum(std::move(files));
    };
    const auto visible = visibleLibrary();
    EXPECT_EQ(withoutAlbum(visible), withoutAlbum(before_));
    const bool replaced = visible != before_;
    if (replaced) {
      EXPECT_EQ(sortedNames(earlier_), kNewAlbum);
    }

    // The next start settles what the kill left, and rips nothing: the link
    // the kill left queued is taken out of the queue.
    fs::remove(work_ + "/tmp/queue");
    RunResult next = run("end");
    EXPECT_EQ(next.exitCode, 0);
    EXPECT_EQ(snapshot(music_), visible);
    EXPECT_TRUE(!fs::exists(work_ + "/tmp/filings") || fs::is_empty(work_ + "/tmp/filings"));
    if (replaced) {
      EXPECT_EQ(next.out, expect("0: \n"));
      EXPECT_TRUE(unfiled().empty());
    } else {
      EXPECT_EQ(next.out,
                expect("0: \nERROR: The last run was stopped before its tracks were filed; they "
                       "are kept in tmp/unfiled/1\n"));
      EXPECT_EQ(unfiled(), (std::map<std::string, std::vector<std::string>>{{"1", kNewAlbum}}));
    }
    EXPECT_TRUE(fs::is_empty(work_ + "/tmp/download"));
  }
}

TEST_F(LibraryFaults, MusicFolderOnAFullFileSystem) {
  fs::remove_all(music_);
  if (!mountSmallFileSystem(music_, 256)) GTEST_SKIP() << "no tmpfs mount here";
  restore(music_, before_);
  // Room for a little, not for the new album.
  struct statvfs space;
  ASSERT_EQ(statvfs(music_.c_str(), &space), 0);
  const size_t free = space.f_bavail * space.f_frsize;
  writeFile(music_ + "/filler", std::string(free - 12 * 1024, 'f'));
  before_ = snapshot(music_);
  addAlbum({"One", "Two", "Three", "Four"});
  RunResult result = run(std::string(kAlbumLink) + " end");

  ASSERT_EQ(result.exitCode, 0);
  const std::string head =
      expect("0: 1: \n" + albumProgress({"", "", "", ""}) + "ERROR: Couldn't copy tmp/download/");
  // The system's words: the disk is full, or (for a copy the disk filled
  // half-way) the copy came out short.
  const std::string tail =
      "\nERROR: The tracks that could not be filed are kept in tmp/unfiled/1\n"
      "ERROR: Failed to move files to music folder\nFailed to rip content\n\n";
  EXPECT_EQ(result.out.substr(0, head.size()), head);
  ASSERT_GT(result.out.size(), tail.size());
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
  const std::string reason = result.out.substr(0, result.out.size() - tail.size());
  EXPECT_TRUE(endsWith(reason, ": No space left on device") ||
              endsWith(reason, ": Input/output error"))
      << reason;
  expectEarlierAlbum();
  EXPECT_EQ(unfiled(), (std::map<std::string, std::vector<std::string>>{
                           {"1", {"Four.mp3", "One.mp3", "Three.mp3", "Two.mp3", "cover.jpg"}}}));
}

TEST_F(LibraryFaults, WorkspaceOnAFullFileSystem) {
  const std::vector<std::string> titles = {"One", "Two", "Three", "Four"};
  addAlbum(titles);
  // Too small for the downloads; for the cover, the tagged copies and the
  // journal; for some tagged copies; large enough for everything.
  for (int kilobytes : {48, 56, 64, 96}) {
    SCOPED_TRACE(kilobytes);
    reset();
    if (!mountSmallFileSystem(work_ + "/tmp", kilobytes)) GTEST_SKIP() << "no tmpfs mount here";
    RunResult result = run(std::string(kAlbumLink) + " end");
    EXPECT_EQ(result.exitCode, 0);
    const bool filed = result.out.find(at("Record", "Band", 100)) != std::string::npos;
    if (filed)
      EXPECT_EQ(withoutAlbum(snapshot(music_)), withoutAlbum(before_));
    else
      expectEarlierAlbum();
    // Each track that arrived is in the album or kept aside, tagged or as it came.
    const auto kept = unfiled();
    const std::vector<std::string> names = filed             ? sortedNames(earlier_)
                                           : kept.count("1") ? kept.at("1")
                                                             : std::vector<std::string>{};
    for (size_t i = 0; i < titles.size(); ++i) {
      if (result.out.find("No track arrived for " + video(static_cast<int>(i))) !=
          std::string::npos)
        continue;
      EXPECT_EQ(std::count(names.begin(), names.end(), titles[i] + ".mp3") +
                    std::count(names.begin(), names.end(), "_" + titles[i] + ".mp3"),
                1)
          << titles[i] << " in\n"
          << result.out;
    }
    umount2((work_ + "/tmp").c_str(), MNT_DETACH);
    mounted_.clear();
  }
}

TEST_F(LibraryFaults, FoldersThatAreLinks) {
  addAlbum({"One", "Two"});
  const fs::path elsewhere = root_ + "/disk";
  const struct {
    const char* what;
    fs::path link;   // made a link to the same folder under `elsewhere`
    fs::path album;  // where the new album must be
  } cases[] = {
      // The link is replaced by the new album; what it points to stays.
      {"album folder", earlier_, earlier_},
      // Followed, as for music kept on another disk.
      {"artist folder", fs::path(music_) / "Band", elsewhere / "Band" / "Record"},
      {"music folder", music_, elsewhere / "Music" / "Band" / "Record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    fs::remove_all(elsewhere);
    const fs::path target = elsewhere / c.link.filename();
    fs::create_directories(elsewhere);
    fs::rename(c.link, target);
    fs::create_directory_symlink(target, c.link);
    const auto before = snapshot(root_ + "/home");
    const auto beforeElsewhere = snapshot(elsewhere);

    RunResult result = run(std::string(kAlbumLink) + " end");
    EXPECT_EQ(result.out,
              expect("0: 1: \n" + albumProgress({"", ""}) + at("Record", "Band", 100) + "\n"));
    EXPECT_TRUE(fs::is_symlink(c.link) == (c.link != earlier_));
    EXPECT_EQ(sortedNames(c.album), kNewAlbum);
    expectTrack(c.album / "One.mp3", "One", "Band", "Record", "1");
    // Nothing else changed, on either side of the link.
    auto outsideAlbum = [](std::map<std::string, std::string> files, const std::string& album) {
      for (auto it = files.begin(); it != files.end();)
        it = it->first.rfind(album, 0) == 0 ? files.erase(it) : std::next(it);
      return files;
    };
    const std::string inHome = fs::path(c.album).lexically_relative(root_ + "/home").string();
    const std::string inElsewhere = fs::path(c.album).lexically_relative(elsewhere).string();
    EXPECT_EQ(outsideAlbum(snapshot(root_ + "/home"), inHome), outsideAlbum(before, inHome));
    EXPECT_EQ(outsideAlbum(snapshot(elsewhere), inElsewhere),
              outsideAlbum(beforeElsewhere, inElsewhere));
  }
}

TEST_F(LibraryFaults, MusicFolderThatIsTheWorkingFolder) {
  const struct {
    const char* uploader;
    const char* title;
  } cases[] = {{"bin", "linux"}, {"tmp", "unfiled"}, {"tmp", "download"}};
  std::string input, prompts = "0: ", rips;
  int number = 0;
  for (const auto& c : cases) {
    const std::string link = "https://www.youtube.com/watch?v=" + std::string(c.title);
    addVideo(link, c.uploader, c.title, media("tone1.mp3"), cover("/cover.jpg"));
    input += link + " ";
    prompts += std::to_string(++number) + ": ";
    rips += gathering() + at(c.title, c.uploader, 50) + at(c.title, c.uploader, 80) +
            at(c.title, c.uploader, 95) + "ERROR: Won't file into " + work_ + "/" + c.uploader +
            "/" + c.title +
            ": it is, holds or lies inside this folder's tmp/ or bin/\n"
            "ERROR: The tracks that could not be filed are kept in tmp/unfiled/" +
            std::to_string(number) +
            "\nERROR: Failed to move files to music folder\nFailed to rip content\n\n";
  }
  const std::string standin = readFile(work_ + "/" + target().tool("yt-dlp"));
  // USERPROFILE set but empty counts as unset: the music folder comes from XDG_MUSIC_DIR.
  RunResult result = run(input + "end", {{"USERPROFILE", ""}, {"XDG_MUSIC_DIR", work_}});

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, expect(prompts + "\n" + rips));
  // The tools are where they were, and each refused album is kept apart.
  EXPECT_EQ(readFile(work_ + "/" + target().tool("yt-dlp")), standin);
  EXPECT_TRUE(fs::is_symlink(work_ + "/" + target().tool("ffmpeg")));
  EXPECT_EQ(unfiled(), (std::map<std::string, std::vector<std::string>>{
                           {"1", {"cover.jpg", "linux.mp3"}},
                           {"2", {"cover.jpg", "unfiled.mp3"}},
                           {"3", {"cover.jpg", "download.mp3"}}}));
}

TEST_F(LibraryFaults, StandardOutputClosedEarly) {
  addAlbum({"One", "Two"});
  // The reader of the program's output goes away after 250 bytes.
  RunResult result =
      run(std::string(kAlbumLink) + " end", {},
          {"/bin/sh", "-c", "{ \"$@\"; echo $? >exit-status; } | head -c 250", "sh"});

  EXPECT_EQ(result.out.size(), 250u);
  EXPECT_EQ(readFile(work_ + "/exit-status"), "0\n");
  expectNewAlbum(kNewAlbum);
  EXPECT_TRUE(fs::is_empty(work_ + "/tmp/download"));
}

// The n-th call of `call` in an strace log whose line holds every one of `parts`.
int callNumber(const std::string& trace, const std::string& call,
               const std::vector<std::string>& parts) {
  int number = 0;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(call + "(", 0) != 0) continue;
    ++number;
    bool all = true;
    for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
    if (all) return number;
  }
  return 0;
}

// Killed between the two renames of a swap (the way file systems without an
// exchange step take), then started with the music disk away: the filing
// waits, other albums still file, and the start that reaches the disk again
// puts the album back whole.
TEST_F(LibraryFaults, FilingWaitsForAMusicFolderThatIsAway) {
  addAlbum({"One", "Two"});
  const std::vector<std::string> noExchange = {
      "strace", "-qq", "-e", "trace=rename,renameat2", "-e", "inject=renameat2:error=EINVAL"};
  const std::string trace = root_ + "/trace";
  std::vector<std::string> traced = noExchange;
  traced.insert(traced.begin() + 2, {"-o", trace});
  ASSERT_EQ(run(std::string(kAlbumLink) + " end", {}, traced).exitCode, 0) << "strace is needed";
  const int moveIn = callNumber(readFile(trace), "rename", {".pellorin-new-", "/Record\")"});
  ASSERT_GT(moveIn, 0);

  reset();
  std::vector<std::string> killed = noExchange;
  killed.insert(killed.end(), {"-e", "inject=rename:signal=KILL:when=" + std::to_string(moveIn)});
  run(std::string(kAlbumLink) + " end", {}, killed);
  ASSERT_FALSE(fs::exists(earlier_)) << "not killed between the two renames";

  // The disk is away; meanwhile an album is filed into another music folder.
  fs::rename(music_, music_ + ".away");
  const std::string other = "https://www.youtube.com/watch?v=elsewhere";
  addVideo(other, "Else", "Where", media("tone1.mp3"), cover("/cover.jpg"));
  RunResult away = runToEnd(other + " end", {{"USERPROFILE", root_ + "/profile"}});
  const std::string journals = work_ + "/tmp/filings";
  EXPECT_NE(away.out.find("ERROR: " + earlier_.string() +
                          " cannot be reached; its earlier or new "
                          "version waits in "),
            std::string::npos)
      << away.out;
  EXPECT_NE(away.out.find("ERROR: The tracks of the last run could not be checked against their "
                          "album; they are kept in tmp/unfiled/1\n"),
            std::string::npos)
      << away.out;
  EXPECT_EQ(sortedNames(root_ + "/profile/Music/Else/Where"),
            (std::vector<std::string>{"Where.mp3", "cover.jpg"}));
  EXPECT_EQ(sortedNames(journals).size(), 1u);

  // Back again: the earlier album is put back, the hidden folders go.
  fs::rename(music_ + ".away", music_);
  RunResult back = runToEnd("end");
  EXPECT_EQ(back.out, expect("0: \n"));
  expectEarlierAlbum();
  EXPECT_TRUE(sortedNames(journals).empty());
}

// A journal is trusted only as far as it names its own album's hidden
// folders; anything else is set aside, and nothing is removed or moved.
// A journal that cannot be read is set aside, as a damaged one is; the
// earlier album its filing had moved aside is put back in its place when the
// place is free, and where it is not, one line says where the album is.
TEST_F(LibraryFaults, UnreadableJournalIsSetAsideAndTheAlbumItMovedAsideFound) {
  addAlbum({"One", "Two"});
  const fs::path aside = earlier_.parent_path() / hiddenFolderName("old", "Record");
  const std::string journal = "tmp/filings/" + hexHash(earlier_.string()) + ".json";
  for (bool placeTaken : {false, true}) {
    SCOPED_TRACE(placeTaken ? "its place taken" : "its place free");
    fs::remove_all(earlier_);
    ASSERT_NE(runToEnd(std::string(kAlbumLink) + " end").out.find(at("Record", "Band", 100)),
              std::string::npos);
    const std::map<std::string, std::string> filed = snapshot(earlier_);
    fs::rename(earlier_, aside);
    if (placeTaken) writeFiles(earlier_, {{"Other.mp3", "another rip"}});
    writeFile(work_ + "/" + journal, "{\"destination\": ");
    RunResult result = runToEnd("end");

    const std::string head = "0: \nERROR: " + journal + " is unreadable; it is kept as " + journal +
                             ".damaged and nothing was changed\n";
    EXPECT_EQ(
        result.out,
        expect(head + (placeTaken ? "ERROR: An earlier album that a filing moved aside is "
                                    "kept in " +
                                        aside.string() + "; give it its name again to see it\n"
                                  : "ERROR: The earlier album " + earlier_.string() +
                                        ", which a filing had moved aside, is back in its "
                                        "place\n")));
    EXPECT_EQ(snapshot(placeTaken ? aside : earlier_), filed);
    EXPECT_TRUE(fs::exists(work_ + "/" + journal + ".damaged"));
    fs::remove_all(aside);
  }
}

TEST_F(LibraryFaults, DamagedJournalsChangeNothing) {
  const std::string journal = work_ + "/tmp/filing.json";
  auto named = [&](const std::string& staging, const std::string& aside,
                   const std::string& staged) {
    return json{{"destination", earlier_.string()},
                {"staging", staging},
                {"aside", aside},
                {"staged", staged}}
        .dump();
  };
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"library folders as staging and aside",
       [&] { writeFile(journal, named(music_ + "/Band/Other", music_ + "/Someone", "")); }},
      {"the parent folder as aside",
       [&] { writeFile(journal, named(earlier_.string() + "/..", music_ + "/..", "")); }},
      {"a folder", [&] { fs::create_directories(journal + "/x"); }},
      {"a named pipe", [&] { ASSERT_EQ(mkfifo(journal.c_str(), 0644), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    fs::create_directories(work_ + "/tmp/download");
    c.make();
    RunResult result = run("end", {}, {}, 20);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind(expect("0: \nERROR: tmp/filing.json "), 0), 0u) << result.out;
    EXPECT_NE(result.out.find("; it is kept as tmp/filing.json.damaged and nothing was changed\n"),
              std::string::npos)
        << result.out;
    expectEarlierAlbum();
    EXPECT_FALSE(fs::exists(journal));
  }

  // A journal whose staged folder is the album itself, with a track of a
  // later rip waiting: the track is not in the album, so it is kept.
  reset();
  fs::create_directories(work_ + "/tmp/download");
  writeFile(work_ + "/tmp/download/Later.mp3", "a later rip's track");
  struct stat album;
  ASSERT_EQ(lstat(earlier_.c_str(), &album), 0);
  writeFile(journal, named((earlier_.parent_path() / hiddenFolderName("new", "Record")).string(),
                           (earlier_.parent_path() / hiddenFolderName("old", "Record")).string(),
                           std::to_string(album.st_dev) + ":" + std::to_string(album.st_ino)));
  RunResult result = runToEnd("end");
  EXPECT_EQ(result.out, expect("0: \nERROR: The last run was stopped before its tracks were "
                               "filed; they are kept in tmp/unfiled/1\n"));
  expectEarlierAlbum();
  EXPECT_EQ(readFile(work_ + "/tmp/unfiled/1/Later.mp3"), "a later rip's track");
}

// An earlier album the program may not remove (it runs as a user here) is
// not swapped: it stays where it is, and the new tracks are kept aside.
TEST_F(LibraryFaults, EarlierAlbumThatCannotBeRemovedIsNotReplaced) {
  addAlbum({"One", "Two"});
  const uid_t user = 65534;
  const std::vector<std::string> asUser = {"setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups"};
  const struct {
    const char* what;
    uid_t owner;
    fs::perms mode;
  } cases[] = {
      {"read-only", user,
       fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec},
      {"root's and closed", 0, fs::perms::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    fs::create_directories(work_ + "/tmp");
    for (const std::string& top : {root_, *media_}) {
      ASSERT_EQ(system(("chown -R 65534:65534 '" + top + "'").c_str()), 0);
    }
    ASSERT_EQ(chown(earlier_.c_str(), c.owner, c.owner), 0);
    fs::permissions(earlier_, c.mode);
    RunResult result = run(std::string(kAlbumLink) + " end", {}, asUser);
    fs::permissions(earlier_, fs::perms::owner_all);

    ASSERT_EQ(result.exitCode, 0) << result.out;
    const std::string head =
        expect("0: 1: \n" + albumProgress({"", ""}) + "ERROR: Couldn't replace " +
               earlier_.string() + ": the earlier album cannot be removed (");
    EXPECT_EQ(result.out.substr(0, head.size()), head);
    EXPECT_NE(result.out.find("Permission denied)\nERROR: The tracks that could not be filed are "
                              "kept in tmp/unfiled/1\nERROR: Failed to move files to music "
                              "folder\nFailed to rip content\n"),
              std::string::npos)
        << result.out;
    expectEarlierAlbum();
    EXPECT_EQ(unfiled(), (std::map<std::string, std::vector<std::string>>{{"1", kNewAlbum}}));
  }
}

// Tracks kept aside when tmp/unfiled cannot take them (a file is there, or a
// dangling link where the first kept folder would go) find another place, and
// the next link's clean-up never removes them.
TEST_F(LibraryFaults, TracksAreKeptWhenTmpUnfiledIsUnusable) {
  const struct {
    const char* what;
    std::function<void()> block;
    const char* kept;
  } cases[] = {
      {"a file", [&] { writeFile(work_ + "/tmp/unfiled", "a file"); }, "tmp/unfiled-1"},
      {"a dangling link",
       [&] {
         fs::create_directories(work_ + "/tmp/unfiled");
         fs::create_symlink(root_ + "/nowhere", work_ + "/tmp/unfiled/1");
       },
       "tmp/unfiled/2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    fs::create_directories(work_ + "/tmp");
    c.block();
    addAlbum({"One", "Two"});
    links_[video(1)]["fail"] = {"download"};
    const std::string next = "https://www.youtube.com/watch?v=next";
    addVideo(next, "Next", "Works", media("tone1.mp3"), cover("/cover.jpg"));
    RunResult result = runToEnd(std::string(kAlbumLink) + " " + next + " end");

    EXPECT_NE(result.out.find(std::string("the tracks that arrived are kept in ") + c.kept + "\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(sortedNames(work_ + "/" + c.kept),
              (std::vector<std::string>{"One.mp3", "cover.jpg"}));
    EXPECT_EQ(sortedNames(earlier_),
              (std::vector<std::string>{"Old One.mp3", "Old Two.mp3", "cover.jpg"}));
    EXPECT_EQ(sortedNames(album("Next", "Works")),
              (std::vector<std::string>{"Works.mp3", "cover.jpg"}));
  }
}

// Killed while a tagged copy is written (here as it is flushed), the program
// leaves nothing cut short where a track is looked for: the next start keeps
// no half-written track, and the earlier album stays.
TEST_F(LibraryFaults, KilledWhileTaggingLeavesNoCutShortTrack) {
  addAlbum({"One", "Two"});
  const std::map<std::string, std::string> env = {
      {"ASAN_OPTIONS", fromEnvironment("ASAN_OPTIONS", "") + ":detect_leaks=0"}};
  // Killed as the first tagged copy is flushed.
  const std::string copy = "tmp/tagging/tagged-1.part";
  RunResult killed =
      run(std::string(kAlbumLink) + " end", env,
          {"strace", "-f", "-qq", "-o", "/dev/null", "-P", copy, "-P", work_ + "/" + copy, "-e",
           "trace=fsync", "-e", "inject=fsync:signal=KILL:when=1"});
  ASSERT_EQ(killed.signal, SIGKILL) << "strace is needed here";
  bool copyLeft = false;
  for (const auto& [name, content] : snapshot(work_ + "/tmp"))
    copyLeft = copyLeft || name.find("tagged-") != std::string::npos;
  EXPECT_TRUE(copyLeft) << "not killed while tagging";

  // The start after it repairs and rips nothing: the link the kill left
  // queued is taken out of the queue.
  fs::remove(work_ + "/tmp/queue");
  RunResult next = runToEnd("end");
  EXPECT_EQ(next.out, expect("0: \n"));
  EXPECT_TRUE(unfiled().empty());
  expectEarlierAlbum();
}

// Before the swap every staged file, the staging folder and the journal are
// on the disk; after it, the artist folder that holds the new name.
TEST_F(LibraryFaults, AlbumIsOnTheDiskBeforeAndAfterTheSwap) {
  addAlbum({"One", "Two"});
  const std::string trace = root_ + "/trace";
  RunResult result = run(std::string(kAlbumLink) + " end", {},
                         {"strace", "-qq", "-y", "-o", trace, "-e", "trace=fsync,renameat2"});
  ASSERT_EQ(result.exitCode, 0) << "strace is needed here";
  expectNewAlbum(kNewAlbum);
  std::vector<std::string> before, after;
  bool swapped = false;
  std::istringstream lines(readFile(trace));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("renameat2(", 0) == 0 && line.find("RENAME_EXCHANGE") != std::string::npos) {
      swapped = true;
    } else if (line.rfind("fsync(", 0) == 0) {
      const size_t open = line.find('<'), close = line.find('>');
      (swapped ? after : before).push_back(line.substr(open + 1, close - open - 1));
    }
  }
  ASSERT_TRUE(swapped);
  auto flushed = [](const std::vector<std::string>& paths, const std::string& end) {
    return std::count_if(paths.begin(), paths.end(), [&](const std::string& path) {
      return path.size() >= end.size() &&
             path.compare(path.size() - end.size(), end.size(), end) == 0;
    });
  };
  for (const std::string& name : kNewAlbum) EXPECT_EQ(flushed(before, "/" + name), 1) << name;
  EXPECT_GE(flushed(before, ".json.new"), 1);
  EXPECT_EQ(std::count_if(before.begin(), before.end(),
                          [](const std::string& path) {
                            return path.find("/.pellorin-new-") != std::string::npos &&
                                   path.find('/', path.find("/.pellorin-new-") + 1) ==
                                       std::string::npos;
                          }),
            1);
  EXPECT_GE(flushed(after, "/Band"), 1);
}

// A file is on the disk under its name only once its folder is: a journal
// whose folder cannot be flushed is no journal to trust, so the filing fails
// and the earlier album stays.
TEST_F(LibraryFaults, JournalWhoseFolderCannotBeFlushedFailsTheFiling) {
  addAlbum({"One", "Two"});
  const std::map<std::string, std::string> env = {
      {"ASAN_OPTIONS", fromEnvironment("ASAN_OPTIONS", "") + ":detect_leaks=0"}};
  RunResult result = run(std::string(kAlbumLink) + " end", env,
                         {"strace", "-qq", "-o", "/dev/null", "-P", work_ + "/tmp/filings", "-e",
                          "trace=fsync", "-e", "inject=fsync:error=EIO"});
  ASSERT_EQ(result.exitCode, 0) << "strace is needed here";
  const size_t line = result.out.find("ERROR: Couldn't write tmp/filings/");
  ASSERT_NE(line, std::string::npos) << result.out;
  EXPECT_EQ(result.out.substr(result.out.find(':', line + 35)),
            ": its folder could not be written to the disk\n"
            "ERROR: The tracks that could not be filed are kept in tmp/unfiled/1\n"
            "ERROR: Failed to move files to music folder\nFailed to rip content\n\n");
  expectEarlierAlbum();
  EXPECT_EQ(unfiled(), (std::map<std::string, std::vector<std::string>>{{"1", kNewAlbum}}));
}

// A copy cut short whose removal fails too (here the first tagged copy, on a
// disk that fills, in a folder that will not let it go) is never filed: the
// track is filed whole, as it came, and the copy goes with the workspace's
// clean-up.
TEST_F(LibraryFaults, CopyCutShortThatCannotBeRemovedIsNeverFiled) {
  addAlbum({"One", "Two"});
  const std::map<std::string, std::string> env = {
      {"ASAN_OPTIONS", fromEnvironment("ASAN_OPTIONS", "") + ":detect_leaks=0"}};
  const std::string copy = "tmp/tagging/tagged-1.part";
  const std::string trace = root_ + "/trace";
  RunResult result =
      run(std::string(kAlbumLink) + " end", env,
          {"strace", "-f", "-qq", "-o", trace, "-P", copy, "-P", work_ + "/" + copy, "-e",
           "inject=write:error=ENOSPC:when=2", "-e", "inject=unlink,unlinkat:error=EACCES"});
  ASSERT_EQ(result.exitCode, 0) << "strace is needed here";
  const std::string calls = readFile(trace);
  ASSERT_NE(calls.find("ENOSPC (No space left on device) (INJECTED)"), std::string::npos) << calls;
  ASSERT_NE(calls.find("EACCES (Permission denied) (INJECTED)"), std::string::npos) << calls;
  EXPECT_NE(result.out.find("ERROR: Couldn't tag tmp/download/_One.mp3; the track is kept "
                            "untagged\n"),
            std::string::npos)
      << result.out;
  expectNewAlbum({"Two.mp3", "_One.mp3", "cover.jpg"});
  EXPECT_EQ(readFile((earlier_ / "_One.mp3").string()), readFile(media("tone1.mp3")));
}
}  // namespace
