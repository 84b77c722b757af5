// The title a downloaded file's name stands for, which becomes the tagged
// file's name in the download folder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  const std::string name = trackName(file);
  // Only a leading "_" and a final ".mp3" are taken away.
  const size_t at = file.find(name);
  if (at == std::string::npos || at > 1 || file.size() - name.size() > 5) std::abort();
  return 0;
}
