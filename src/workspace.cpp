#include "workspace.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform.h"
#include "utils.h"

namespace fs = std::filesystem;

const char* const kWorkspaceFolder = "tmp";
const char* const kDataJsonFile = "tmp/data.json";
const char* const kUrlsFile = "tmp/urls.txt";
const char* const kDumpErrorsFile = "tmp/data.err";
const char* const kListingErrorsFile = "tmp/urls.err";
const char* const kProbeFile = "tmp/probe.json";
const char* const kProbeErrorsFile = "tmp/probe.err";
const char* const kDownloadingFolder = "tmp/downloading";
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
const char* const kQueueFile = "tmp/queue";
const char* const kPacingFile = "tmp/pacing.json";

namespace {

bool removeEntry(const fs::path& entry, std::vector<std::string>& problems) {
  const std::error_code error = removeTree(entry);
  if (error) problems.push_back(failureText("Couldn't remove", entry, error));
  return !error;
}

bool listFolder(const fs::path& folder, std::vector<fs::path>& entries,
                std::vector<std::string>& problems) {
  const std::error_code error = listEntries(folder, entries);
  if (error) problems.push_back(failureText("Couldn't list", folder, error));
  return !error;
}

// True when `file` can be read and holds data.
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

}  // namespace

std::string inDownloadFolder(const std::string& name) {
  return std::string(kDownloadFolder) + "/" + name;
}

bool openWorkspace(std::vector<std::string>& problems) {
  std::error_code error = makeDurableFolders(pathFromUtf8(kWorkspaceFolder));
  if (error) {
    problems.push_back(failureText("Couldn't create", pathFromUtf8(kWorkspaceFolder), error));
    return false;
  }
  std::string reason;
  switch (lockFileForLife(kLockFile, reason)) {
    case LockResult::kBusy:
      problems.push_back(std::string("Another run is using this folder (") + kLockFile +
                         " is locked); try again when it has finished");
      return false;
    case LockResult::kFailed:
      problems.push_back(std::string("Couldn't lock ") + kLockFile + ": " + reason);
      return false;
    case LockResult::kLocked:
      break;
  }
  fs::create_directories(pathFromUtf8(kDownloadFolder), error);
  if (error) {
    problems.push_back(failureText("Couldn't create", pathFromUtf8(kDownloadFolder), error));
    return false;
  }
  return true;
}

bool cleanTmpDownloadFolder(std::vector<std::string>& problems) {
  const fs::path downloads = pathFromUtf8(kDownloadFolder);
  std::error_code error;
  fs::create_directories(downloads, error);
  std::vector<fs::path> entries;
  if (!listFolder(downloads, entries, problems)) return false;
  bool removed = true;
  for (const fs::path& entry : entries) removed = removeEntry(entry, problems) && removed;
  return removed;
}

bool emptyDownloadFolderForRip(std::vector<std::string>& problems) {
  std::string kept;
  std::error_code error;
  fs::create_directories(pathFromUtf8(kDownloadFolder), error);
  if (downloadFolderHasTracks(problems)) {
    if (!keepUnfiledTracks(kept, problems)) return false;
    problems.push_back(std::string("Tracks an earlier link left in ") + kDownloadFolder +
                       " are kept in " + kept);
  }
  return cleanTmpDownloadFolder(problems);
}

bool isWaitingTrack(const fs::path& entry) {
  const fs::path name = entry.filename();
  return name != pathFromUtf8(kCoverFileName) && name != pathFromUtf8(kFilingMarkFile).filename() &&
         holdsData(entry);
}

bool downloadFolderHasTracks(std::vector<std::string>& problems) {
  std::vector<fs::path> entries;
  if (!listFolder(pathFromUtf8(kDownloadFolder), entries, problems)) return false;
  for (const fs::path& entry : entries)
    if (isWaitingTrack(entry)) return true;
  return false;
}

void dropEmptyLeftovers(std::vector<std::string>& problems) {
  std::vector<fs::path> entries;
  if (listEntries(pathFromUtf8(kDownloadFolder), entries)) return;
  for (const fs::path& entry : entries)
    if (entryType(entry) == fs::file_type::regular && !holdsData(entry))
      removeEntry(entry, problems);
}

bool keepUnfiledTracks(std::string& keptFolder, std::vector<std::string>& problems) {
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
  std::error_code failure = std::make_error_code(std::errc::no_such_file_or_directory);
  for (unsigned number = 1; number < 100000; ++number) {
    keptFolder = prefix + std::to_string(number);
    error.clear();
    const fs::file_type type = fs::symlink_status(pathFromUtf8(keptFolder), error).type();
    if (type != fs::file_type::not_found) continue;
    fs::rename(downloads, pathFromUtf8(keptFolder), error);
    if (error) {
      failure = error;
      break;
    }
    fs::create_directories(downloads, error);
    return true;
  }
  problems.push_back(std::string("Couldn't keep the unfiled tracks out of ") + kDownloadFolder +
                     ": " + failure.message());
  return false;
}

bool emptyWorkFolder(const char* folder, std::vector<std::string>& problems) {
  const fs::path path = pathFromUtf8(folder);
  if (!removeEntry(path, problems)) return false;
  std::error_code error;
  fs::create_directories(path, error);
  return true;
}
