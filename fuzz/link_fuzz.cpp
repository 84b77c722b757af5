// A typed link: the host rewrite and the kind of link, checked against a plain
// scan that reads the patterns as the regular expressions do (a dot is any
// character but a line end).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "content.h"
#include "playlist.h"
#include "video.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string link(reinterpret_cast<const char*>(data), size);
  if (rewriteMusicHost(link) != rewritten(link)) std::abort();

  std::unique_ptr<Content> item = contentForLink(link);
  const bool playlist = contains(link, "youtube.com/playlist");
  const bool video = !playlist && contains(link, "youtube.com/watch");
  if (static_cast<bool>(item) != (playlist || video)) std::abort();
  if (item && (dynamic_cast<Playlist*>(item.get()) != nullptr) != playlist) std::abort();
  return 0;
}
