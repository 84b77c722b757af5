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

ProcessResult downloadVideo(const std::string& link, size_t number) {
  // yt-dlp makes the folder too; made here, it is there whatever yt-dlp does.
  const std::string folder = videoFolder(number);
  std::error_code error;
  fs::create_directories(pathFromUtf8(folder), error);
  // A video link copied while a playlist plays names the list too; without
  // --no-playlist yt-dlp would download all of it.
  return ytdlp({"--quiet", "--no-playlist", "-f", "bestaudio/best", "-x", "--audio-format", "mp3",
                "-o", folder + "/_%(title)s.%(ext)s", "--", link});
}

bool keepDownloadedTrack(size_t number, int exitStatus, std::vector<std::string>& problems) {
  const fs::path folder = pathFromUtf8(videoFolder(number));
  std::vector<fs::path> entries;
  std::error_code error;
  if (fs::is_directory(folder, error)) {
    error = listEntries(folder, entries);
    if (error) {
      problems.push_back(failureText("Couldn't list", folder, error));
      return false;
    }
  }
  std::sort(entries.begin(), entries.end());
  bool kept = false;
  for (const fs::path& entry : entries) {
    if (!kept && exitStatus == 0 && isCompleteTrack(entry)) {
      kept = true;
      continue;
    }
    if ((error = removeTree(entry)))
      problems.push_back(failureText("Couldn't remove", entry, error));
  }
  if (!kept && (error = removeTree(folder)))
    problems.push_back(failureText("Couldn't remove", folder, error));
  return kept;
}

std::vector<fs::path> downloadedTracks(std::vector<std::string>& problems) {
  const fs::path downloads = pathFromUtf8(kDownloadFolder);
  std::vector<fs::path> entries;
  if (std::error_code error = listEntries(downloads, entries)) {
    problems.push_back(failureText("Couldn't list", downloads, error));
    return {};
  }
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
    if (entryType(folder.second) != fs::file_type::directory) continue;
    if (std::error_code error = listEntries(folder.second, files)) {
      problems.push_back(failureText("Couldn't list", folder.second, error));
      continue;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      if (!isCompleteTrack(file)) continue;
      tracks.push_back(file);
      break;
    }
  }
  return tracks;
}
