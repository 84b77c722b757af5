#include "names.h"

#include <algorithm>
#include <cstring>

#include "utils.h"

namespace {

// Windows opens a device for these names whatever follows the first dot, so
// "nul.txt" is NUL too.
bool isWindowsDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$")
    return true;
  if (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0) return false;
  // The digits 1 to 9 and the superscripts 1, 2 and 3 (in UTF-8).
  const std::string number = stem.substr(3);
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Cuts the text to at most `maxBytes` without splitting a UTF-8 character.
void cutToBytes(std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return;
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.erase(cut);
}

// Cuts the name to at most `maxBytes`, then drops the trailing dots and
// blanks that Windows would drop.
void cutName(std::string& name, size_t maxBytes) {
  cutToBytes(name, maxBytes);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
}

}  // namespace

std::string fileNameForTitle(const std::string& title) {
  if (title.empty()) return "NA";
  // A timestamp's colons first: "12:30" is "12_30", not "12：30".
  std::string text = title;
  auto digit = [&text](size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
  };
  for (size_t i = 0; i < text.size();) {
    if (!digit(i)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (digit(end)) ++end;
    while (end < text.size() && text[end] == ':' && digit(end + 1)) {
      text[end++] = '_';
      while (digit(end)) ++end;
    }
    i = end;
  }
  // A line end is a blank that stands for something taken out: a run of
  // them counts as one, and one at either end goes with the blanks, "_" and
  // "-" beside it. kBlank marks it until then.
  const std::string kBlank = std::string(1, '\0');
  std::string name;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      if (!endsWith(name, kBlank)) name += kBlank;
    } else if (c == '/') {
      name += "\xE2\xA7\xB8";  // U+29F8
    } else if (c == '\\') {
      name += "\xE2\xA7\xB9";  // U+29F9
    } else if (std::strchr("\"*:<>?|", c) && c != '\0') {
      // The full-width form, U+FF01 onwards for ASCII 0x21 onwards.
      const unsigned code = 0xFEE0 + byte;
      name += static_cast<char>(0xE0 | (code >> 12));
      name += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      name += static_cast<char>(0x80 | (code & 0x3F));
    } else if (byte >= 0x20 && byte != 0x7F) {
      name += c;
    }
  }
  auto strippable = [](char c) { return c == '\0' || c == ' ' || c == '_' || c == '-'; };
  if (!name.empty() && name.front() == '\0') {
    size_t from = 0;
    while (from < name.size() && strippable(name[from])) ++from;
    name.erase(0, from);
  }
  if (!name.empty() && name.back() == '\0') {
    size_t to = name.size();
    while (to > 0 && strippable(name[to - 1])) --to;
    name.erase(to);
  }
  for (char& c : name)
    if (c == '\0') c = ' ';
  return name.empty() ? "_" : name;
}

std::string folderName(const std::string& name, const std::string& fallback) {
  const size_t kMaxBytes = 255;
  std::string folder;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    bool forbidden = byte < 0x20 || byte == 0x7F || std::strchr("<>:\"/\\|?*", c) != nullptr;
    folder += forbidden ? '_' : c;
  }
  cutName(folder, kMaxBytes);
  if (folder.empty() || folder == "." || folder == "..") return fallback;
  if (isWindowsDeviceName(folder)) {
    // Right after the device name, so that no extension brings it back.
    folder.insert(std::min(folder.find('.'), folder.size()), "_");
    cutName(folder, kMaxBytes);
  }
  // The names of the folders an album is filed through are the program's
  // own: an album named like one would be taken for another's.
  if (foldCase(folder).rfind(".pellorin-", 0) == 0) {
    folder.insert(0, "_");
    cutName(folder, kMaxBytes);
  }
  return folder;
}

std::string deviceSafe(std::string name) {
  if (isWindowsDeviceName(name)) name.insert(std::min(name.find('.'), name.size()), "_");
  return name;
}

std::string foldCase(const std::string& text) {
  std::string folded;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 0;
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) length = 0;
    if (length == 0 || i + length > text.size()) {
      folded += text[i++];  // four-byte and broken sequences stay as they are
      continue;
    }
    unsigned code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) code = (code << 6) | (text[i + k] & 0x3F);
    // Upper case to lower case: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic.
    if ((code >= 'A' && code <= 'Z') || (code >= 0xC0 && code <= 0xDE && code != 0xD7) ||
        (code >= 0x391 && code <= 0x3AB && code != 0x3A2) || (code >= 0x410 && code <= 0x42F))
      code += 0x20;
    else if (code >= 0x400 && code <= 0x40F)
      code += 0x50;
    else if (code == 0x178)  // Ÿ
      code = 0xFF;
    else if (((code >= 0x100 && code <= 0x137) || (code >= 0x14A && code <= 0x177)) &&
             code % 2 == 0)
      code += 1;
    else if (((code >= 0x139 && code <= 0x148) || (code >= 0x179 && code <= 0x17E)) &&
             code % 2 == 1)
      code += 1;
    if (code < 0x80) {
      folded += static_cast<char>(code);
    } else if (code < 0x800) {
      folded += static_cast<char>(0xC0 | (code >> 6));
      folded += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      folded += static_cast<char>(0xE0 | (code >> 12));
      folded += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      folded += static_cast<char>(0x80 | (code & 0x3F));
    }
    i += length;
  }
  return folded;
}

std::string freeFileName(const std::string& stem, const std::string& extension,
                         std::unordered_set<std::string>& taken) {
  const size_t kMaxBytes = 255;
  for (unsigned copy = 1;; ++copy) {
    const std::string mark = copy == 1 ? "" : " (" + std::to_string(copy) + ")";
    std::string cut = stem;
    cutToBytes(cut, kMaxBytes - std::min(kMaxBytes, mark.size() + extension.size()));
    const std::string name = cut + mark + extension;
    const std::string folded = foldCase(name);
    if (!taken.insert(folded).second) continue;
    return name;
  }
}
