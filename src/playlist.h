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
  bool forEachConcurrent(const std::vector<std::string>& links, Progress progress,
                         std::function<bool(const std::string&)> task);
  std::vector<std::string> urlsFromPlaylist(const std::string& link);

  std::string url;
  std::string artist;
  std::string album;
  nlohmann::json data;

 private:
  std::string coverUrl_;
};

// The percentage shown once `done` of `total` videos are downloaded.
int playlistProgress(size_t done, size_t total);

// The uploader of the first entry that names one; unavailable videos are null.
bool playlistUploader(const nlohmann::json& record, std::string& uploader);
