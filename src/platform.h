// The operating-system boundary: the environment, paths, files and the
// console (starting tools: process.h). platform_posix.cpp and platform_win.cpp implement it;
// nothing else in the program knows which system it runs on.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// The system's own words for one of its error codes (errno on POSIX, a
// Windows error code on Windows), on one line, with `subject` (the file the
// error is about) where the words name it.
std::string errorText(int code, const std::string& subject);

// Opens a file as std::fopen does, the path taken as UTF-8.
FILE* openFile(const std::string& path, const char* mode);

// Where a tool of ours is expected beside the working directory:
// "bin/windows/<name>.exe" on Windows, "bin/linux/<name>" (bin/macos/ on macOS).
std::string localToolPath(const std::string& name);

// The command, run in the program's folder, that puts the tools where
// localToolPath says.
const char* toolFetchCommand();

// The tool to start. On Windows always its local path. Elsewhere its local
// path when a file stands there, otherwise the name found on PATH, and empty
// when it is found nowhere.
std::string findTool(const std::string& name);

// The text of an environment variable as UTF-8; false when it is not set or
// set to the empty text.
bool environmentVariable(const char* name, std::string& value);

// The music folder used when USERPROFILE is not set (empty when there is none).
std::string defaultMusicFolder();

// Paths are built from UTF-8 texts and listed back as UTF-8, on every system.
// On Windows a long absolute path is built in the extended-length form
// ("\\?\C:\..."), which lifts the limit of 260 characters, and is listed
// back without it, with forward slashes.
std::filesystem::path pathFromUtf8(const std::string& text);
std::string utf8FromPath(const std::filesystem::path& path);

// A path joined from parts in the form the system takes whatever its length
// (pathFromUtf8 sees only one part at a time); plainPath is the form without
// the extended-length prefix, for the path operations of the C++ library,
// which do not know that prefix.
std::filesystem::path systemPath(const std::filesystem::path& path);
std::filesystem::path plainPath(const std::filesystem::path& path);

enum class LockResult { kLocked, kBusy, kFailed };

// Opens (or creates) `path` and locks it for as long as the process lives;
// the system releases the lock when the process ends, however it ends. No
// child inherits it. kBusy when another process holds the lock; kFailed, with
// the system's words in `reason`, when the file cannot be opened or locked.
LockResult lockFileForLife(const std::string& path, std::string& reason);

// Swaps the two entries `a` and `b` in one step (renameat2 with
// RENAME_EXCHANGE on Linux). False with `error` set when they could not be
// swapped; std::errc::function_not_supported where the system or the file
// system has no such step, and nothing was changed.
bool exchangeEntries(const std::filesystem::path& a, const std::filesystem::path& b,
                     std::error_code& error);

// Asks the system to put what was written to the file or folder at `path` on
// the disk before it returns (fsync; on Windows, FlushFileBuffers for a file,
// nothing for a folder, whose entries NTFS keeps in its own journal). False
// when that failed.
bool flushToDisk(const std::filesystem::path& path);

// Puts what was written through `file` on the disk before it returns (its
// buffer flushed, then fsync; _commit on Windows). False when that failed.
bool flushStream(FILE* file);

// Lets the system drop the pages of the file at `path` from its memory cache,
// once flushToDisk has put them on the disk (Linux; elsewhere nothing): a rip
// writes gigabytes that are not read again soon, and caching them would push
// out what the machine's other programs keep there.
void releaseFromCache(const std::filesystem::path& path);

// True when the folder tree at `folder` can be removed by this process: every
// folder in it can be listed and changed (on Windows: no file in it is
// read-only). False with the first obstacle in `reason` otherwise.
bool removableTree(const std::filesystem::path& folder, std::string& reason);

// A text that names the file-system object at `path` itself (a link is not
// followed) and stays with it when it is renamed; empty when there is none.
std::string entryIdentity(const std::filesystem::path& path);

// Writes UTF-8 text to standard output: to a Windows console as the UTF-16
// text it shows, elsewhere byte for byte through the C library's buffer.
void writeOutput(const std::string& text);

// Writes the bytes a tool wrote to its standard error to ours, as they came,
// after what standard output holds.
void writeToolErrors(const std::string& text);

// Reads the next token of standard input (white space separates them): from a
// Windows console as typed, made UTF-8; elsewhere the bytes as they come.
// False at the end of the input, or when it cannot be read.
bool readToken(std::string& token);

// How many cores this process may run on (those of its affinity where the
// system has one, as `taskset` or a job object sets it); 0 when unknown.
size_t usableCores();

// How long the cores this process may use have been idle, and in all, since
// the system started, in the system's ticks (Linux: those of its affinity;
// Windows: every core); false where the system does not tell.
bool coreTimes(unsigned long long& idle, unsigned long long& total);

// Makes the console show UTF-8 and interpret the erase-in-line sequence, where
// the system needs to be told; changes nothing when output is not a console.
void prepareConsole();
