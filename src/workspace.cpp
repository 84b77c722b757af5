#include "workspace.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform.h"
#include "utils.h"

namespace fs = std::filesystem;

const char* const kDataJsonFile = "tmp/data.json";
const char* const kUrlsFile = "tmp/urls.txt";
const char* const kDownloadFolder = "tmp/download";
const char* const kCoverFileName = "cover.jpg";
const char* const kCoverFile = "tmp/download/cover.jpg";
const char* const kUnfiledFolder = "tmp/unfiled";
const char* const kLockFile = "tmp/pellorin.lock";

std::string inDownloadFolder(const std::string& name) {
  return std::string(kDownloadFolder) + "/" + name;
}

bool openWorkspace() {
  std::error_code error;
  fs::create_directories(pathFromUtf8("tmp"), error);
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
  for (const fs::path& entry : entries) removed = removeEntry(entry) && removed;
  return removed;
}

bool downloadFolderHasTracks() {
  std::vector<fs::path> entries;
  if (!listFolder(pathFromUtf8(kDownloadFolder), entries)) return false;
  std::error_code error;
  for (const fs::path& entry : entries)
    if (utf8FromPath(entry.filename()) != kCoverFileName &&
        fs::is_regular_file(fs::symlink_status(entry, error)))
      return true;
  return false;
}

bool keepUnfiledTracks(std::string& keptFolder) {
  const fs::path downloads = pathFromUtf8(kDownloadFolder);
  std::error_code error;
  fs::create_directories(pathFromUtf8(kUnfiledFolder), error);
  for (unsigned number = 1; !error; ++number) {
    keptFolder = std::string(kUnfiledFolder) + "/" + std::to_string(number);
    if (fs::exists(pathFromUtf8(keptFolder), error) || error) continue;
    fs::rename(downloads, pathFromUtf8(keptFolder), error);
    if (error) break;
    fs::create_directories(downloads, error);
    return true;
  }
  printError("Couldn't keep the unfiled tracks out of %s: %s", kDownloadFolder,
             error.message().c_str());
  return false;
}
