#include "downloads.h"

#include <algorithm>
#include <system_error>

#include "platform.h"
#include "tools.h"
#include "utils.h"
#include "workspace.h"

namespace fs = std::filesystem;

namespace {

// A file yt-dlp left that is a whole track: an MP3, and not the temporary
// file of an unfinished conversion.
bool isCompleteTrack(const fs::path& entry) {
  const std::string name = utf8FromPath(entry.filename());
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(entry, error)) && endsWith(name, ".mp3") &&
         !endsWith(name, ".temp.mp3");
}

}  // namespace

std::string videoFolder(size_t number) { return inDownloadFolder(std::to_string(number)); }

bool downloadVideo(const std::string& link, size_t number, int& exitStatus) {
  if (link.empty()) {
    printError("Cannot download video with empty url");
    return false;
  }
  // yt-dlp makes the folder too; made here, it is there whatever yt-dlp does.
  const std::string folder = videoFolder(number);
  std::error_code error;
  fs::create_directories(pathFromUtf8(folder), error);
  // A video link copied while a playlist plays names the list too; without
  // --no-playlist yt-dlp would download all of it.
  exitStatus = ytdlp({"--quiet", "--no-playlist", "-f", "bestaudio/best", "-x", "--audio-format",
                      "mp3", "-o", folder + "/_%(title)s.%(ext)s", "--", link});
  return true;
}

bool keepDownloadedTrack(size_t number, int exitStatus) {
  const fs::path folder = pathFromUtf8(videoFolder(number));
  std::vector<fs::path> entries;
  std::error_code error;
  if (fs::is_directory(folder, error) && !listFolder(folder, entries)) return false;
  std::sort(entries.begin(), entries.end());
  bool kept = false;
  for (const fs::path& entry : entries) {
    if (!kept && exitStatus == 0 && isCompleteTrack(entry)) {
      kept = true;
      continue;
    }
    removeEntry(entry);
  }
  if (!kept) removeEntry(folder);
  return kept;
}

std::vector<fs::path> downloadedTracks() {
  std::vector<fs::path> entries;
  if (!listFolder(pathFromUtf8(kDownloadFolder), entries)) return {};
  std::vector<std::pair<unsigned long, fs::path>> numbered;
  for (const fs::path& entry : entries) {
    const std::string name = utf8FromPath(entry.filename());
    if (name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    numbered.emplace_back(std::stoul(name), entry);
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<fs::path> tracks;
  for (const auto& folder : numbered) {
    std::vector<fs::path> files;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder.second, error)) ||
        !listFolder(folder.second, files))
      continue;
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      if (!isCompleteTrack(file)) continue;
      tracks.push_back(file);
      break;
    }
  }
  return tracks;
}
