#include "playlist.h"

#include <vector>

#include "info_record.h"
#include "links.h"
#include "utils.h"

int playlistProgress(size_t done, size_t total) {
  return static_cast<int>(30 + (50 * static_cast<unsigned long long>(done)) / total);
}

Playlist::Playlist(const std::string& link) : Item(link) {}

bool Playlist::readRecord(std::string& uploader) {
  // The listing needs nothing of the record: it runs beside the dump.
  listing_.start(url);
  // The rip reads the playlist's own members and its first entry; resolving
  // every video first is most of a long playlist's dump, and each download
  // resolves its video again. Should the first be unavailable, the whole
  // record is dumped as before, so that the artist comes from the first
  // video that names one.
  bool started = false;
  data = writeAndReturnDataJson(url, {"--yes-playlist", "--playlist-items", "1"}, started, false);
  const bool resolvedAll = started && !firstEntryNamesUploader(data);
  if (resolvedAll)
    data = writeAndReturnDataJson(url, {"--yes-playlist", "--playlist-items", "1:"}, started);
  expectedVideos_ = expectedVideos(data, resolvedAll);
  return started && playlistUploader(data, uploader);
}

Listing Playlist::listVideos() {
  std::vector<std::string> problems;
  Listing listing = listing_.take(url, expectedVideos_, problems);
  printErrors(problems);
  return listing;
}

void Playlist::nameAlbumArtist(const Listing& listing, Album& album) const {
  // A YouTube Music album is its artist's, whoever else a track features.
  if (isMusicAlbum(url)) return;
  for (const ListedVideo& video : listing.videos) {
    if (video.uploader.empty() || artistOfUploader(video.uploader) == album.artist) continue;
    album.albumArtist = "Various Artists";
    album.compilation = true;
    return;
  }
}

void Playlist::settled(const std::string& link, bool arrived, size_t place, size_t total,
                       const Progress& progress) {
  if (!arrived) printError("No track arrived for %s", link.c_str());
  progress(playlistProgress(place + 1, total));
}

bool Playlist::downloadsEnded(bool allTried, size_t arrived) {
  if (!allTried) printError("Failed to download video from playlist concurrently");
  // Some videos of a playlist may be unavailable; only a playlist of which
  // nothing arrived has failed.
  if (!allTried || arrived == 0) {
    printError("Failed to download playlist currently");
    return false;
  }
  return true;
}

void Playlist::downloadFailed() { printError("Failed to download playlsit"); }
