// A link to a playlist or an album: its videos listed beside the dump of its
// record, and downloaded by a few yt-dlp runs at once.
#pragma once

#include <cstddef>
#include <string>

#include "listing.h"
#include "pipeline.h"

class Playlist : public Item {
 public:
  Playlist(const std::string& link, Pacer& pacer);

 private:
  const char* kind() const override { return "playlist"; }
  bool readRecord(std::string& uploader) override;
  int recordProgress() const override { return 30; }
  Listing listVideos() override;
  void nameAlbumArtist(const Listing& listing, Album& album) const override;
  void settled(const SettledVideo& video, const std::string& link, size_t total,
               const Progress& progress) override;
  bool downloadsEnded(bool allTried, size_t arrived) override;
  void downloadFailed() override;

  PlaylistListing listing_;
  size_t expectedVideos_ = 0;  // what the record says the playlist holds; 0: unknown
  size_t notAsked_ = 0;        // the videos a bot check left unasked
};

// The percentage shown once `done` of `total` videos are downloaded.
int playlistProgress(size_t done, size_t total);
