/*
 * Holds the fixed paths under tmp/ and the steps that claim, clear and rescue what lies there.
 * openWorkspace comes first: the removals and the rename rely on its lock keeping other runs out.
 * Before a new rip, emptyDownloadFolderForRip looks for waiting tracks, has keepUnfiledTracks move
 * the whole download folder aside when there are some, and then clears what is left. Nothing is
 * remembered between calls, so what is on disk decides, and holdsData tells a track from the empty
 * shell of one.
 */
#include "workspace.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform.h"
#include "utils.h"

namespace fs = std::filesystem;

// Nested paths are spelled out in full, so renaming a folder means changing every path that starts
// with it: "tmp/download" also begins the cover's and the filing mark's.
const char* const kWorkspaceFolder = "tmp";
const char* const kDataJsonFile = "tmp/data.json";
const char* const kUrlsFile = "tmp/urls.txt";
const char* const kDurationsFile = "tmp/durations.txt";
const char* const kDownloadingFolder = "tmp/downloading";
const char* const kVideoDownloadFolder = "tmp/downloading/video";
const char* const kFinishedFolder = "tmp/finished";
const char* const kTaggingFolder = "tmp/tagging";
const char* const kDownloadFolder = "tmp/download";
const char* const kCoverFileName = "cover.jpg";
const char* const kCoverFile = "tmp/download/cover.jpg";
const char* const kFilingMarkFile = "tmp/download/filing.mark";
const char* const kCoverBordersFile = "tmp/cover-borders.txt";
const char* const kCoverSquareFile = "tmp/cover-square.jpg";
const char* const kJournalFolder = "tmp/filings";
const char* const kLegacyJournal = "tmp/filing.json";
const char* const kUnfiledFolder = "tmp/unfiled";
const char* const kLockFile = "tmp/pellorin.lock";

bool removeEntry(const fs::path& entry) {
  const std::error_code error = removeTree(entry);
  if (error) printError("%s", failureText("Couldn't remove", entry, error).c_str());
  return !error;
}

bool listFolder(const fs::path& folder, std::vector<fs::path>& entries) {
  const std::error_code error = listEntries(folder, entries);
  if (error) printError("%s", failureText("Couldn't list", folder, error).c_str());
  return !error;
}

std::string inDownloadFolder(const std::string& name) {
  return std::string(kDownloadFolder) + "/" + name;
}

bool openWorkspace() {
  std::error_code error;
  // tmp/ has to exist before the lock file can be created in it.
  fs::create_directories(pathFromUtf8(kWorkspaceFolder), error);
  if (error) {
    printError("Couldn't create %s: %s", kDownloadFolder, error.message().c_str());
    return false;
  }
  std::string reason;
  switch (lockFileForLife(kLockFile, reason)) {
    case LockResult::kBusy:
      printError("Another run is using this folder (%s is locked); try again when it has finished",
                 kLockFile);
      return false;
    case LockResult::kFailed:
      printError("Couldn't lock %s: %s", kLockFile, reason.c_str());
      return false;
    case LockResult::kLocked:
      break;
  }
  // Made only once the lock is held, so a run that is turned away leaves the download folder
  // alone.
  fs::create_directories(pathFromUtf8(kDownloadFolder), error);
  if (error) {
    printError("Couldn't create %s: %s", kDownloadFolder, error.message().c_str());
    return false;
  }
  return true;
}

bool cleanTmpDownloadFolder() {
  const fs::path downloads = pathFromUtf8(kDownloadFolder);
  std::error_code error;
  fs::create_directories(downloads, error);
  std::vector<fs::path> entries;
  if (!listFolder(downloads, entries)) return false;
  bool removed = true;
  // removeEntry stands left of the && so that it runs for every entry; the other way round, the
  // first failure would leave all later entries in place.
  for (const fs::path& entry : entries) removed = removeEntry(entry) && removed;
  return removed;
}

bool emptyDownloadFolderForRip() {
  std::string kept;
  std::error_code error;
  fs::create_directories(pathFromUtf8(kDownloadFolder), error);
  if (downloadFolderHasTracks()) {
    // Going on to the cleaning here would delete the very tracks that could not be moved.
    if (!keepUnfiledTracks(kept)) return false;
    printError("Tracks an earlier link left in %s are kept in %s", kDownloadFolder, kept.c_str());
  }
  return cleanTmpDownloadFolder();
}

