/*
 * Holds finished MP3s in a store on disk, one folder per video id, from which a later rip takes
 * them. keepFinishedDownload moves a file in, takeFinishedDownload checks it and hands it out, and
 * it goes once its album is filed or when tidyFinishedDownloads applies the limits of age and
 * size. The id that watchVideoId reads from a link is the key, so links that yield the same id
 * share one folder.
 */
#include "finished_downloads.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "id3.h"
#include "links.h"
#include "platform.h"
#include "utils.h"
#include "workspace.h"

namespace fs = std::filesystem;

namespace {

// Beside a kept download: the year of its release, which its record gave
// when it was downloaded.
const char* const kYearFile = "year";

// Callers rule out an empty id first: the path would then be the store itself, and removing it
// would take every kept download along.
fs::path keptFolder(const std::string& id) {
  return pathFromUtf8(std::string(kFinishedFolder) + "/" + id);
}

// The MP3 a kept download's folder holds; empty when it holds none.
fs::path keptFile(const fs::path& folder) {
  std::vector<fs::path> entries;
  if (listEntries(folder, entries)) return fs::path();
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries)
    if (isCompleteTrack(entry)) return entry;
  return fs::path();
}

// A name that is a video's id: what the folders of kept downloads are named.
bool isVideoId(const std::string& name) { return watchVideoId("/watch?v=" + name) == name; }

// Keeps what the runs of a stopped rip noted as finished and left in their
// folders.
void keepNotedDownloads(std::vector<std::string>& problems) {
  std::vector<fs::path> entries;
  if (entryType(pathFromUtf8(kDownloadingFolder)) != fs::file_type::directory ||
      listEntries(pathFromUtf8(kDownloadingFolder), entries))
    return;
  for (const fs::path& entry : entries) {
    const std::string name = utf8FromPath(entry.filename());
    if (!endsWith(name, ".done")) continue;
    const std::string number = name.substr(0, name.size() - 5);
    // At most nine digits, so that std::stoul cannot overflow and throw: "12.done" gives 12, while
    // ".done" and "1a.done" are passed over.
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos)
      continue;
    DownloadNotes notes(std::stoul(number), DownloadNotes::kRead);
    for (const FinishedVideo& video : notes.newlyFinished()) {
      if (!isCompleteTrack(video.file)) continue;
      VideoTrack track = {video.link, video.file, utf8FromPath(video.file.filename()), video.year};
      std::string problem;
      if (!keepFinishedDownload(track, problem)) problems.push_back(problem);
    }
  }
}

struct KeptDownload {
  fs::path folder;
  fs::file_time_type kept;
  unsigned long long bytes = 0;
};

}  // namespace

bool takeFinishedDownload(const std::string& link, VideoTrack& track) {
  const std::string id = watchVideoId(link);
  if (id.empty()) return false;
  const fs::path folder = keptFolder(id);
  if (entryType(folder) == fs::file_type::not_found) return false;
  const fs::path file = keptFile(folder);
  if (file.empty() || !readsAsWholeAudio(file)) {
    // Downloaded again, so this one goes; should it stay, keeping the new one clears it.
    removeTree(folder);
    return false;
  }
  track = {link, file, utf8FromPath(file.filename()), ""};
  readWholeFile(utf8FromPath(folder / kYearFile), track.year);
  return true;
}

bool keepFinishedDownload(VideoTrack& track, std::string& problem) {
  const std::string id = watchVideoId(track.link);
  if (id.empty()) return true;
  const fs::path folder = keptFolder(id);
  // Cleared first, so that an earlier year file, or an MP3 under another title, does not stay
  // beside the new one, where keptFile might pick it.
  std::error_code error = removeTree(folder);
  if (!error) fs::create_directories(folder, error);
  if (error) {
    problem = failureText("Couldn't make", folder, error);
    return false;
  }
  std::string reason;
  // The year goes in before the MP3: a stop between the two leaves a folder without a track, which
  // takeFinishedDownload discards, and not a track that lacks its year.
  if (!track.year.empty() && !writeFileAtomically(folder / kYearFile, track.year, reason)) {
    problem = "Couldn't write " + utf8FromPath(folder / kYearFile) + ": " + reason;
    return false;
  }
  // Whole on the disk before anything counts on it.
  if (!flushToDisk(track.file)) {
    problem = "Couldn't write " + utf8FromPath(track.file) + " to the disk";
    return false;
  }
  const fs::path kept = folder / track.file.filename();
  fs::rename(track.file, kept, error);
  if (error) {
    problem = "Couldn't move " + utf8FromPath(track.file) + " to " + utf8FromPath(kept) + ": " +
              error.message();
    return false;
  }
  // The folder the run left it in goes now when nothing else is there, not
  // all at the end.
  fs::remove(track.file.parent_path(), error);
  // Set before the last flush, since the file has already moved: should that flush fail, the
  // caller still finds the file.
  track.file = kept;
  // The file's name is an entry of its folder, and the folder's name an entry of the store, so
  // both are flushed for the move to outlast a power cut.
  if (!flushToDisk(folder) || !flushToDisk(folder.parent_path())) {
    problem = "Couldn't write " + utf8FromPath(folder) + " to the disk";
    return false;
  }
  return true;
}

std::vector<std::string> forgetFinishedDownloads(const std::vector<std::string>& links) {
  std::vector<std::string> problems;
  for (const std::string& link : links) {
    const std::string id = watchVideoId(link);
    if (id.empty()) continue;
    const fs::path folder = keptFolder(id);
    if (std::error_code error = removeTree(folder))
      problems.push_back(failureText("Couldn't remove", folder, error));
  }
  return problems;
}

std::vector<std::string> tidyFinishedDownloads() {
  std::vector<std::string> problems;
  keepNotedDownloads(problems);

  const fs::path store = pathFromUtf8(kFinishedFolder);
  std::vector<fs::path> entries;
  if (entryType(store) != fs::file_type::directory || listEntries(store, entries)) return problems;
  std::vector<KeptDownload> kept;
  for (const fs::path& entry : entries) {
    std::error_code error;
    if (entryType(entry) != fs::file_type::directory || !isVideoId(utf8FromPath(entry.filename())))
      continue;
    // A folder's modification time changes when an entry is added, so it tells about when the MP3
    // was moved in.
    KeptDownload download{entry, fs::last_write_time(entry, error)};
    std::vector<fs::path> files;
    listEntries(entry, files);
    for (const fs::path& file : files) {
      // On failure fs::file_size returns the largest value of its type, which would spoil the sum,
      // so only sizes that could be read are added.
      const auto bytes = fs::file_size(file, error);
      if (!error) download.bytes += bytes;
    }
    kept.push_back(download);
  }
  // The oldest first.
  std::sort(kept.begin(), kept.end(),
            [](const KeptDownload& a, const KeptDownload& b) { return a.kept < b.kept; });
  unsigned long long total = 0;
  for (const KeptDownload& download : kept) total += download.bytes;
  const auto oldest =
      fs::file_time_type::clock::now() - std::chrono::hours(24 * kFinishedDownloadDays);
  for (const KeptDownload& download : kept) {
    // The later ones are no older, so the first that is young enough while the total fits ends the
    // loop. With recent downloads of 3 GiB and 2 GiB, the older 3 GiB go, as 5 exceeds the 4
    // allowed, and the loop stops at 2.
    if (download.kept >= oldest && total <= kFinishedDownloadBytes) break;
    if (std::error_code error = removeTree(download.folder))
      problems.push_back(failureText("Couldn't remove", download.folder, error));
    total -= download.bytes;
  }
  return problems;
}
