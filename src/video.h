// A link to one video.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "content.h"
#include "cover.h"
#include "earlier_album.h"
#include "tagging.h"

class Video : public Content {
 public:
  explicit Video(const std::string& link);
  bool rip(const std::string& musicFolder, Progress progress) override;
  void info(std::string& artist, std::string& album) override;
  bool download();

  std::string url;
  std::string artist;
  std::string album;
  nlohmann::json data;

 private:
  std::vector<std::string> coverUrls_;
  CoverFetch cover_;
  EarlierAlbum earlier_;  // what an earlier rip of the album holds
  AlbumTagging tagging_;  // the video's track, once it is in
};
