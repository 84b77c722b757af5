#include "utils.h"

#include <cstdarg>
#include <cstdio>
#include <system_error>

#include "platform.h"

namespace fs = std::filesystem;

namespace {

// Measures first, then writes. The first pass uses up `args`, hence the copy for the second. For
// "%s" with "abc" the size is 3 and the bound 4, the extra one being the closing NUL. A format
// that fails gives an empty text.
std::string formatted(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(&text[0], text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace

void printText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeOutput(formatted(format, args));
  va_end(args);
}

void printError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeOutput("ERROR: " + formatted(format, args) + "\n");
  va_end(args);
  std::fflush(stdout);
}

void printErrors(const std::vector<std::string>& lines) {
  // The line goes in as a value, since a percent sign in a file name would otherwise be read as a
  // conversion.
  for (const std::string& line : lines) printError("%s", line.c_str());
}

std::error_code removeTree(const fs::path& entry) {
  std::error_code error;
  fs::remove_all(entry, error);
  return error;
}

std::error_code listEntries(const fs::path& folder, std::vector<fs::path>& entries) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  // When listing fails midway, the entries found so far stay in `entries` beside the returned
  // error.
  for (; !error && it != fs::directory_iterator(); it.increment(error))
    entries.push_back(it->path());
  return error;
}

std::string failureText(const char* action, const fs::path& path, const std::error_code& error) {
  return std::string(action) + " " + utf8FromPath(path) + ": " + error.message();
}

fs::file_type entryType(const fs::path& path) {
  std::error_code error;
  fs::file_status status = fs::symlink_status(path, error);
  // Tested before `error`, which may be set for a missing entry too; settleAlbum relies on telling
  // "not there" from "could not look".
  if (status.type() == fs::file_type::not_found) return fs::file_type::not_found;
  return error ? fs::file_type::none : status.type();
}

std::error_code makeDurableFolders(const fs::path& folder) {
  std::error_code error;
  if (folder.empty() || fs::is_directory(folder, error)) return error;
  const fs::path parent = folder.has_relative_path() ? folder.parent_path() : fs::path();
  if (!parent.empty() && (error = makeDurableFolders(parent))) return error;
  if (!fs::create_directory(folder, error) && error) return error;
  if (!flushToDisk(parent.empty() ? fs::path(".") : parent))
    return std::make_error_code(std::errc::io_error);
  return error;
}

bool replaceAtomically(const std::filesystem::path& temporary, const std::filesystem::path& file,
                       std::string& reason) {
  std::error_code error;
  // The content must reach the disk before the rename, or a power cut could leave the final name
  // on an incomplete file.
  if (!flushToDisk(temporary)) {
    reason = "the disk may be full or gone";
  } else {
    std::filesystem::rename(temporary, file, error);
    if (error) {
      reason = error.message();
    } else {
      // The new name is on the disk only once its folder is.
      const std::filesystem::path folder = file.parent_path();
      // A bare name such as "a.txt" has an empty parent path and lies in the working folder, hence
      // ".".
      if (flushToDisk(folder.empty() ? std::filesystem::path(".") : folder)) return true;
      reason = "its folder could not be written to the disk";
      return false;
    }
  }
  std::filesystem::remove(temporary, error);
  return false;
}

bool replaceByHardLink(const std::filesystem::path& file, const std::filesystem::path& target) {
  std::filesystem::path temporary = file;
  temporary += ".link";
  std::error_code error;
  // A link left by a stopped run would make create_hard_link fail, as it does not replace an
  // existing name.
  std::filesystem::remove(temporary, error);
  std::filesystem::create_hard_link(target, temporary, error);
  if (error) return false;
  std::filesystem::rename(temporary, file, error);
  if (!error) return true;
  std::filesystem::remove(temporary, error);
  return false;
}

bool writeFileAtomically(const std::filesystem::path& file, const std::string& text,
                         std::string& reason) {
  std::filesystem::path temporary = file;
  temporary += ".new";
  FILE* out = openFile(utf8FromPath(temporary), "wb");
  if (!out) {
    reason = "it cannot be created";
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // Buffered bytes may be written only by fclose, so a full disk can show up here first. It stands
  // first in the condition so that the file is closed even after a short write.
  if (std::fclose(out) != 0 || !written) {
    reason = "the disk may be full";
    std::error_code error;
    std::filesystem::remove(temporary, error);
    return false;
  }
  return replaceAtomically(temporary, file, reason);
}

bool readWholeFile(const std::string& file, std::string& data) {
  FILE* in = openFile(file, "rb");
  if (!in) return false;
  data.clear();
  char buffer[65536];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, in)) > 0) data.append(buffer, count);
  // fread returns 0 at the end and on an error alike; only ferror tells them apart, and it must be
  // asked before the file is closed.
  const bool read = !std::ferror(in);
  std::fclose(in);
  return read;
}

bool readLines(const std::string& file, std::vector<std::string>& lines) {
  std::string text;
  if (!readWholeFile(file, text)) return false;
  std::vector<std::string> found = linesFromText(text);
  lines.insert(lines.end(), found.begin(), found.end());
  return true;
}

std::vector<std::string> newWholeLines(FILE* file, std::string& unfinished) {
  char buffer[4096];
  size_t count;
  // Seeking to where the stream stands makes it read afresh from the file.
  std::fseek(file, 0, SEEK_CUR);
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) unfinished.append(buffer, count);
  const size_t end = unfinished.rfind('\n');
  if (end == std::string::npos) return {};
  std::vector<std::string> lines = linesFromText(unfinished.substr(0, end + 1));
  unfinished.erase(0, end + 1);
  return lines;
}

// "a\r\n\nb" gives "a", "" and "b". A line end at the very end adds no empty line, and an empty
// text gives no lines.
std::vector<std::string> linesFromText(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    from = end + 1;
  }
  return lines;
}

std::string printable(std::string text) {
  // Without the cast, a signed char would make the bytes of UTF-8 letters negative, and they would
  // turn into "?" as well.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

bool endsWith(const std::string& text, const std::string& end) {
  // The size is compared first because the subtraction would wrap around for a text shorter than
  // `end`.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string removeAll(const std::string& text, const std::string& pattern) {
  // An empty pattern matches everywhere without moving `from` on, so the loop below would not end.
  if (pattern.empty()) return text;
  std::string result;
  size_t from = 0;
  // Text joined by a removal is not searched again: taking "ab" out of "aabb" leaves "ab".
  for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, from)) {
    result.append(text, from, at - from);
    from = at + pattern.size();
  }
  result.append(text, from, std::string::npos);
  return result;
}
