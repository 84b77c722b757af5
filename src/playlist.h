// A link to a playlist: its videos are downloaded by four yt-dlp runs at once.
#pragma once

#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "content.h"
#include "cover.h"
#include "earlier_album.h"
#include "process.h"

class Playlist : public Content {
 public:
  explicit Playlist(const std::string& link);
  bool rip(const std::string& musicFolder, Progress progress) override;
  void info(std::string& artist, std::string& album) override;
  bool download(Progress progress);
  // Downloads the first `count` of `links` by at most four yt-dlp runs at
  // once, each through its share of them (see planDownloadRuns), each video
  // into its own folder. Takes them in list order on the calling thread as
  // they settle: the line of a video that brought no track, then progress; a
  // track that arrived is tagged then, when the cover is in. `arrived` counts
  // the tracks. False when a run could not be started.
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

  std::future<ProcessResult> listing_;  // the listing, while it runs
  std::string listingProblem_;          // why it could not be started
  std::vector<std::string> coverUrls_;
  CoverFetch cover_;
  EarlierAlbum earlier_;            // what an earlier rip of the album holds
  std::vector<std::string> links_;  // the videos' links, as listed
  bool complete_ = false;           // the listing was whole, and every video brought a track or the
                                    // earlier rip loses nothing
  size_t expectedVideos_ = 0;       // what the record says the playlist holds; 0: unknown
};

// The percentage shown once `done` of `total` videos are downloaded.
int playlistProgress(size_t done, size_t total);

// The uploader of the first entry that names one; unavailable videos are null.
bool playlistUploader(const nlohmann::json& record, std::string& uploader);