bool isWaitingTrack(const fs::path& entry) {
  const fs::path name = entry.filename();
  return name != pathFromUtf8(kCoverFileName) && name != pathFromUtf8(kFilingMarkFile).filename() &&
         holdsData(entry);
}

// A folder that cannot be listed counts as having no tracks. cleanTmpDownloadFolder lists it again
// and gives up before removing anything if that fails too.
bool downloadFolderHasTracks() {
  std::vector<fs::path> entries;
  if (!listFolder(pathFromUtf8(kDownloadFolder), entries)) return false;
  for (const fs::path& entry : entries)
    if (isWaitingTrack(entry)) return true;
  return false;
}

bool holdsData(const fs::path& file) {
  if (entryType(file) != fs::file_type::regular) return false;
  FILE* in = openFile(utf8FromPath(file), "rb");
  if (!in) return false;
  // Every track and picture starts with a header, never with 4 kB of zeros.
  char start[4096];
  // An empty file reads 0 bytes, so the loop below finds nothing and the answer is false. A
  // 10-byte file is judged by its 10 bytes, a longer one by its first 4096.
  const size_t read = std::fread(start, 1, sizeof start, in);
  std::fclose(in);
  for (size_t i = 0; i < read; ++i)
    if (start[i] != 0) return true;
  return false;
}

void dropEmptyLeftovers() {
  std::vector<fs::path> entries;
  // Uses listEntries directly, so a failed listing ends this quietly, without an error line.
  if (listEntries(pathFromUtf8(kDownloadFolder), entries)) return;
  // holdsData is false for folders as well; the type test is what keeps them from being removed.
  for (const fs::path& entry : entries)
    if (entryType(entry) == fs::file_type::regular && !holdsData(entry)) removeEntry(entry);
}

// One rename moves tracks and cover together, so nothing is copied file by file.
bool keepUnfiledTracks(std::string& keptFolder) {
  const fs::path downloads = pathFromUtf8(kDownloadFolder);
  std::error_code error;
  // The mark speaks for tracks in the download folder only.
  fs::remove(pathFromUtf8(kFilingMarkFile), error);
  fs::create_directories(pathFromUtf8(kUnfiledFolder), error);
  // tmp/unfiled/<n>, the first number free; should tmp/unfiled be no folder
  // of its own (a file, a link), tmp/unfiled-<n> beside it. A link, dangling
  // or not, takes its number.
  const bool ownFolder =
      fs::symlink_status(pathFromUtf8(kUnfiledFolder), error).type() == fs::file_type::directory;
  const std::string prefix = std::string(kUnfiledFolder) + (ownFolder ? "/" : "-");
  // Reported when no number is free; a failed rename puts its own error here instead.
  std::error_code failure = std::make_error_code(std::errc::no_such_file_or_directory);
  for (unsigned number = 1; number < 100000; ++number) {
    keptFolder = prefix + std::to_string(number);
    error.clear();
    const fs::file_type type = fs::symlink_status(pathFromUtf8(keptFolder), error).type();
    // The type decides, not the error code, which may be set for a missing entry too. With 1 and 3
    // taken, 2 is chosen.
    if (type != fs::file_type::not_found) continue;
    fs::rename(downloads, pathFromUtf8(keptFolder), error);
    if (error) {
      failure = error;
      break;
    }
    // The rename took the download folder away, and the next rip needs one.
    fs::create_directories(downloads, error);
    return true;
  }
  printError("Couldn't keep the unfiled tracks out of %s: %s", kDownloadFolder,
             failure.message().c_str());
  return false;
}

// Removes the folder itself and makes it anew, where cleanTmpDownloadFolder leaves the folder
// standing and removes its entries.
bool emptyWorkFolder(const char* folder) {
  const fs::path path = pathFromUtf8(folder);
  if (!removeEntry(path)) return false;
  std::error_code error;
  fs::create_directories(path, error);
  return true;
}
