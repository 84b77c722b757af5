// A link to a playlist: its videos are downloaded four at a time.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "content.h"

class Playlist : public Content {
 public:
  explicit Playlist(const std::string& link);
  bool rip(const std::string& musicFolder, Progress progress) override;
  void info(std::string& artist, std::string& album) override;
  bool download(Progress progress);
  // Runs task(i, links[i]) for every link on worker threads, four at a time
  // in strict batches, and takes the results in list order on the calling
  // thread: after each true one, whenDone(i) (when given), then progress.
  bool forEachConcurrent(const std::vector<std::string>& links, Progress progress,
                         std::function<bool(size_t, const std::string&)> task,
                         std::function<void(size_t)> whenDone = nullptr);
  // The links of the playlist's videos; `complete` false when yt-dlp failed
  // while listing or gave fewer links than the record says the playlist holds.
  std::vector<std::string> urlsFromPlaylist(const std::string& link, bool& complete);

  std::string url;
  std::string artist;
  std::string album;
  nlohmann::json data;

 private:
  std::vector<std::string> coverUrls_;
  bool complete_ = false;      // the listing was whole and every video in it brought a track
  size_t expectedVideos_ = 0;  // what the record says the playlist holds; 0: unknown
};

// The percentage shown once `done` of `total` videos are downloaded.
int playlistProgress(size_t done, size_t total);

// The uploader of the first entry that names one; unavailable videos are null.
bool playlistUploader(const nlohmann::json& record, std::string& uploader);
