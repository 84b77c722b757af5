// The file name a track's title is given: one name, never empty, with no
// control byte and no path separator, whatever the title holds; a title with
// nothing to replace is its own name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "names.h"

namespace {

bool isReplaced(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F || (c != '\0' && std::strchr("\"*:<>?|/\\", c));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string title(reinterpret_cast<const char*>(data), size);
  const std::string name = fileNameForTitle(title);
  bool replaced = false;
  for (char c : title) replaced = replaced || isReplaced(c);
  for (char c : name)
    if (isReplaced(c)) std::abort();
  if (name.empty() || (!title.empty() && !replaced && name != title)) std::abort();
  return 0;
}
