// A link to a playlist: its videos are downloaded by a few yt-dlp runs at once
// (playlist_download.h) and tagged as they arrive.
#pragma once

#include <atomic>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "content.h"
#include "cover.h"
#include "earlier_album.h"
#include "process.h"
#include "tagging.h"

class Playlist : public Content {
 public:
  explicit Playlist(const std::string& link);
  ~Playlist() override;
  bool rip(const std::string& musicFolder, Progress progress) override;
  void info(std::string& artist, std::string& album) override;
  bool download(Progress progress);
  // Downloads the first `count` of `links` (see PlaylistDownload) and takes
  // the videos in playlist order as they settle: the line of a video that
  // brought no track, then progress; a track that arrived goes to tagging.
  // `arrived` counts the tracks. False when a run could not be started.
  bool downloadConcurrently(const std::vector<std::string>& links, size_t count, Progress progress,
                            size_t& arrived);
  // The links of the playlist's videos; `complete` false when yt-dlp failed
  // while listing or gave fewer links than the record says the playlist holds.
  // Takes the listing startListing began, or lists now.
  std::vector<std::string> urlsFromPlaylist(const std::string& link, bool& complete);
  // Starts yt-dlp listing the playlist's videos into tmp/urls.txt (and their
  // lengths into tmp/durations.txt), on a thread of its own.
  void startListing(const std::string& link);

  std::string url;
  std::string artist;
  std::string album;
  nlohmann::json data;

 private:
  // True when nothing of the earlier rip is lost with the new one: its tracks
  // name their videos, and each whose video is listed has arrived (reused or
  // downloaded again).
  bool keepsEarlierTracks() const;
  // Ends the listing, for a rip that ends before it takes it.
  void endListing();

  std::future<ProcessResult> listing_;  // the listing, while it runs
  std::atomic<bool> listingStop_{false};
  std::string listingProblem_;  // why it could not be started
  std::vector<std::string> coverUrls_;
  CoverFetch cover_;
  EarlierAlbum earlier_;            // what an earlier rip of the album holds
  std::vector<std::string> links_;  // the videos' links, as listed
  std::vector<bool> arrivedAt_;     // by place: the video brought a track
  AlbumTagging tagging_;            // the tracks that arrived, in playlist order
  bool complete_ = false;           // the listing was whole, and every video brought a track or the
                                    // earlier rip loses nothing
  size_t expectedVideos_ = 0;       // what the record says the playlist holds; 0: unknown
};

// The percentage shown once `done` of `total` videos are downloaded.
int playlistProgress(size_t done, size_t total);

// The uploader of the first entry that names one; unavailable videos are null.
bool playlistUploader(const nlohmann::json& record, std::string& uploader);
