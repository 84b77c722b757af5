// The rip of a typed link, one road for a video and a playlist: the info
// record, the album's names and place, the listing of its videos, their
// downloads (a few yt-dlp runs; a video's is a run of one) at the pace of the
// program's pacer, the cover beside them, the tags and the filing. A kind of
// item (Video, Playlist) says only what differs: how its record is dumped and
// which of its fields name the artist, how its videos are listed, its
// percentages and its lines.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "arrivals.h"
#include "content.h"
#include "pacing.h"
#include "track.h"
#include "video_downloads.h"

// The album a rip files, worked out once from the record.
struct Album {
  std::string artist;
  std::string name;
  std::filesystem::path destination;  // its folder in the library
  std::string albumArtist;            // what its tracks name as album artist
  bool compilation = false;           // of several artists (TCMP)
};

class Item : public Content {
 public:
  bool rip(const std::string& musicFolder, Progress progress) final;
  void info(std::string& artist, std::string& album) final;
  bool failedForGood() const final { return failedForGood_; }

  std::string url;      // the link yt-dlp is given
  std::string artist;   // the album's artist, once the record named it
  std::string album;    // the album's name, likewise
  nlohmann::json data;  // the info record

 protected:
  // The item of `link`, ripped at the pace `pacer` keeps (it outlives the item).
  Item(const std::string& link, Pacer& pacer);

  // "video" or "playlist", as the lines name the kind.
  virtual const char* kind() const = 0;
  // Dumps the info record into `data` (for a playlist, the record of the
  // playlist and its first video) and gives the uploader whose name the
  // album's artist is. False, with its lines, when there is none.
  virtual bool readRecord(std::string& uploader) = 0;
  // The album's names as the record gave them (`artist`, `album`): a kind
  // may name them otherwise (a video of chapters, from its title).
  virtual void nameAlbum(std::string& artist, std::string& album);
  // The percentage once the album's names are known.
  virtual int recordProgress() const = 0;
  // The videos to download, with the lines of what went wrong.
  virtual Listing listVideos() = 0;
  // Who the tracks name as album artist: the album's artist (the default).
  virtual void nameAlbumArtist(const Listing& listing, Album& album) const;
  // The downloads of the listed `videos` at `places`: each one's own, its
  // MP3 (the default).
  virtual std::unique_ptr<ItemDownloads> downloadsFor(const std::vector<ListedVideo>& videos,
                                                      const std::vector<size_t>& places);
  // Whether a listed video's download kept from a stopped rip is its track
  // (the default), or is taken by downloadsFor.
  virtual bool keptDownloadsAreTracks() const { return true; }
  // The video at `place` (from 0) of the listing's `total` has settled: it
  // brought a track, or none (`why`, when that is known). The kind's line and
  // progress.
  virtual void settled(const SettledVideo& video, const std::string& link, size_t total,
                       const Progress& progress) = 0;
  // The downloads have ended, with `arrived` tracks; `allTried` false when a
  // run could not be started or a video could not be tried at all. False,
  // with the kind's lines, when the rip fails there.
  virtual bool downloadsEnded(bool allTried, size_t arrived) = 0;
  // The download step failed: the kind's last line, if it has one.
  virtual void downloadFailed() {}

  Pacer& pacer_;
  bool failedForGood_ = false;  // set by readRecord
};

// The album from an info record's title, and the artist from `uploader`,
// cleaned of the " - Topic" and "Album - " decorations. False with an "ERROR: "
// line when the record has no text title.
bool namesFromRecord(const nlohmann::json& record, const std::string& uploader, std::string& artist,
                     std::string& album);
