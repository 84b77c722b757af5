// Tagging: each track's own title, artist, year and ReplayGain, the album's
// artist, name, cover and ReplayGain, the track number and the video's link
// written into a copy of each track (id3.h), which then gets the track's name
// at the top of the download folder, in the item's order.
#pragma once

#include <cstddef>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "id3.h"
#include "track.h"
#include "workers.h"

// What the tracks of one album are tagged with besides their own fields,
// numbers and links.
struct AlbumTags {
  std::string artist;       // the album's artist: a track's own when it names none
  std::string albumArtist;  // what every track names as its album artist
  bool compilation = false;
  std::string album;
  std::string cover;  // the picture's bytes; empty when there is none
};

// One album's tracks, tagged in playlist order and numbered from 1. Each
// tagged copy is written in tmp/tagging and flushed as its track arrives,
// beside the rip on the rip's pool (a track added before the album's tags
// are known, the cover still coming, waits for them). The tagging step then
// places them at the top of the download folder, each under its title's file
// name (fileNameForTitle; a name that no other there has, letter case
// ignored: " (2)", " (3)" are added); a track that could not be tagged is
// placed there as it came (moved when its file is the workspace's, which
// takes no room on a full disk). A download whose tagged copy is written
// becomes a second name of that copy (where the file system has hard links),
// so that it takes no room of its own while it is kept.
class AlbumTagging {
 public:
  // An album whose copies are written on `pool`, which outlives it.
  explicit AlbumTagging(WorkerPool& pool) : pool_(pool) {}
  // The album's next track: tagged now when the tags are known, else once they are.
  void add(const VideoTrack& track);
  // Gives the album's tags; the tracks that waited for them are tagged now.
  void start(const AlbumTags& tags);
  bool started() const { return started_; }
  // Places every track tagged so far, in playlist order. The lines of what
  // went wrong come back for the rip to print.
  std::vector<std::string> place();
  // The files placed in the download folder, in playlist order, and the
  // links of their videos.
  const std::vector<std::filesystem::path>& files() const { return files_; }
  const std::vector<std::string>& placedLinks() const { return placedLinks_; }
  // True when a track could be placed neither tagged nor as it came.
  bool lostTrack() const { return lostTrack_; }

 private:
  // What writing a tagged copy came to.
  struct Written {
    bool whole = false;  // the copy is written and on the disk
    AlbumGainRoom room;  // where it keeps the album's gain
  };
  // A track tagged, waiting for its place.
  struct Tagged {
    VideoTrack track;
    size_t number;
    std::filesystem::path copy;    // empty when it could not be tagged
    std::string name;              // its name in the download folder, when tagged
    AlbumGainRoom room;            // where the copy keeps the album's gain
    std::future<Written> writing;  // until the copy is written
  };

  void tag(const VideoTrack& track);
  void finishWriting(Tagged& tagged);
  void keepUntagged(const Tagged& tagged, std::vector<std::string>& lines);

  WorkerPool& pool_;
  bool started_ = false;
  bool lostTrack_ = false;
  // Shared with the copies being written, which read the cover from it.
  std::shared_ptr<const AlbumTags> tags_;
  size_t number_ = 0;  // the number of the last track tagged
  std::vector<VideoTrack> waiting_;
  std::vector<Tagged> tagged_;
  std::vector<std::filesystem::path> files_;
  std::vector<std::string> placedLinks_;
  std::unordered_set<std::string> takenNames_;  // the names given, folded
};

// The tagging step of a rip: gives the album its tags when it has none yet,
// prints what went wrong, and returns the tracks placed in the download
// folder, in playlist order.
std::vector<std::filesystem::path> writeMetadataToTmpFolder(AlbumTagging& tagging,
                                                            const AlbumTags& tags);
