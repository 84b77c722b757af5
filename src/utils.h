// Small helpers every stage uses: the error line, folders, lines of text.
#pragma once

#include <filesystem>
#include <string>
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

// Removes a file or folder tree (a link, not what it points to); a missing
// entry is no error. False with an "ERROR: " line when it could not be removed.
bool removeEntry(const std::filesystem::path& entry);

// Appends the entries of a folder, listed in full before anything changes it.
// False with an "ERROR: " line when the folder cannot be listed.
bool listFolder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& entries);

// Puts `temporary`, a file written in full, in the place of `file` so that
// the disk holds the old file or the new one whole whatever happens: flushed,
// renamed, the folder flushed. False with the system's words in `reason`.
bool replaceAtomically(const std::filesystem::path& temporary, const std::filesystem::path& file,
                       std::string& reason);

// Writes `text` as the file `file` that way, through "<file>.new".
bool writeFileAtomically(const std::filesystem::path& file, const std::string& text,
                         std::string& reason);

// The whole content of a file. False when it cannot be opened or read.
bool readWholeFile(const std::string& file, std::string& data);

// Each line of a text file, without its line end (LF or CR LF). False when the
// file cannot be opened.
bool readLines(const std::string& file, std::vector<std::string>& lines);

// The lines of a text as readLines gives them.
std::vector<std::string> linesFromText(const std::string& text);

// A system message with its insert sequences filled: "%1" (with a format such
// as "%1!s!" or not) by `subject`, every other "%<n>" dropped.
std::string fillMessageInserts(const std::string& message, const std::string& subject);

bool endsWith(const std::string& text, const std::string& end);

// Removes every match of `pattern` (a literal text) from `text`.
std::string removeAll(const std::string& text, const std::string& pattern);
