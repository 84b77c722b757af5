// Faults that hit the library from the machine, on Linux: the program killed
// at each step of filing, full file systems, folders that are links, a music
// folder that is the working folder, and a standard output closed early.
// After each, the album is the earlier rip or the complete new one, nothing
// else in the library has changed, and every track that arrived is in the
// library or kept in tmp/unfiled.
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <sstream>

#include "library_fixture.h"

namespace {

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
    // Filing begins with writing the journal.
    filing = filing || line.find("tmp/filings/") != std::string::npos;
    if (filing) steps.push_back({call, number, line});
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

    // The next start settles what the kill left.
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
  const std::string tail =
      ": No space left on device\n"
      "ERROR: The tracks that could not be filed are kept in tmp/unfiled/1\n"
      "ERROR: Failed to move files to music folder\nFailed to rip content\n\n";
  EXPECT_EQ(result.out.substr(0, head.size()), head);
  ASSERT_GT(result.out.size(), tail.size());
  EXPECT_EQ(result.out.substr(result.out.size() - tail.size()), tail);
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

}  // namespace
