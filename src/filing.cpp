#include "filing.h"

#include <system_error>

#include "journal.h"
#include "music_folder.h"
#include "platform.h"
#include "repair.h"
#include "utils.h"
#include "workspace.h"

namespace fs = std::filesystem;

namespace {

// The name under which a file copied from another file system is written
// inside the staging folder before it gets its own.
const char* const kCopyName = ".pellorin-copy";

// Puts one file into `folder` under its own name: a hard link where the file
// system allows one, otherwise a copy written under a temporary name first.
// False with the system's words in `reason`.
bool placeFile(const fs::path& file, const fs::path& folder, std::string& reason) {
  const fs::path target = folder / file.filename();
  std::error_code error;
  fs::create_hard_link(file, target, error);
  if (!error) return true;
  const fs::path copy = folder / kCopyName;
  error.clear();
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing, error);
  if (error) {
    reason = error.message();
    fs::remove_all(copy, error);
    return false;
  }
  return replaceAtomically(copy, target, reason);
}

// Puts the staging folder's list of its files on the disk.
bool flushStaging(const fs::path& staging) {
  if (flushToDisk(staging)) return true;
  printError("Couldn't write %s to the disk", utf8FromPath(staging).c_str());
  return false;
}

// Fills the staging folder with the album's files.
bool stageFiles(const fs::path& staging, const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    std::string reason;
    if (!placeFile(file, staging, reason)) {
      printError("Couldn't copy %s to %s: %s", utf8FromPath(file).c_str(),
                 utf8FromPath(staging).c_str(), reason.c_str());
      return false;
    }
    // On the disk before the swap: a power cut after it must not leave the
    // album with empty or short files.
    if (!flushToDisk(staging / file.filename())) {
      printError("Couldn't write %s to the disk", utf8FromPath(file).c_str());
      return false;
    }
  }
  return true;
}

// Puts the staging folder in the album's place. `old` is then where the
// earlier album (or link) is, empty when there was none. On failure the
// album's folder is as it was.
bool swapIn(const Filing& filing, fs::path& old, std::error_code& error) {
  old.clear();
  if (entryType(filing.destination) == fs::file_type::not_found) {
    fs::rename(filing.staging, filing.destination, error);
    return !error;
  }
  if (exchangeEntries(filing.staging, filing.destination, error)) {
    old = filing.staging;
    return true;
  }
  if (error != std::errc::function_not_supported) return false;
  fs::rename(filing.destination, filing.aside, error);
  if (error) return false;
  fs::rename(filing.staging, filing.destination, error);
  if (error) {
    std::error_code back;
    fs::rename(filing.aside, filing.destination, back);
    return false;
  }
  old = filing.aside;
  return true;
}

// Gives up a filing before its album got in: the earlier album stays (or is
// put back), and the staging folder goes.
void abandon(const Filing& filing) {
  bool newIsIn;
  closeJournal(filing, settleAlbum(filing, newIsIn));
  std::error_code error;
  fs::remove(pathFromUtf8(kFilingMarkFile), error);
}

// What must hold before a filing starts: what an earlier filing of this album
// left (with no journal of ours) is cleared, and the album's place holds a
// folder, a link or nothing, and an earlier album that can be removed. False
// with an "ERROR: " line otherwise.
bool readyToReplace(const Filing& filing) {
  const std::string shown = utf8FromPath(filing.destination);
  bool ignored;
  if (!settleAlbum(filing, ignored)) return false;
  const fs::file_type type = entryType(filing.destination);
  if (type != fs::file_type::not_found && type != fs::file_type::directory &&
      type != fs::file_type::symlink) {
    std::error_code cause = type == fs::file_type::none
                                ? std::make_error_code(std::errc::io_error)
                                : std::make_error_code(std::errc::not_a_directory);
    printError("Couldn't create %s: %s", shown.c_str(), cause.message().c_str());
    return false;
  }
  // An earlier album that cannot be removed would stay hidden after the swap.
  std::string obstacle;
  if (type == fs::file_type::directory && !removableTree(filing.destination, obstacle)) {
    printError("Couldn't replace %s: the earlier album cannot be removed (%s)", shown.c_str(),
               obstacle.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool replaceAlbum(const fs::path& destination, const std::vector<fs::path>& files) {
  Filing filing = newFiling(destination);
  const std::string shown = utf8FromPath(destination);
  if (!readyToReplace(filing)) return false;
  markWaitingTracks(filing);
  if (!writeJournal(filing)) {
    std::error_code error;
    fs::remove(pathFromUtf8(kFilingMarkFile), error);
    return false;
  }
  std::error_code error;
  fs::create_directory(filing.staging, error);
  if (error) {
    printError("Couldn't create %s: %s", shown.c_str(), error.message().c_str());
    abandon(filing);
    return false;
  }
  filing.staged = entryIdentity(filing.staging);
  if (!writeJournal(filing) || !stageFiles(filing.staging, files) ||
      !flushStaging(filing.staging)) {
    abandon(filing);
    return false;
  }
  filing.phase = kStaged;
  if (!writeJournal(filing)) {
    abandon(filing);
    return false;
  }
  fs::path old;
  if (!swapIn(filing, old, error)) {
    printError("Couldn't replace %s: %s", shown.c_str(), error.message().c_str());
    abandon(filing);
    return false;
  }
  if (!flushToDisk(destination.parent_path()))
    printError("Couldn't write %s to the disk", utf8FromPath(destination.parent_path()).c_str());
  filing.phase = kSwapped;
  writeJournal(filing);
  // The new album is in place. Should the earlier one resist removal, the
  // next start tries again.
  std::vector<std::string> problems;
  const std::error_code removal = old.empty() ? std::error_code() : removeTree(old);
  if (removal) problems.push_back(failureText("Couldn't remove", old, removal));
  cleanTmpDownloadFolder(problems);
  printErrors(problems);
  closeJournal(filing, !removal);
  return true;
}

bool moveAndSortTmpFilesToFolder(const fs::path& destination, const std::vector<fs::path>& files) {
  const std::string shown = utf8FromPath(destination);
  std::string why;
  if (touchesWorkspace(destination, why)) {
    printError("Won't file into %s: %s", shown.c_str(), why.c_str());
    return false;
  }
  std::error_code error;
  fs::create_directories(destination.parent_path(), error);
  if (error) {
    printError("Couldn't create %s: %s", shown.c_str(), error.message().c_str());
    return false;
  }
  return replaceAlbum(destination, files);
}
