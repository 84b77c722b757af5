#include "links.h"

#include <cctype>
#include <regex>

#include "utils.h"

namespace {

// Takes `prefix` off the front of `text` when it is there.
bool consume(std::string& text, const std::string& prefix) {
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  text.erase(0, prefix.size());
  return true;
}

bool isIdCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The link without its scheme (http or https, or none) and with `hosts`' first
// match taken off its front.
std::string withoutSchemeAndHostPrefix(const std::string& link,
                                       std::initializer_list<const char*> hosts) {
  std::string rest = link;
  consume(rest, "https://") || consume(rest, "http://");
  for (const char* host : hosts)
    if (consume(rest, host)) break;
  return rest;
}

// What may follow an id: nothing, a query or a fragment, or a slash before them.
bool endsAfterId(const std::string& rest) {
  std::string tail = rest;
  consume(tail, "/");
  return tail.empty() || tail[0] == '?' || tail[0] == '#';
}

// Takes a run of id characters off the front of `rest`: exactly `length` of
// them, or at least one when `length` is 0.
bool takeId(std::string& rest, size_t length, std::string& id) {
  size_t end = 0;
  while (end < rest.size() && isIdCharacter(rest[end])) ++end;
  if (end == 0 || (length != 0 && end != length)) return false;
  id = rest.substr(0, end);
  rest.erase(0, end);
  return true;
}

bool hasScheme(const std::string& link) {
  return link.rfind("https://", 0) == 0 || link.rfind("http://", 0) == 0;
}

// The video id of a shared video link: youtu.be/<id> or youtube.com/shorts/<id>,
// with http, https or no scheme, on the bare host or www., m. or music., and
// nothing but a query or fragment after the id. False for any other link.
bool sharedVideoId(const std::string& link, std::string& id);
bool sharedVideoId(const std::string& link, std::string& id) {
  std::string rest = withoutSchemeAndHostPrefix(link, {"www.", "m.", "music."});
  if (!consume(rest, "youtu.be/") && !consume(rest, "youtube.com/shorts/")) return false;
  // Video ids are eleven characters long.
  return takeId(rest, 11, id) && endsAfterId(rest);
}

}  // namespace

std::string linkRefusal(const std::string& link) {
  if (link.size() > kMaxLinkBytes)
    return "it is longer than any link (" + std::to_string(kMaxLinkBytes) + " bytes at most)";
  for (char c : link)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "it holds a control character";
  return "";
}

std::string shownLink(const std::string& link) {
  const size_t kShownBytes = 80;
  std::string shown = printable(link.substr(0, kShownBytes + 1));
  if (shown.size() <= kShownBytes) return shown;
  size_t cut = kShownBytes;
  while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
  return shown.substr(0, cut) + "...";
}

bool isAlbumPage(const std::string& link) {
  std::string rest = withoutSchemeAndHostPrefix(link, {});
  std::string id;
  return consume(rest, "music.youtube.com/browse/MPREb_") && takeId(rest, 0, id) &&
         endsAfterId(rest);
}

bool isMusicAlbum(const std::string& link) {
  if (isAlbumPage(link)) return true;
  for (size_t at = link.find("list=OLAK5uy_"); at != std::string::npos;
       at = link.find("list=OLAK5uy_", at + 1))
    if (at > 0 && (link[at - 1] == '?' || link[at - 1] == '&')) return true;
  return false;
}

TypedLink parseLink(const std::string& typed) {
  // Searched anywhere in the link, so any host ending in the domain matches,
  // YouTube Music's among them, with or without a scheme.
  static const std::regex playlistLink("youtube.com/playlist");
  static const std::regex videoLink("youtube.com/watch");
  if (std::regex_search(typed, playlistLink)) return {LinkKind::kPlaylist, rewriteMusicHost(typed)};
  if (std::regex_search(typed, videoLink)) return {LinkKind::kVideo, rewriteMusicHost(typed)};
  // Links as the share buttons give them.
  std::string id;
  if (sharedVideoId(typed, id)) return {LinkKind::kVideo, "https://www.youtube.com/watch?v=" + id};
  // yt-dlp resolves album pages from https links only.
  if (isAlbumPage(typed))
    return {LinkKind::kPlaylist, hasScheme(typed) ? typed : "https://" + typed};
  return {};
}

std::string watchVideoId(const std::string& link) {
  const size_t query = link.find("/watch?");
  if (query == std::string::npos) return "";
  for (size_t at = query + 6; at != std::string::npos; at = link.find('&', at + 1)) {
    std::string rest = link.substr(at + 1);
    std::string id;
    if (consume(rest, "v=") && takeId(rest, 11, id) &&
        (rest.empty() || rest[0] == '&' || rest[0] == '#'))
      return id;
  }
  return "";
}

std::string watchLink(const std::string& link) {
  const std::string id = watchVideoId(link);
  return id.empty() ? link : "https://www.youtube.com/watch?v=" + id;
}

long long watchStart(const std::string& link) {
  const size_t query = link.find("/watch?");
  if (query == std::string::npos) return -1;
  for (size_t at = query + 6; at != std::string::npos; at = link.find('&', at + 1)) {
    if (link.compare(at + 1, 2, "t=") != 0) continue;
    size_t end = at + 3;
    while (end < link.size() && end < at + 12 &&
           std::isdigit(static_cast<unsigned char>(link[end])))
      ++end;
    if (end == at + 3) return -1;
    const bool closed = end == link.size() || link[end] == '&' || link[end] == '#' ||
                        (link[end] == 's' &&
                         (end + 1 == link.size() || link[end + 1] == '&' || link[end + 1] == '#'));
    return closed ? std::stoll(link.substr(at + 3, end - at - 3)) : -1;
  }
  return -1;
}

std::string trackLink(const std::string& link, long long start) {
  if (watchVideoId(link).empty() || start < 0) return watchLink(link);
  return watchLink(link) + "&t=" + std::to_string(start) + "s";
}

std::string trackKey(const std::string& link, long long start) {
  const std::string id = watchVideoId(link);
  if (id.empty()) return link;
  return start >= 0 ? id + "@" + std::to_string(start) : id;
}

std::string rewriteMusicHost(const std::string& link) {
  if (isAlbumPage(link)) return link;
  static const std::regex musicHost("music.youtube");
  return std::regex_replace(link, musicHost, "www.youtube");
}
