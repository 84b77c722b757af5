// The Windows side of platform.h. Texts are UTF-8 everywhere else in the
// program; they turn into UTF-16 only right at the calls into the system.
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "long_path_win.h"
#include "message_inserts_win.h"
#include "platform.h"
#include "utf16_win.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

std::string errorText(int code, const std::string& subject) {
  const DWORD kCapacity = 512;
  wchar_t buffer[kCapacity];
  // The words may hold inserts (%1 for the file); they are filled below, as
  // formatting them here would read arguments that are not there.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, buffer, kCapacity, nullptr);
  while (length > 0 &&
         (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' '))
    --length;
  if (length == 0) return "error " + std::to_string(code);
  return fillMessageInserts(utf8FromWide(std::wstring(buffer, length)), subject);
}

LockResult lockFileForLife(const std::string& path, std::string& reason) {
  // Shared with nobody, and not inheritable: a tool left running must not
  // hold it. The handle stays open until the process ends.
  HANDLE file = CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) return LockResult::kLocked;
  DWORD code = GetLastError();
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return LockResult::kBusy;
  reason = errorText(static_cast<int>(code), path);
  return LockResult::kFailed;
}

FILE* openFile(const std::string& path, const char* mode) {
  return _wfopen(wideFromUtf8(path).c_str(), wideFromUtf8(mode).c_str());
}

// Windows has no step that swaps two folders.
bool exchangeEntries(const std::filesystem::path&, const std::filesystem::path&,
                     std::error_code& error) {
  error = std::make_error_code(std::errc::function_not_supported);
  return false;
}

bool flushToDisk(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool flushed = FlushFileBuffers(file) != 0;
  CloseHandle(file);
  return flushed;
}

bool flushStream(FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

void releaseFromCache(const std::filesystem::path&) {}

bool removableTree(const std::filesystem::path& folder, std::string& reason) {
  // Listed with the system's own calls, which take extended-length paths.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder.native() + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return true;
    reason = utf8FromPath(folder) + ": " + errorText(static_cast<int>(code), "");
    return false;
  }
  bool removable = true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::filesystem::path entry = folder / name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
      continue;  // a link goes, not its target
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      removable = removableTree(entry, reason);
    } else if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      reason = utf8FromPath(entry) + ": " + errorText(ERROR_ACCESS_DENIED, "");
      removable = false;
    }
  } while (removable && FindNextFileW(search, &found));
  FindClose(search);
  return removable;
}

std::string entryIdentity(const std::filesystem::path& path) {
  HANDLE entry = CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (entry == INVALID_HANDLE_VALUE) return "";
  BY_HANDLE_FILE_INFORMATION info;
  BOOL known = GetFileInformationByHandle(entry, &info);
  CloseHandle(entry);
  if (!known) return "";
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) +
         ":" + std::to_string(info.nFileIndexLow);
}

std::string localToolPath(const std::string& name) { return "bin/windows/" + name + ".exe"; }

const char* toolFetchCommand() {
  return "powershell -ExecutionPolicy Bypass -File scripts\\get-tools.ps1";
}

// On Windows the tools have fixed places beside the working directory.
std::string findTool(const std::string& name) { return localToolPath(name); }

bool environmentVariable(const char* name, std::string& value) {
  std::wstring wideName = wideFromUtf8(name);
  std::wstring buffer;
  for (;;) {
    DWORD needed = GetEnvironmentVariableW(wideName.c_str(), buffer.empty() ? nullptr : &buffer[0],
                                           static_cast<DWORD>(buffer.size()));
    // Not set, or set to the empty text.
    if (needed == 0) return false;
    // On success the count leaves out the terminating NUL; when the buffer
    // was too small it includes it.
    if (needed < buffer.size()) {
      value = utf8FromWide(buffer.substr(0, needed));
      return true;
    }
    buffer.assign(needed, L'\0');
  }
}

std::string defaultMusicFolder() { return std::string(); }

std::filesystem::path pathFromUtf8(const std::string& text) {
  return std::filesystem::path(wideFromUtf8(extendedLengthPath(text)));
}

