/*
 * Converts long absolute Windows paths to the extended-length form and back, working on the text
 * alone. extendedLengthPath sorts a path into drive, share or neither, and rebuilds the first two
 * from the components left once separators, "." and ".." are resolved. withoutExtendedLengthPrefix
 * takes off the prefix only; it does not bring back components that were resolved.
 */
#include "long_path_win.h"

#include <vector>

namespace {

// The 248 characters that CreateDirectory takes at most, counted in bytes of
// UTF-8, which are never fewer than the UTF-16 units Windows counts.
const size_t kLongPath = 248;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isDriveAbsolute(const std::string& path) {
  return path.size() >= 3 &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && isSeparator(path[2]);
}

bool isShare(const std::string& path) {
  return path.size() > 2 && isSeparator(path[0]) && isSeparator(path[1]) && path[2] != '?' &&
         path[2] != '.';
}

bool hasExtendedPrefix(const std::string& path) {
  return path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) && path[2] == '?' &&
         isSeparator(path[3]);
}

// The components of `path` from `from` on, "." dropped and ".." resolved.
std::vector<std::string> components(const std::string& path, size_t from) {
  std::vector<std::string> parts;
  size_t start = from;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      // A ".." with nothing before it is dropped: "C:\..\a\b\..\c" leaves a and c.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string extendedLengthPath(const std::string& path) {
  if (path.size() < kLongPath || hasExtendedPrefix(path)) return path;
  std::string result;
  std::vector<std::string> parts;
  if (isDriveAbsolute(path)) {
    result = "\\\\?\\" + path.substr(0, 2);
    parts = components(path, 3);
  } else if (isShare(path)) {
    result = "\\\\?\\UNC";
    parts = components(path, 2);
  } else {
    return path;  // a relative path is the workspace's, and short
  }
  for (const std::string& part : parts) result += "\\" + part;
  // With no component left the root still needs its backslash, since "\\?\C:" alone does not name
  // the drive's root folder.
  if (parts.empty()) result += "\\";
  return result;
}

std::string withoutExtendedLengthPrefix(const std::string& path) {
  if (!hasExtendedPrefix(path)) return path;
  const char separator = path[0];
  std::string rest = path.substr(4);
  // "UNC" marks a share only as a whole component, so "UNCLE\x" keeps its name.
  if (rest.compare(0, 3, "UNC") == 0 && (rest.size() == 3 || isSeparator(rest[3])))
    return std::string(2, separator) + rest.substr(rest.size() > 3 ? 4 : 3);
  return rest;
}
