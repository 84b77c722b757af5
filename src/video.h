// A link to one video: an album of one track, downloaded by a run of one; or,
// when its chapters make one (chapters.h), the album of its chapters, its
// audio downloaded once and cut into their tracks.
#pragma once

#include <optional>
#include <string>

#include "chapters.h"
#include "pipeline.h"

class Video : public Item {
 public:
  Video(const std::string& link, Pacer& pacer);

 private:
  const char* kind() const override { return "video"; }
  bool readRecord(std::string& uploader) override;
  void nameAlbum(std::string& artist, std::string& album) override;
  int recordProgress() const override { return 50; }
  Listing listVideos() override;
  void nameAlbumArtist(const Listing& listing, Album& album) const override;
  std::unique_ptr<ItemDownloads> downloadsFor(const std::vector<ListedVideo>& videos,
                                              const std::vector<size_t>& places) override;
  bool keptDownloadsAreTracks() const override { return chapters_.tracks.empty(); }
  void settled(const SettledVideo& video, const std::string& link, size_t total,
               const Progress& progress) override;
  bool downloadsEnded(bool allTried, size_t arrived) override;

  std::optional<AlbumNames> names_;  // what the video's title names, "Artist - Album"
  ChapterAlbum chapters_;            // the album its chapters make; no tracks when none
  std::string year_;                 // its tracks' year
};
