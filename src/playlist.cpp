#include "playlist.h"

#include <vector>

#include "info_record.h"
#include "links.h"
#include "record_dump.h"
#include "utils.h"

int playlistProgress(size_t done, size_t total) {
  return static_cast<int>(30 + (50 * static_cast<unsigned long long>(done)) / total);
}

Playlist::Playlist(const std::string& link, Pacer& pacer) : Item(link, pacer) {}

bool Playlist::readRecord(std::string& uploader) {
  // The listing needs nothing of the record: it runs beside the dump.
  listing_.start(url);
  // The rip reads the playlist's own members and its first entry; resolving
  // every video first is most of a long playlist's dump, and each download
  // resolves its video again. Should the first be unavailable, the whole
  // record is dumped as before, so that the artist comes from the first
  // video that names one.
  DumpOutcome dumped;
  data = writeAndReturnDataJson(url, {"--yes-playlist", "--playlist-items", "1"}, pacer_, dumped,
                                false);
  const bool resolvedAll = dumped.asked && !dumped.gone && !firstEntryNamesUploader(data);
  if (resolvedAll)
    data =
        writeAndReturnDataJson(url, {"--yes-playlist", "--playlist-items", "1:"}, pacer_, dumped);
  expectedVideos_ = expectedVideos(data, resolvedAll);
  failedForGood_ = dumped.gone;
  if (!dumped.asked) return false;
  const Result<std::string> named = playlistUploader(data);
  if (!named) printError("%s", named.problem().c_str());
  uploader = named.valueOr("");
  return named.ok();
}

Listing Playlist::listVideos() { return listing_.take(url, expectedVideos_, pacer_); }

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

void Playlist::settled(const SettledVideo& video, const std::string& link, size_t total,
                       const Progress& progress) {
  // Those a bot check left unasked are said once, when the downloads end.
  if (video.notAsked) {
    ++notAsked_;
  } else if (!video.arrived) {
    const std::string why = video.why.empty() ? "" : ": " + video.why;
    printError("No track arrived for %s%s", link.c_str(), why.c_str());
  }
  progress(playlistProgress(video.place + 1, total));
}

bool Playlist::downloadsEnded(bool allTried, size_t arrived) {
  if (notAsked_ > 0)
    printError("%zu of the videos of %s %s not asked for: YouTube asks to sign in", notAsked_,
               url.c_str(), notAsked_ == 1 ? "was" : "were");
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
