// Names given to the tracks of one album: titles (split at NUL bytes) made
// into file names that no two share, letter case ignored, each at most 255
// bytes and made of the title's own first bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::unordered_set<std::string> taken;
  std::vector<std::string> folded;
  size_t from = 0;
  while (from <= input.size()) {
    size_t end = input.find('\0', from);
    if (end == std::string::npos) end = input.size();
    const std::string stem = input.substr(from, end - from);
    from = end + 1;
    const std::string name = freeFileName(stem, ".mp3", taken);
    if (name.size() > 255 || name.size() < 4 || name.compare(name.size() - 4, 4, ".mp3") != 0)
      std::abort();
    // The title's first bytes, then perhaps " (n)".
    const std::string kept = name.substr(0, name.size() - 4);
    size_t same = 0;
    while (same < kept.size() && same < stem.size() && kept[same] == stem[same]) ++same;
    if (same < kept.size() && kept.compare(same, 2, " (") != 0) std::abort();
    // Folding is stable, and no two names fold alike.
    const std::string key = foldCase(name);
    if (foldCase(key) != key) std::abort();
    for (const std::string& other : folded)
      if (other == key) std::abort();
    folded.push_back(key);
  }
  return 0;
}