std::filesystem::path systemPath(const std::filesystem::path& path) {
  return pathFromUtf8(utf8FromPath(path));
}

std::filesystem::path plainPath(const std::filesystem::path& path) {
  return std::filesystem::path(
      wideFromUtf8(withoutExtendedLengthPrefix(utf8FromWide(path.native()))));
}

// With forward slashes, as Windows accepts them too: a path reads the same in
// the program's messages on every system.
std::string utf8FromPath(const std::filesystem::path& path) {
  const std::string native = utf8FromWide(path.native());
  const std::string plain = withoutExtendedLengthPrefix(native);
  if (plain == native) return utf8FromWide(path.generic_wstring());
  return utf8FromWide(std::filesystem::path(wideFromUtf8(plain)).generic_wstring());
}

namespace {

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What was typed at the console and not yet taken, as UTF-8, and whether the
// console said the input has ended (Ctrl+Z at the start of a line).
struct TypedText {
  std::string text;
  size_t next = 0;
  bool ended = false;
  wchar_t highSurrogate = 0;  // half a character left by the last read
};

// Reads one more line (or as much as fits) from the console.
bool readConsoleLine(HANDLE input, TypedText& typed) {
  wchar_t buffer[4096];
  DWORD count = 0;
  if (!ReadConsoleW(input, buffer, 4096, &count, nullptr) || count == 0) return false;
  std::wstring wide;
  if (typed.highSurrogate) wide += typed.highSurrogate;
  wide.append(buffer, count);
  typed.highSurrogate = 0;
  if (wide.back() >= 0xD800 && wide.back() <= 0xDBFF) {
    typed.highSurrogate = wide.back();
    wide.pop_back();
  }
  size_t endOfInput = wide.find(L'\x1A');
  if (endOfInput != std::wstring::npos) {
    wide.erase(endOfInput);
    typed.ended = true;
  }
  typed.text = typed.text.substr(typed.next) + utf8FromWide(wide);
  typed.next = 0;
  return true;
}

}  // namespace

void writeOutput(const std::string& text) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!isConsole(output)) {
    fwrite(text.data(), 1, text.size(), stdout);
    return;
  }
  // What the C library still holds goes first.
  fflush(stdout);
  const std::wstring wide = wideFromUtf8(text);
  DWORD written = 0;
  WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

void writeToolErrors(const std::string& text) {
  fflush(stdout);
  fwrite(text.data(), 1, text.size(), stderr);
  fflush(stderr);
}

bool readToken(std::string& token) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // Bytes from a file or a pipe are taken as they come, as UTF-8.
  if (!isConsole(input)) return static_cast<bool>(std::cin >> token);
  static TypedText typed;
  for (;;) {
    std::string& text = typed.text;
    while (typed.next < text.size() && isBlank(text[typed.next])) ++typed.next;
    size_t end = typed.next;
    while (end < text.size() && !isBlank(text[end])) ++end;
    // A token is whole once white space follows it or the input has ended.
    const bool whole = end < text.size() || typed.ended;
    if (end > typed.next && whole) {
      token = text.substr(typed.next, end - typed.next);
      typed.next = end;
      return true;
    }
    if (typed.ended || !readConsoleLine(input, typed)) {
      if (end == typed.next) return false;
      token = text.substr(typed.next, end - typed.next);
      typed.next = end;
      return true;
    }
  }
}

size_t usableCores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    size_t cores = 0;
    for (; process != 0; process &= process - 1) ++cores;
    // A mask tells only of its processor group (64 cores); beyond, all count.
    return cores < 64 ? cores : GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  }
  return GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
}

bool coreTimes(unsigned long long& idle, unsigned long long& total) {
  FILETIME idleTime, kernelTime, userTime;
  if (!GetSystemTimes(&idleTime, &kernelTime, &userTime)) return false;
  auto ticks = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  // The kernel's time holds the idle time.
  idle = ticks(idleTime);
  total = ticks(kernelTime) + ticks(userTime);
  return true;
}

void prepareConsole() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(output, &mode)) return;
  // The tools share the console: their text is UTF-8 too.
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}
