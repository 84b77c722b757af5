#include "utils.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform.h"

namespace fs = std::filesystem;

namespace {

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

bool removeEntry(const fs::path& entry) {
  std::error_code error;
  fs::remove_all(entry, error);
  if (error) {
    printError("Couldn't remove %s: %s", utf8FromPath(entry).c_str(), error.message().c_str());
    return false;
  }
  return true;
}

bool listFolder(const fs::path& folder, std::vector<fs::path>& entries) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error))
    entries.push_back(it->path());
  if (error) {
    printError("Couldn't list %s: %s", utf8FromPath(folder).c_str(), error.message().c_str());
    return false;
  }
  return true;
}

bool replaceAtomically(const std::filesystem::path& temporary, const std::filesystem::path& file,
                       std::string& reason) {
  std::error_code error;
  if (!flushToDisk(temporary)) {
    reason = "the disk may be full or gone";
  } else {
    std::filesystem::rename(temporary, file, error);
    if (!error) {
      // The new name is on the disk only once its folder is.
      const std::filesystem::path folder = file.parent_path();
      flushToDisk(folder.empty() ? std::filesystem::path(".") : folder);
      return true;
    }
    reason = error.message();
  }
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
  if (std::fclose(out) != 0 || !written) {
    reason = "the disk may be full";
    std::error_code error;
    std::filesystem::remove(temporary, error);
    return false;
  }
  return replaceAtomically(temporary, file, reason);
}

bool readWholeFile(const std::string& file, std::string& data) {
  std::ifstream in(pathFromUtf8(file), std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool readLines(const std::string& file, std::vector<std::string>& lines) {
  std::string text;
  if (!readWholeFile(file, text)) return false;
  std::vector<std::string> found = linesFromText(text);
  lines.insert(lines.end(), found.begin(), found.end());
  return true;
}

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

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string removeAll(const std::string& text, const std::string& pattern) {
  if (pattern.empty()) return text;
  std::string result;
  size_t from = 0;
  for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, from)) {
    result.append(text, from, at - from);
    from = at + pattern.size();
  }
  result.append(text, from, std::string::npos);
  return result;
}

std::string fillMessageInserts(const std::string& message, const std::string& subject) {
  std::string filled;
  size_t i = 0;
  while (i < message.size()) {
    size_t digits = 0;
    while (message[i] == '%' && i + 1 + digits < message.size() &&
           std::isdigit(static_cast<unsigned char>(message[i + 1 + digits])) && digits < 2)
      ++digits;
    if (digits == 0 || message[i + 1] == '0') {
      filled += message[i++];
      continue;
    }
    const bool first = message.compare(i + 1, digits, "1") == 0;
    i += 1 + digits;
    // An insert may carry its printf-like format between exclamation marks.
    if (i < message.size() && message[i] == '!') {
      size_t end = message.find('!', i + 1);
      i = end == std::string::npos ? message.size() : end + 1;
    }
    if (first) filled += subject;
  }
  return filled;
}
