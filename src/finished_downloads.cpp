#include "finished_downloads.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <system_error>

#include "downloads.h"
#include "links.h"
#include "loudness.h"
#include "mpeg_audio.h"
#include "platform.h"
#include "utils.h"
#include "workspace.h"

namespace fs = std::filesystem;

namespace {

// Beside a kept download: its file's name and what its record said of its
// track when it was downloaded. An earlier version kept only the year, in
// "year", and the file was found by looking.
const char* const kFieldsFile = "track.json";
// Beside a kept download: the year of its release, which its record gave
// when it was downloaded.
const char* const kYearFile = "year";

std::string fieldsText(const VideoTrack& track) {
  nlohmann::json fields = {{"file", utf8FromPath(track.file.filename())},
                           {"year", track.fields.year}};
  if (track.described) {
    fields["title"] = track.fields.title;
    fields["artist"] = track.fields.artist;
  }
  if (track.loudness.measured)
    fields["loudness"] = {{"gain", gainText(track.loudness.integrated)},
                          {"peak", peakText(track.loudness.peak)},
                          {"blocks", blocksText(track.loudness)}};
  return fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// The MP3 an earlier version's kept download folder holds; empty when it
// holds none.
fs::path legacyKeptFile(const fs::path& folder) {
  std::vector<fs::path> entries;
  if (listEntries(folder, entries)) return fs::path();
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries)
    if (isCompleteTrack(entry)) return entry;
  return fs::path();
}

}  // namespace

Result<KeptFields> readKeptFields(const std::string& text) {
  const nlohmann::json fields = nlohmann::json::parse(text, nullptr, false);
  if (!fields.is_object()) return Problem{"no JSON object"};
  // A member that is there but no text is damage; one that is missing may be
  // an earlier version's.
  bool damaged = false;
  auto textAt = [&damaged](const nlohmann::json& object, const char* key, std::string& value) {
    auto found = object.find(key);
    if (found == object.end()) return false;
    if (!found->is_string()) {
      damaged = true;
      return false;
    }
    value = found->get<std::string>();
    return true;
  };
  KeptFields kept;
  const bool named = textAt(fields, "file", kept.file);
  textAt(fields, "year", kept.fields.year);
  const bool titled = textAt(fields, "title", kept.fields.title);
  const bool artisted = textAt(fields, "artist", kept.fields.artist);
  kept.described = titled && artisted;
  auto loudness = fields.find("loudness");
  if (loudness != fields.end()) {
    std::string gain, peak, blocks;
    const bool whole = loudness->is_object() && textAt(*loudness, "gain", gain) &&
                       textAt(*loudness, "peak", peak) && textAt(*loudness, "blocks", blocks);
    if (!whole) damaged = true;
    if (!damaged) kept.loudness = loudnessOfTexts(gain, peak, blocks);
  }
  if (damaged || titled != artisted) return Problem{"a member is damaged"};
  if (!named) return Problem{"no file"};
  // One name in the folder, never a way out of it.
  const fs::path name = pathFromUtf8(kept.file);
  if (kept.file.empty() || name != name.filename() || name == "." || name == "..")
    return Problem{"file is no name of its own folder"};
  return kept;
}

