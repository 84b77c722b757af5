/*
 * Reads the tracks already filed in an album's folder and indexes them by video id, so that a
 * track can stand in for a new download. readEarlierAlbum builds the index, reusableTrack looks a
 * link up in it, and earlierVideoTrack turns the hit into the form tagging takes.
 */
#include "earlier_album.h"

#include <system_error>
#include <vector>

#include "downloads.h"
#include "id3.h"
#include "links.h"
#include "platform.h"
#include "utils.h"

namespace fs = std::filesystem;

EarlierAlbum readEarlierAlbum(const fs::path& destination) {
  EarlierAlbum album;
  const fs::file_type type = entryType(destination);
  if (type == fs::file_type::not_found) return album;
  std::vector<fs::path> entries;
  if (type != fs::file_type::directory || listEntries(destination, entries)) {
    album.namesItsVideos = false;
    return album;
  }
  for (const fs::path& entry : entries) {
    if (entryType(entry) != fs::file_type::regular ||
        !endsWith(utf8FromPath(entry.filename()), ".mp3"))
      continue;
    const FiledTrack track = readFiledTrack(entry);
    const std::string id = watchVideoId(track.link);
    // One such track discards the whole index, so nothing of this album is reused.
    if (!track.readable || id.empty()) {
      album.namesItsVideos = false;
      album.byVideo.clear();
      return album;
    }
    // emplace keeps the first entry when two files name the same video.
    album.byVideo.emplace(id, EarlierTrack{entry, track.title, track.whole, track.year});
  }
  return album;
}

namespace {

// A title that names a file of its own in the video's folder, as the title of
// a download does.
bool isFileTitle(const std::string& title) {
  for (char c : title)
    if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == '\\') return false;
  return true;
}

}  // namespace

const EarlierTrack* reusableTrack(const EarlierAlbum& album, const std::string& link) {
  auto found = album.byVideo.find(watchVideoId(link));
  if (found == album.byVideo.end() || !found->second.whole || !isFileTitle(found->second.title))
    return nullptr;
  return &found->second;
}

VideoTrack earlierVideoTrack(const EarlierTrack& track, const std::string& link) {
  return {link, track.file, "_" + track.title + ".mp3", track.year, false};
}
