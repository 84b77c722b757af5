// Small helpers every stage uses: printing, files and folders, lines of text.
// Only printText and printError print; the others return what went wrong.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Lets the compiler check the arguments against the format (argument numbers
// from 1: the format, then the first value).
#if defined(__MINGW32__)
#define PELLORIN_PRINTF_FORMAT(f, v) __attribute__((format(__MINGW_PRINTF_FORMAT, f, v)))
#elif defined(__GNUC__)
#define PELLORIN_PRINTF_FORMAT(f, v) __attribute__((format(printf, f, v)))
#else
#define PELLORIN_PRINTF_FORMAT(f, v)
#endif

// Writes the text formatted as printf formats it to standard output (through
// writeOutput, so that a Windows console shows it as it is).
void printText(const char* format, ...) PELLORIN_PRINTF_FORMAT(1, 2);

// Writes "ERROR: ", the text formatted as printf formats it, and a line end
// to standard output, and flushes it.
void printError(const char* format, ...) PELLORIN_PRINTF_FORMAT(1, 2);

// printError("%s", line) for each line.
void printErrors(const std::vector<std::string>& lines);

// Removes a file or folder tree (a link, not what it points to); a missing
// entry is no error. The system's error when it could not be removed.
std::error_code removeTree(const std::filesystem::path& entry);

// Appends the entries of a folder, listed in full before anything changes it.
// The system's error when the folder cannot be listed.
std::error_code listEntries(const std::filesystem::path& folder,
                            std::vector<std::filesystem::path>& entries);

// The line that tells what could not be done to `path`, and why:
// "<action> <path>: <the system's words>", e.g. "Couldn't remove tmp/x: ...".
std::string failureText(const char* action, const std::filesystem::path& path,
                        const std::error_code& error);

// What stands at `path` itself, a link not followed; file_type::none when the
// system could not tell.
std::filesystem::file_type entryType(const std::filesystem::path& path);

// Makes `folder` with its missing parents so that they stay after a power
// cut: each folder made is put on the disk in the folder that holds it. The
// system's error when one could not be made or flushed.
std::error_code makeDurableFolders(const std::filesystem::path& folder);

// Puts `temporary`, a file written in full, in the place of `file` so that
// the disk holds the old file or the new one whole whatever happens: flushed,
// renamed, the folder flushed. False with the system's words in `reason`,
// also when only the folder's flush failed: the new file is then in place,
// but not known to be on the disk.
bool replaceAtomically(const std::filesystem::path& temporary, const std::filesystem::path& file,
                       std::string& reason);

// Makes `file` a second name of `target` in one step: a hard link made under
// a temporary name, renamed over `file`. False, with `file` as it was, where
// that cannot be done (a file system without hard links).
bool replaceByHardLink(const std::filesystem::path& file, const std::filesystem::path& target);

// Writes `text` as the file `file` that way, through "<file>.new".
bool writeFileAtomically(const std::filesystem::path& file, const std::string& text,
                         std::string& reason);

// The whole content of a file. False when it cannot be opened or read.
bool readWholeFile(const std::string& file, std::string& data);

// Each line of a text file, without its line end (LF or CR LF). False when the
// file cannot be opened.
bool readLines(const std::string& file, std::vector<std::string>& lines);

// The lines written to `file` since the last call, each without its line end;
// only whole lines are taken, the start of one still being written is kept in
// `unfinished` for the next call. A file that grows after each end reached is
// read afresh.
std::vector<std::string> newWholeLines(FILE* file, std::string& unfinished);

// The lines of a text as readLines gives them.
std::vector<std::string> linesFromText(const std::string& text);

// The text with its control characters (C0 and DEL) shown as "?": a name or
// link from outside must not steer the console.
std::string printable(std::string text);

bool endsWith(const std::string& text, const std::string& end);

// Removes every match of `pattern` (a literal text) from `text`.
std::string removeAll(const std::string& text, const std::string& pattern);
