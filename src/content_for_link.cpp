/*
 * Turns a typed link into the object that rips it, passing on the link parseLink returns instead
 * of the typed text.
 */
#include "content_for_link.h"

#include "links.h"
#include "playlist.h"
#include "video.h"

std::unique_ptr<Content> contentForLink(const std::string& link) {
  const TypedLink typed = parseLink(link);
  switch (typed.kind) {
    case LinkKind::kPlaylist:
      return std::make_unique<Playlist>(typed.link);
    case LinkKind::kVideo:
      return std::make_unique<Video>(typed.link);
    case LinkKind::kNone:
      break;
  }
  return nullptr;
}
