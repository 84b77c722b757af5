// Tagging: title, artist, album, track number, the cover and the video's link
// written into a copy of each track (id3.h), which then gets the track's name
// at the top of the download folder, in playlist order.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "downloads.h"

// What the tracks of one album are tagged with besides their own titles,
// numbers and links.
struct AlbumTags {
  std::string artist;
  std::string album;
  std::string cover;  // the picture's bytes; empty when there is none
};

// One album's tracks, tagged in playlist order and numbered from 1. Each
// tagged copy is written in tmp/tagging, flushed, and then placed at the top
// of the download folder under its track's name (a name that no other there
// has, letter case ignored: " (2)", " (3)" are added); a track that cannot be
// tagged is placed there as it came (moved when its file is the workspace's,
// which takes no room on a full disk). Tracks added before the album's tags
// are known (the cover still coming) wait for them.
class AlbumTagging {
 public:
  // The album's next track: tagged now when the tags are known, else once they are.
  void add(const VideoTrack& track);
  // Gives the album's tags; the tracks that waited for them are tagged now.
  void start(const AlbumTags& tags);
  bool started() const { return started_; }
  // The files placed in the download folder so far, in playlist order.
  const std::vector<std::filesystem::path>& files() const { return files_; }
  // The lines of what went wrong since the last call, for the rip to print.
  std::vector<std::string> takeLines();
  // True when a track could be placed neither tagged nor as it came.
  bool lostTrack() const { return lostTrack_; }
  // Removes the files placed so far, for a rip that failed before its tagging step.
  void discard();

 private:
  void tag(const VideoTrack& track);
  void keepUntagged(const VideoTrack& track, const std::filesystem::path& source);

  bool started_ = false;
  bool lostTrack_ = false;
  AlbumTags tags_;
  size_t number_ = 0;  // the number of the last track tagged
  std::vector<VideoTrack> waiting_;
  std::vector<std::filesystem::path> files_;
  std::vector<std::string> lines_;
  std::unordered_set<std::string> takenNames_;  // the names given, folded; the cover's among them
};

// The tagging step of a rip: gives the album its tags when it has none yet,
// prints what went wrong, and returns the tracks placed in the download
// folder, in playlist order.
std::vector<std::filesystem::path> writeMetadataToTmpFolder(AlbumTagging& tagging,
                                                            const AlbumTags& tags);
