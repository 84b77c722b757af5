// A playlist's listing file to its links, checked against reading the same
// text line by line with std::getline.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> expected;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    expected.push_back(line);
  }
  if (linesFromText(text) != expected) std::abort();
  return 0;
}
