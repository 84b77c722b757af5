#include "tagging.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <future>
#include <string>
#include <system_error>
#include <vector>

#include "downloads.h"
#include "names.h"
#include "platform.h"
#include "tools.h"
#include "utils.h"
#include "workspace.h"

namespace fs = std::filesystem;

namespace {

const size_t kTaggingThreads = 4;

// One ffmpeg tagging run; a run that failed leaves no partial output behind.
bool tagTrack(const std::string& trackFile, const std::string& output, const std::string& title,
              const std::string& artist, const std::string& album, std::uint64_t trackNumber,
              bool withCover) {
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel",
                                   "error",    "-i",           trackFile};
  if (withCover) {
    args.insert(args.end(), {"-i", kCoverFile, "-map", "0:0", "-map", "1:0"});
  }
  args.insert(args.end(), {"-c", "copy", "-id3v2_version", "3"});
  if (withCover) {
    args.insert(args.end(),
                {"-metadata:s:v", "title=Album cover", "-metadata:s:v", "comment=Cover (front)"});
  }
  args.insert(args.end(), {"-metadata", "title=" + title, "-metadata", "artist=" + artist,
                           "-metadata", "album=" + album, "-metadata",
                           "track=" + std::to_string(trackNumber), "-f", "mp3", output});
  const ProcessResult run = runTool(ffmpegPath(), args);
  if (!run.failure.empty()) printError("%s", run.failure.c_str());
  const int status = run.exitStatus;
  std::error_code error;
  bool written = status == 0 && fs::file_size(pathFromUtf8(output), error) > 0 && !error;
  if (!written) fs::remove(pathFromUtf8(output), error);
  return written;
}

// Keeps a track that could not be tagged as it came, at the top of the
// download folder under a name of its own.
void keepUntagged(const fs::path& source, std::vector<std::string>& taken) {
  std::string stem = utf8FromPath(source.filename());
  const std::string extension = ".mp3";
  stem.erase(stem.size() - extension.size());
  const std::string kept = inDownloadFolder(freeFileName(stem, extension, taken));
  std::error_code error;
  fs::rename(source, pathFromUtf8(kept), error);
  const std::string shown = error ? utf8FromPath(source) : kept;
  printError("Couldn't tag %s; the track is kept untagged", shown.c_str());
}

// Tags a copy of one track, with the cover when asked and it can be
// attached, else without; its title is the track's name.
bool tagCopy(const std::string& trackFile, const std::string& output, const std::string& artist,
             const std::string& album, std::uint64_t trackNumber, bool withCover) {
  const std::string name = trackName(utf8FromPath(pathFromUtf8(trackFile).filename()));
  if (withCover && tagTrack(trackFile, output, name, artist, album, trackNumber, true)) return true;
  return tagTrack(trackFile, output, name, artist, album, trackNumber, false);
}

// The tagged copy of a track, written where no track is looked for.
const char* const kTaggingOutputName = "tagged.part";

struct TaggingRun {
  fs::path source;  // the downloaded track, in its video's folder
  fs::path output;  // its tagged copy beside it
  bool written = false;
};

// Tags runs[i] as track i + 1 for every i, on up to four threads (this one
// among them); each run writes only its own output and `written`.
void tagAll(std::vector<TaggingRun>& runs, const std::string& artist, const std::string& album,
            bool withCover) {
  std::atomic<size_t> next{0};
  auto work = [&]() noexcept {
    for (size_t i; (i = next++) < runs.size();) {
      try {
        std::error_code error;
        fs::remove(runs[i].output, error);
        runs[i].written = tagCopy(utf8FromPath(runs[i].source), utf8FromPath(runs[i].output),
                                  artist, album, i + 1, withCover);
      } catch (...) {
        runs[i].written = false;
      }
    }
  };
  // Destroying a future of std::async waits for its thread.
  std::vector<std::future<void>> helpers;
  for (size_t k = 1; k < std::min(kTaggingThreads, runs.size()); ++k) {
    try {
      helpers.push_back(std::async(std::launch::async, work));
    } catch (const std::exception&) {
      break;  // this thread tags what is left
    }
  }
  work();
}

// Moves a tagged copy to its name at the top of the download folder, never
// over another file.
bool placeTaggedCopy(const TaggingRun& run, const std::string& tagged) {
  std::error_code error;
  bool placed = false;
  if (fs::exists(pathFromUtf8(tagged), error) || error) {
    printError("Couldn't tag %s: %s already exists; the track is kept untagged",
               utf8FromPath(run.source).c_str(), tagged.c_str());
  } else {
    fs::rename(run.output, pathFromUtf8(tagged), error);
    placed = !error;
  }
  if (!placed) fs::remove(run.output, error);
  return placed;
}

}  // namespace

void writeMetadataToTmpFolder(const std::string& artist, const std::string& album) {
  std::error_code error;
  const bool withCover = fs::is_regular_file(pathFromUtf8(kCoverFile), error);

  // Each track is tagged into its own video's folder first, up to four at
  // once; nothing there depends on the name it will get.
  std::vector<TaggingRun> runs;
  std::vector<std::string> problems;
  for (const fs::path& source : downloadedTracks(problems))
    runs.push_back({source, source.parent_path() / kTaggingOutputName});
  printErrors(problems);
  tagAll(runs, artist, album, withCover);

  // The names are given in playlist order, and every line printed, as if the
  // tracks had been tagged one after another: the names given so far in the
  // download folder compared as Windows and macOS compare them, the cover's
  // among them.
  std::vector<std::string> taken = {foldCase(kCoverFileName)};
  for (const TaggingRun& run : runs) {
    const std::string stem = trackName(utf8FromPath(run.source.filename()));
    const std::string tagged = inDownloadFolder(freeFileName(deviceSafe(stem), ".mp3", taken));
    if (run.written && placeTaggedCopy(run, tagged))
      removeEntry(run.source);
    else
      keepUntagged(run.source, taken);
  }
  // The numbered folders are empty now.
  std::vector<fs::path> entries;
  listFolder(pathFromUtf8(kDownloadFolder), entries);
  for (const fs::path& entry : entries)
    if (fs::is_directory(fs::symlink_status(entry, error))) fs::remove(entry, error);
}
