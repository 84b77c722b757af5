#include "tagging.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "downloads.h"
#include "id3.h"
#include "links.h"
#include "names.h"
#include "platform.h"
#include "utils.h"
#include "workspace.h"

namespace fs = std::filesystem;

namespace {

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

// The tagged copy of track `number`, beside its source, where no track is
// looked for. The number is in its name, so that a copy tagged ahead is used
// only for the number it was tagged with.
fs::path taggedCopy(const fs::path& source, size_t number) {
  return source.parent_path() / pathFromUtf8("tagged-" + std::to_string(number) + ".part");
}

// The link of the video whose folder holds `source`.
std::string videoLinkOf(const fs::path& source, const AlbumTags& album) {
  const std::string folder = utf8FromPath(source.parent_path().filename());
  const unsigned long video = std::strtoul(folder.c_str(), nullptr, 10);
  return video >= 1 && video <= album.videoLinks.size() ? watchLink(album.videoLinks[video - 1])
                                                        : std::string();
}

// Writes the tagged copy of `source` as track `number`, whole and on the disk,
// or nothing.
bool tagCopy(const fs::path& source, size_t number, const AlbumTags& album) {
  const fs::path output = taggedCopy(source, number);
  TrackTags tags;
  tags.title = trackName(utf8FromPath(source.filename()));
  tags.artist = album.artist;
  tags.album = album.album;
  tags.number = number;
  tags.picture = album.cover;
  tags.link = videoLinkOf(source, album);
  std::error_code error;
  fs::copy_file(source, output, fs::copy_options::overwrite_existing, error);
  if (!error && writeId3Tags(output, tags) && flushToDisk(output)) return true;
  fs::remove(output, error);
  return false;
}

// Moves a tagged copy to its name at the top of the download folder, never
// over another file.
bool placeTaggedCopy(const fs::path& source, const fs::path& copy, const std::string& tagged) {
  std::error_code error;
  bool placed = false;
  if (fs::exists(pathFromUtf8(tagged), error) || error) {
    printError("Couldn't tag %s: %s already exists; the track is kept untagged",
               utf8FromPath(source).c_str(), tagged.c_str());
  } else {
    fs::rename(copy, pathFromUtf8(tagged), error);
    placed = !error;
  }
  if (!placed) fs::remove(copy, error);
  return placed;
}

}  // namespace

AlbumTags albumTags(const std::string& artist, const std::string& album,
                    const std::vector<std::string>& videoLinks) {
  AlbumTags tags{artist, album, "", videoLinks};
  std::error_code error;
  if (fs::is_regular_file(pathFromUtf8(kCoverFile), error)) readWholeFile(kCoverFile, tags.cover);
  return tags;
}

bool tagDownloadedTrack(size_t video, size_t number, const AlbumTags& tags) {
  std::vector<std::string> problems;
  const fs::path track = downloadedTrack(video, problems);
  return !track.empty() && tagCopy(track, number, tags);
}

void writeMetadataToTmpFolder(const std::string& artist, const std::string& album,
                              const std::vector<std::string>& videoLinks) {
  const AlbumTags tags = albumTags(artist, album, videoLinks);
  std::vector<std::string> problems;
  const std::vector<fs::path> sources = downloadedTracks(problems);
  printErrors(problems);

  // The names are given in playlist order, and every line printed, as if the
  // tracks had been tagged one after another: the names given so far in the
  // download folder compared as Windows and macOS compare them, the cover's
  // among them.
  std::vector<std::string> taken = {foldCase(kCoverFileName)};
  for (size_t i = 0; i < sources.size(); ++i) {
    const fs::path& source = sources[i];
    const fs::path copy = taggedCopy(source, i + 1);
    std::error_code error;
    const bool tagged = fs::is_regular_file(copy, error) || tagCopy(source, i + 1, tags);
    const std::string stem = trackName(utf8FromPath(source.filename()));
    const std::string name = inDownloadFolder(freeFileName(deviceSafe(stem), ".mp3", taken));
    if (tagged && placeTaggedCopy(source, copy, name))
      removeEntry(source);
    else
      keepUntagged(source, taken);
  }
  // The numbered folders are left with no track: whatever else is there goes.
  std::vector<fs::path> entries;
  listFolder(pathFromUtf8(kDownloadFolder), entries);
  for (const fs::path& entry : entries)
    if (entryType(entry) == fs::file_type::directory) removeEntry(entry);
}
