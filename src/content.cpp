#include "content.h"

#include <regex>

#include "playlist.h"
#include "video.h"

std::unique_ptr<Content> contentForLink(const std::string& link) {
  // Searched anywhere in the link, so any host ending in the domain matches,
  // YouTube Music's among them, with or without a scheme.
  static const std::regex playlistLink("youtube.com/playlist");
  static const std::regex videoLink("youtube.com/watch");
  if (std::regex_search(link, playlistLink)) return std::make_unique<Playlist>(link);
  if (std::regex_search(link, videoLink)) return std::make_unique<Video>(link);
  return nullptr;
}
