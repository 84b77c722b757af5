// The power-cut disk, checked with real system calls on a real mount: what a
// cut keeps and loses, and the calls the program makes on its workspace.

#include "powercut_disk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run.h"

namespace {

const char* const kGone = "<gone>";
const char* const kFolder = "<folder>";

// What is at `path`: kGone, kFolder, or a file's content.
std::string stateOf(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? kGone : strerror(errno);
  if (S_ISDIR(info.st_mode)) return kFolder;
  return readFile(path);
}

// Flushes a file or a folder the way the program does: open read-only, fsync.
bool flushEntry(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = fsync(fd) == 0;
  return close(fd) == 0 && flushed;
}

bool writeAndDatasync(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool synced = fdatasync(fd) == 0;
  return close(fd) == 0 && written && synced;
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
        names.insert(entry->d_name);
    closedir(dir);
  }
  return names;
}

struct stat statOf(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info;
}

// A disk mounted on a fresh folder for each test; skipped where FUSE is not to be had.
class PowerCut : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!PowerCutDisk::available(why)) GTEST_SKIP() << why;
    folder_ = makeTempDir("pellorin-powercut-");
    ASSERT_FALSE(folder_.empty());
    ASSERT_TRUE(disk_.mount(folder_)) << disk_.error();
  }
  void TearDown() override {
    if (folder_.empty()) return;
    EXPECT_TRUE(disk_.unmount()) << disk_.error();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string at(const std::string& name) const { return folder_ + "/" + name; }

  PowerCutDisk disk_;
  std::string folder_;
};

enum class Step { kWrite, kFlush, kWriteAndDatasync, kMkdir, kRename, kExchange, kLink, kUnlink };

struct Action {
  Step step;
  std::string path;
  std::string other;  // the text written, or the second path
};

struct Expected {
  std::string path;
  std::string live;  // before the cut
  std::string kept;  // after it
};

