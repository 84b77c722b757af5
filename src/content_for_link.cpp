#include "content_for_link.h"

#include "links.h"
#include "playlist.h"
#include "video.h"

std::unique_ptr<Content> contentForLink(const std::string& link, Pacer& pacer) {
  const TypedLink typed = parseLink(link);
  switch (typed.kind) {
    case LinkKind::kPlaylist:
      return std::make_unique<Playlist>(typed.link, pacer);
    case LinkKind::kVideo:
      return std::make_unique<Video>(typed.link, pacer);
    case LinkKind::kNone:
      break;
  }
  return nullptr;
}
