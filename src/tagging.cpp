#include "tagging.h"

#include <filesystem>
#include <system_error>

#include "cover.h"
#include "downloads.h"
#include "names.h"
#include "platform.h"
#include "tools.h"
#include "utils.h"
#include "workspace.h"

namespace fs = std::filesystem;

namespace {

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
  args.insert(args.end(),
              {"-metadata", "title=" + title, "-metadata", "artist=" + artist, "-metadata",
               "album=" + album, "-metadata", "track=" + std::to_string(trackNumber), output});
  int status = runTool(ffmpegPath(), args);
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

}  // namespace

void writeMetadataToTmpFolder(const std::string& artist, const std::string& album,
                              const std::vector<std::string>& coverUrls) {
  fetchCover(coverUrls);

  // The names given so far in the download folder, compared as Windows and
  // macOS compare them; the cover's among them.
  std::vector<std::string> taken = {foldCase(kCoverFileName)};
  std::uint64_t trackNumber = 1;
  for (const fs::path& source : downloadedTracks()) {
    const std::string stem = trackName(utf8FromPath(source.filename()));
    const std::string tagged = inDownloadFolder(freeFileName(deviceSafe(stem), ".mp3", taken));
    if (metadata(utf8FromPath(source), tagged, artist, album, trackNumber))
      removeEntry(source);
    else
      keepUntagged(source, taken);
    ++trackNumber;
  }
  // The numbered folders are empty now.
  std::vector<fs::path> entries;
  listFolder(pathFromUtf8(kDownloadFolder), entries);
  std::error_code error;
  for (const fs::path& entry : entries)
    if (fs::is_directory(fs::symlink_status(entry, error))) fs::remove(entry, error);
}

bool metadata(const std::string& trackFile, const std::string& taggedFile,
              const std::string& artist, const std::string& album, std::uint64_t trackNumber) {
  const std::string name = trackName(utf8FromPath(pathFromUtf8(trackFile).filename()));
  std::error_code error;
  // Never write over another file.
  if (fs::exists(pathFromUtf8(taggedFile), error) || error) {
    printError("Couldn't tag %s: %s already exists; the track is kept untagged", trackFile.c_str(),
               taggedFile.c_str());
    return false;
  }
  bool hasCover = fs::is_regular_file(pathFromUtf8(kCoverFile), error);
  if (hasCover && tagTrack(trackFile, taggedFile, name, artist, album, trackNumber, true))
    return true;
  return tagTrack(trackFile, taggedFile, name, artist, album, trackNumber, false);
}
