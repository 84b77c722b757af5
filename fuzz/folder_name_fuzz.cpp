// An artist or album name made into a folder name: whatever the name, the
// result is exactly one path component that Linux, macOS and Windows accept.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "names.h"

namespace {

// Accepts only strict UTF-8; an empty text passes.
bool validUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. So C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    unsigned long code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Smallest code each length may carry. C0 AF decodes to 0x2F, below 0x80, so this overlong
    // form is refused.
    static const unsigned long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

// Windows opens a device for these names, whatever follows the first dot.
bool isDeviceName(const std::string& name) {
  // Without a dot, find gives npos and the whole name is kept. "nul .txt" becomes "nul ", then
  // "nul", then "NUL".
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kNames)
    if (stem == device) return true;
  // A stem shorter than three characters compares unequal and leaves here, so substr(3) below
  // can't throw.
  if (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0) return false;
  const std::string number = stem.substr(3);
  // One digit from 1 to 9 or a superscript one, two or three makes a device: "COM1" does, "COM10"
  // and "COM" don't.
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Aborting is what makes the fuzzer record the input as a failure; the message names the broken
// rule.
void check(bool condition, const char* what, const std::string& folder) {
  if (condition) return;
  std::fprintf(stderr, "folder name %s: [%s]\n", what, folder.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::string folder = folderName(name, "Unknown Artist");
  // Has to come first: back() further down needs a folder that isn't empty.
  check(!folder.empty() && folder != "." && folder != "..", "is no folder", folder);
  check(folder.size() <= 255, "is longer than 255 bytes", folder);
  for (char c : folder) {
    unsigned char byte = static_cast<unsigned char>(c);
    check(byte >= 0x20 && byte != 0x7F, "holds a control character", folder);
    // strchr would also find the terminator for a NUL byte, but the control character check has
    // already aborted on one.
    check(std::strchr("<>:\"/\\|?*", c) == nullptr, "holds a forbidden character", folder);
  }
  check(folder.back() != '.' && folder.back() != ' ', "ends in a dot or blank", folder);
  check(!isDeviceName(folder), "is a device name", folder);
  // Binds only when the input was UTF-8 itself; shortening a name in the middle of a character
  // would fail here.
  check(!validUtf8(name) || validUtf8(folder), "is no longer UTF-8", folder);
  return 0;
}