struct CutCase {
  const char* name;
  std::vector<Action> actions;
  std::vector<Expected> expected;
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

// Folders a (holding t) and b (holding v), everything in them flushed.
std::vector<Action> flushedTree(std::vector<Action> then) {
  std::vector<Action> actions = {
      {Step::kMkdir, "a", ""},        {Step::kMkdir, "b", ""},   {Step::kFlush, "", ""},
      {Step::kWrite, "a/t", "take"},  {Step::kFlush, "a/t", ""}, {Step::kFlush, "a", ""},
      {Step::kWrite, "b/v", "other"}, {Step::kFlush, "b/v", ""}, {Step::kFlush, "b", ""}};
  actions.insert(actions.end(), then.begin(), then.end());
  return actions;
}

const CutCase kCutCases[] = {
    {"FlushedFileInAFolderFlushedAfterItSurvivesWhole",
     {{Step::kWrite, "song.mp3", "whole song"},
      {Step::kFlush, "song.mp3", ""},
      {Step::kFlush, "", ""}},
     {{"song.mp3", "whole song", "whole song"}}},
    {"DatasyncedFileInAFlushedNewFolderSurvives",
     {{Step::kMkdir, "album", ""},
      {Step::kFlush, "", ""},
      {Step::kWriteAndDatasync, "album/01.mp3", "track"},
      {Step::kFlush, "album", ""}},
     {{"album", kFolder, kFolder}, {"album/01.mp3", "track", "track"}}},
    {"UnflushedContentIsLostButTheFlushedEntryStays",
     {{Step::kWrite, "song.mp3", "never flushed"}, {Step::kFlush, "", ""}},
     {{"song.mp3", "never flushed", ""}}},
    {"UnflushedRewriteGoesBackToTheFlushedContent",
     {{Step::kWrite, "song.mp3", "kept"},
      {Step::kFlush, "song.mp3", ""},
      {Step::kFlush, "", ""},
      {Step::kWrite, "song.mp3", "rewritten, longer"}},
     {{"song.mp3", "rewritten, longer", "kept"}}},
    {"FileWhoseEntryWasNeverFlushedIsGone",
     {{Step::kWrite, "song.mp3", "flushed"}, {Step::kFlush, "song.mp3", ""}},
     {{"song.mp3", "flushed", kGone}}},
    {"MkdirNotFlushedInItsParentIsGoneWithWhatItHeld",
     {{Step::kMkdir, "album", ""},
      {Step::kWrite, "album/01.mp3", "track"},
      {Step::kFlush, "album/01.mp3", ""},
      {Step::kFlush, "album", ""}},
     {{"album", kFolder, kGone}, {"album/01.mp3", "track", kGone}}},
    {"UnflushedRemovalComesBack",
     flushedTree({{Step::kUnlink, "a/t", ""}}),
     {{"a/t", kGone, "take"}}},
    {"UnflushedRenameGoesBack",
     flushedTree({{Step::kRename, "a/t", "b/t"}}),
     {{"a/t", kGone, "take"}, {"b/t", "take", kGone}}},
    {"RenameFlushedInBothFoldersStays",
     flushedTree({{Step::kRename, "a/t", "b/t"}, {Step::kFlush, "a", ""}, {Step::kFlush, "b", ""}}),
     {{"a/t", kGone, kGone}, {"b/t", "take", "take"}}},
    {"RenameFlushedOnlyInItsSourceLosesTheFile",
     flushedTree({{Step::kRename, "a/t", "b/t"}, {Step::kFlush, "a", ""}}),
     {{"a/t", kGone, kGone}, {"b/t", "take", kGone}}},
    {"RenameFlushedOnlyInItsTargetLeavesBothNames",
     flushedTree({{Step::kRename, "a/t", "b/t"}, {Step::kFlush, "b", ""}}),
     {{"a/t", kGone, "take"}, {"b/t", "take", "take"}}},
    {"FlushedHardLinkStays",
     flushedTree({{Step::kLink, "a/t", "b/t"}, {Step::kFlush, "b", ""}}),
     {{"a/t", "take", "take"}, {"b/t", "take", "take"}}},
    {"FlushedExchangeOfFoldersStays",
     flushedTree({{Step::kExchange, "a", "b"}, {Step::kFlush, "", ""}}),
     {{"a/v", "other", "other"}, {"b/t", "take", "take"}, {"a/t", kGone, kGone}}},
    {"UnflushedExchangeOfFoldersGoesBack",
     flushedTree({{Step::kExchange, "a", "b"}}),
     {{"a/v", "other", kGone}, {"b/t", "take", kGone}, {"a/t", kGone, "take"}}},
};

class CutKeeps : public PowerCut, public testing::WithParamInterface<CutCase> {
 protected:
  // Performs `action` with the system calls the program would use; false with `failure` set.
  bool perform(const Action& action, std::string& failure) {
    const std::string path = at(action.path), other = at(action.other);
    bool done = false;
    switch (action.step) {
      case Step::kWrite:
        done = writeFile(path, action.other);
        break;
      case Step::kFlush:
        done = flushEntry(path);
        break;
      case Step::kWriteAndDatasync:
        done = writeAndDatasync(path, action.other);
        break;
      case Step::kMkdir:
        done = mkdir(path.c_str(), 0755) == 0;
        break;
      case Step::kRename:
        done = rename(path.c_str(), other.c_str()) == 0;
        break;
      case Step::kExchange:
        done = renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0;
        break;
      case Step::kLink:
        done = link(path.c_str(), other.c_str()) == 0;
        break;
      case Step::kUnlink:
        done = unlink(path.c_str()) == 0;
        break;
    }
    if (!done) failure = "on " + action.path + ": " + strerror(errno);
    return done;
  }
};

TEST_P(CutKeeps, WhatWasFlushed) {
  const CutCase& c = GetParam();
  for (size_t i = 0; i < c.actions.size(); ++i) {
    std::string failure;
    ASSERT_TRUE(perform(c.actions[i], failure)) << "step " << i << " " << failure;
  }
  for (const Expected& e : c.expected) EXPECT_EQ(stateOf(at(e.path)), e.live) << e.path;
  ASSERT_TRUE(disk_.cut()) << disk_.error();
  for (const Expected& e : c.expected) EXPECT_EQ(stateOf(at(e.path)), e.kept) << e.path;
  // The listings agree with the lookups.
  for (const Expected& e : c.expected) {
    const std::string parent =
        e.path.find('/') == std::string::npos ? folder_ : at(e.path.substr(0, e.path.rfind('/')));
    const std::string name = e.path.substr(e.path.rfind('/') + 1);
    EXPECT_EQ(namesIn(parent).count(name), e.kept == kGone ? 0u : 1u) << e.path;
  }
}

INSTANTIATE_TEST_SUITE_P(PowerCut, CutKeeps, testing::ValuesIn(kCutCases),
                         [](const testing::TestParamInfo<CutCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(PowerCut, HardLinksCountTheirNamesAcrossCuts) {
  ASSERT_TRUE(writeFile(at("a"), "song"));
  ASSERT_TRUE(flushEntry(at("a")));
  ASSERT_EQ(link(at("a").c_str(), at("b").c_str()), 0) << strerror(errno);
  ASSERT_TRUE(flushEntry(folder_));
  EXPECT_EQ(statOf(at("a")).st_nlink, 2u);
  EXPECT_EQ(statOf(at("a")).st_ino, statOf(at("b")).st_ino);

  // A removal not flushed comes back, with its count.
  ASSERT_EQ(unlink(at("b").c_str()), 0);
  EXPECT_EQ(statOf(at("a")).st_nlink, 1u);
  ASSERT_TRUE(disk_.cut()) << disk_.error();
  EXPECT_EQ(statOf(at("a")).st_nlink, 2u);
  EXPECT_EQ(statOf(at("b")).st_ino, statOf(at("a")).st_ino);
  EXPECT_EQ(readFile(at("b")), "song");

  // A write through one name is the other's too, and goes with it.
  ASSERT_TRUE(writeFile(at("b"), "new song"));
  EXPECT_EQ(readFile(at("a")), "new song");
  ASSERT_TRUE(flushEntry(at("a")));
  ASSERT_EQ(unlink(at("b").c_str()), 0);
  ASSERT_TRUE(flushEntry(folder_));
  ASSERT_TRUE(disk_.cut()) << disk_.error();
  EXPECT_EQ(stateOf(at("b")), kGone);
  EXPECT_EQ(readFile(at("a")), "new song");
  EXPECT_EQ(statOf(at("a")).st_nlink, 1u);
}

TEST_F(PowerCut, FlockIsTakenAndRefusedAsOnADisk) {
  ASSERT_EQ(mkdir(at("tmp").c_str(), 0755), 0);
  const std::string lock = at("tmp/lock");
  const int first = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  const int second = open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(first, 0) << strerror(errno);
  ASSERT_GE(second, 0) << strerror(errno);
  EXPECT_EQ(flock(first, LOCK_EX | LOCK_NB), 0) << strerror(errno);
  EXPECT_EQ(flock(second, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  close(first);
  EXPECT_EQ(flock(second, LOCK_EX | LOCK_NB), 0) << strerror(errno);
  close(second);
}

TEST_F(PowerCut, DescriptorsOpenAcrossACutCloseCleanly) {
  ASSERT_TRUE(writeFile(at("kept"), "kept"));
  ASSERT_TRUE(flushEntry(at("kept")));
  ASSERT_TRUE(flushEntry(folder_));
  const int appender = open(at("kept").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const int reader = open(at("kept").c_str(), O_RDWR | O_CLOEXEC);
  const int lost = open(at("lost").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(appender, 0) << strerror(errno);
  ASSERT_GE(reader, 0) << strerror(errno);
  ASSERT_GE(lost, 0) << strerror(errno);
  ASSERT_EQ(pwrite(reader, "KEPT", 4, 0), 4);
  ASSERT_EQ(write(appender, " and more", 9), 9);
  ASSERT_EQ(write(lost, "lost", 4), 4);
  ASSERT_TRUE(disk_.cut()) << disk_.error();

  // The surviving file is as the cut kept it, through the descriptors too;
  // the other file is no more.
  EXPECT_EQ(write(appender, "!", 1), 1);
  char buffer[64];
  const ssize_t count = pread(reader, buffer, sizeof buffer, 0);
  EXPECT_EQ(std::string(buffer, count > 0 ? static_cast<size_t>(count) : 0), "kept!");
  struct stat info;
  ASSERT_EQ(fstat(reader, &info), 0);
  EXPECT_EQ(info.st_size, 5);
  EXPECT_EQ(write(lost, "more", 4), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(close(appender), 0) << strerror(errno);
  EXPECT_EQ(close(reader), 0) << strerror(errno);
  EXPECT_EQ(close(lost), 0) << strerror(errno);
  EXPECT_EQ(stateOf(at("lost")), kGone);

  // And the disk goes on.
  ASSERT_TRUE(writeFile(at("lost"), "again"));
  EXPECT_EQ(readFile(at("lost")), "again");
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"kept", "lost"}));
}

TEST_F(PowerCut, ServesTheFileCallsOfAWorkspace) {
  // O_EXCL, O_APPEND and ftruncate.
  ASSERT_TRUE(writeFile(at("f"), "one"));
  EXPECT_EQ(open(at("f").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644), -1);
  EXPECT_EQ(errno, EEXIST);
  int fd = open(at("f").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "two", 3), 3);
  EXPECT_EQ(readFile(at("f")), "onetwo");
  EXPECT_EQ(ftruncate(fd, 2), 0);
  close(fd);
  EXPECT_EQ(readFile(at("f")), "on");
  EXPECT_EQ(truncate(at("f").c_str(), 5), 0);
  EXPECT_EQ(readFile(at("f")), std::string("on\0\0\0", 5));

  // Renames that must not replace, and removals that must not happen.
  ASSERT_TRUE(writeFile(at("g"), "gee"));
  EXPECT_EQ(renameat2(AT_FDCWD, at("f").c_str(), AT_FDCWD, at("g").c_str(), RENAME_NOREPLACE), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readFile(at("g")), "gee");
  ASSERT_EQ(mkdir(at("d").c_str(), 0755), 0);
  ASSERT_TRUE(writeFile(at("d/x"), "x"));
  EXPECT_EQ(rmdir(at("d").c_str()), -1);
  EXPECT_EQ(errno, ENOTEMPTY);
  EXPECT_EQ(rename(at("f").c_str(), at("d").c_str()), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(rename(at("d").c_str(), at("d/inside").c_str()), -1);
  EXPECT_EQ(errno, EINVAL);
  ASSERT_EQ(rename(at("f").c_str(), at("g").c_str()), 0);
  EXPECT_EQ(readFile(at("g")).size(), 5u);

  // Symlinks, modes, and the folder link count.
  ASSERT_EQ(symlink("d/x", at("s").c_str()), 0);
  char target[64] = {};
  EXPECT_EQ(readlink(at("s").c_str(), target, sizeof target - 1), 3);
  EXPECT_STREQ(target, "d/x");
  EXPECT_EQ(readFile(at("s")), "x");
  EXPECT_EQ(chmod(at("g").c_str(), 0600), 0);
  EXPECT_EQ(statOf(at("g")).st_mode & 07777, 0600u);
  ASSERT_EQ(mkdir(at("d/sub").c_str(), 0755), 0);
  EXPECT_EQ(statOf(at("d")).st_nlink, 3u);
  EXPECT_EQ(namesIn(at("d")), (std::set<std::string>{"sub", "x"}));
  EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"d", "g", "s"}));
}

TEST_F(PowerCut, FolderMtimeMovesWithItsEntriesAndGoesBackAtACut) {
  ASSERT_EQ(mkdir(at("old").c_str(), 0755), 0);
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, at("old").c_str(), times, 0), 0) << strerror(errno);
  EXPECT_EQ(statOf(at("old")).st_mtime, 1000000000);
  ASSERT_TRUE(flushEntry(at("old")));
  ASSERT_TRUE(flushEntry(folder_));