namespace {

// Reads the kept download in `folder` into `track`: its file (empty when it
// names none that could be its own, or what is kept beside it is damaged)
// and its fields.
void readKept(const fs::path& folder, VideoTrack& track) {
  std::string text;
  if (!readWholeFile(utf8FromPath(folder / kFieldsFile), text)) {
    track.file = legacyKeptFile(folder);
    readWholeFile(utf8FromPath(folder / kYearFile), track.fields.year);
    return;
  }
  const Result<KeptFields> kept = readKeptFields(text);
  if (!kept) return;
  track.file = folder / pathFromUtf8(kept->file);
  track.fields = kept->fields;
  track.described = kept->described;
  track.loudness = kept->loudness;
}

// Callers rule out an empty id first: the path would then be the store itself, and removing it
// would take every kept download along.
fs::path keptFolder(const std::string& id) {
  return pathFromUtf8(std::string(kFinishedFolder) + "/" + id);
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
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos)
      continue;
    DownloadNotes notes(std::stoul(number), DownloadNotes::kRead);
    for (const FinishedVideo& video : notes.newlyFinished()) {
      if (!isCompleteTrack(video.file)) continue;
      VideoTrack track = videoTrack(video.link, video.file, video.fields, video.described);
      const Status kept = keepFinishedDownload(track);
      if (!kept) problems.push_back(kept.problem());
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
  VideoTrack kept = videoTrack(link, {}, {}, false);
  readKept(folder, kept);
  if (kept.file.empty() || !isCompleteTrack(kept.file) || !readsAsWholeAudio(kept.file)) {
    // Downloaded again, so this one goes; should it stay, keeping the new one clears it.
    removeTree(folder);
    return false;
  }
  track = kept;
  return true;
}

Result<std::filesystem::path> keptSource(const std::string& link) {
  const std::string id = watchVideoId(link);
  if (id.empty()) return Problem{"no video"};
  const fs::path folder = keptFolder(id);
  std::string text;
  if (!readWholeFile(utf8FromPath(folder / kFieldsFile), text)) return Problem{"none kept"};
  const Result<KeptFields> kept = readKeptFields(text);
  if (!kept) return Problem{kept.problem()};
  const fs::path file = folder / pathFromUtf8(kept->file);
  if (!isCompleteSource(file)) return Problem{"no whole source"};
  return file;
}

Status keepFinishedDownload(VideoTrack& track) {
  const std::string id = watchVideoId(track.link);
  if (id.empty()) return {};
  // tmp/finished/<id>, and tmp/finished and tmp when they are made now, are
  // on the disk before anything is moved into them.
  const fs::path folder = keptFolder(id);
  std::error_code error = removeTree(folder);
  if (!error) error = makeDurableFolders(folder);
  if (error) return Problem{failureText("Couldn't make", folder, error)};
  std::string reason;
  if (!writeFileAtomically(folder / kFieldsFile, fieldsText(track), reason))
    return Problem{"Couldn't write " + utf8FromPath(folder / kFieldsFile) + ": " + reason};
  // Whole on the disk before anything counts on it.
  if (!flushToDisk(track.file))
    return Problem{"Couldn't write " + utf8FromPath(track.file) + " to the disk"};
  const fs::path kept = folder / track.file.filename();
  fs::rename(track.file, kept, error);
  if (error)
    return Problem{"Couldn't move " + utf8FromPath(track.file) + " to " + utf8FromPath(kept) +
                   ": " + error.message()};
  // The folder the run left it in goes now when nothing else is there, not
  // all at the end.
  fs::remove(track.file.parent_path(), error);
  track.file = kept;
  if (!flushToDisk(folder))
    return Problem{"Couldn't write " + utf8FromPath(folder) + " to the disk"};
  return {};
}

Status keepMeasuredLoudness(const VideoTrack& track) {
  const std::string id = watchVideoId(track.link);
  const fs::path folder = keptFolder(id);
  if (id.empty() || track.file.parent_path() != folder) return {};
  std::string reason;
  if (writeFileAtomically(folder / kFieldsFile, fieldsText(track), reason)) return {};
  return Problem{"Couldn't write " + utf8FromPath(folder / kFieldsFile) + ": " + reason};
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
    KeptDownload download{entry, fs::last_write_time(entry, error)};
    // One whose age cannot be told is not taken for the oldest.
    if (error) continue;
    std::vector<fs::path> files;
    listEntries(entry, files);
    for (const fs::path& file : files) {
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
    if (download.kept >= oldest && total <= kFinishedDownloadBytes) break;
    if (std::error_code error = removeTree(download.folder))
      problems.push_back(failureText("Couldn't remove", download.folder, error));
    total -= download.bytes;
  }
  return problems;
}
