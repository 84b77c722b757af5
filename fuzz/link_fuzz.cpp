// A typed link: the host rewrite and the kind of link, checked against a plain
// scan that reads the patterns as the regular expressions do (a dot is any
// character but a line end). A link neither pattern matches is a video only
// when it is a shared one, handed on as the watch link of the id it names, and
// a playlist only when it is an album page, handed on as typed (https:// put
// in front when it was typed without a scheme).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "links.h"

namespace {

bool matchesAt(const std::string& text, size_t at, const std::string& pattern) {
  if (text.size() - at < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = text[at + i];
    if (pattern[i] == '.' ? (c == '\n' || c == '\r') : c != pattern[i]) return false;
  }
  return true;
}

bool contains(const std::string& text, const std::string& pattern) {
  for (size_t at = 0; at < text.size(); ++at)
    if (matchesAt(text, at, pattern)) return true;
  return false;
}

std::string rewritten(const std::string& link) {
  std::string result;
  for (size_t at = 0; at < link.size();) {
    if (matchesAt(link, at, "music.youtube")) {
      result += "www.youtube";
      at += 13;
    } else {
      result += link[at++];
    }
  }
  return result;
}

bool isIdCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// `url` is the watch link of an eleven-character id that `link` names right
// after "youtu.be/" or "youtube.com/shorts/", followed by nothing, "/", "?" or "#".
bool isWatchLinkOfSharedId(const std::string& link, const std::string& url) {
  const std::string watch = "https://www.youtube.com/watch?v=";
  if (url.size() != watch.size() + 11 || url.compare(0, watch.size(), watch) != 0) return false;
  const std::string id = url.substr(watch.size());
  for (char c : id)
    if (!isIdCharacter(c)) return false;
  for (const std::string before : {"youtu.be/", "youtube.com/shorts/"}) {
    const size_t at = link.find(before + id);
    if (at == std::string::npos) continue;
    const size_t end = at + before.size() + 11;
    if (end == link.size() || std::string("/?#").find(link[end]) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string link(reinterpret_cast<const char*>(data), size);
  // An album page keeps the music host: only there does yt-dlp resolve it.
  const std::string expected =
      link.find("music.youtube.com/browse/MPREb_") != std::string::npos && isAlbumPage(link)
          ? link
          : rewritten(link);
  if (rewriteMusicHost(link) != expected) std::abort();

  const TypedLink typed = parseLink(link);
  if ((typed.kind == LinkKind::kNone) != typed.link.empty()) std::abort();
  const bool playlist = contains(link, "youtube.com/playlist");
  const bool video = !playlist && contains(link, "youtube.com/watch");
  if (playlist || video) {
    if (typed.kind != (playlist ? LinkKind::kPlaylist : LinkKind::kVideo) || typed.link != expected)
      std::abort();
  } else if (typed.kind == LinkKind::kVideo) {
    if (!isWatchLinkOfSharedId(link, typed.link)) std::abort();
  } else if (typed.kind == LinkKind::kPlaylist) {
    const bool schemed = link.rfind("https://", 0) == 0 || link.rfind("http://", 0) == 0;
    if (typed.link != (schemed ? link : "https://" + link) ||
        link.find("music.youtube.com/browse/MPREb_") == std::string::npos)
      std::abort();
  }
  // The link handed on is one the kinds keep as it is.
  if (rewriteMusicHost(typed.link) != typed.link) std::abort();
  // The share button's own form is always taken.
  if (link.size() == 28 && link.compare(0, 17, "https://youtu.be/") == 0) {
    bool idOnly = true;
    for (size_t i = 17; i < link.size(); ++i) idOnly = idOnly && isIdCharacter(link[i]);
    if (idOnly && typed.kind != LinkKind::kVideo) std::abort();
  }
  return 0;
}