  const time_t before = time(nullptr);
  ASSERT_TRUE(writeFile(at("old/new"), ""));
  EXPECT_GE(statOf(at("old")).st_mtime, before);
  ASSERT_TRUE(disk_.cut()) << disk_.error();
  EXPECT_EQ(statOf(at("old")).st_mtime, 1000000000);
}

// A test that dies mid-way must not leave its disk mounted.
TEST(PowerCutDisk, UnmountsWhenTheTestDies) {
  std::string why;
  if (!PowerCutDisk::available(why)) GTEST_SKIP() << why;
  const std::string folder = makeTempDir("pellorin-powercut-");
  ASSERT_FALSE(folder.empty());
  const dev_t device = statOf(folder).st_dev;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Mounts and ends without unmounting, as a crashed test would.
    PowerCutDisk* disk = new PowerCutDisk;
    const bool mounted = disk->mount(folder) && writeFile(folder + "/f", "x");
    _exit(mounted ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not mount";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (statOf(folder).st_dev != device && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(statOf(folder).st_dev, device);
  // Failing, the test still leaves no mount behind.
  if (statOf(folder).st_dev != device)
    runCaptured({"fusermount3", "-u", "-z", folder}, "/", {}, {}, "");
  EXPECT_TRUE(namesIn(folder).empty());
  EXPECT_EQ(rmdir(folder.c_str()), 0) << strerror(errno);
}

}  // namespace
