// Names made from the texts of an info record: folder names for artist and
// album, file names for the tracks.
#pragma once

#include <string>
#include <unordered_set>

// The name yt-dlp's default sanitizing gives a title in a file name, which
// every filed track has: `" * : < > ? |` become their full-width look-alikes,
// "/" and "\" become U+29F8 and U+29F9, a colon between digits ("12:30")
// becomes "_" first, a line end a blank (none at either end), other control
// characters go; an empty title is "NA", as yt-dlp writes a missing field.
std::string fileNameForTitle(const std::string& title);

// `name` made into one folder name that every system accepts; `fallback` when
// nothing usable is left.
std::string folderName(const std::string& name, const std::string& fallback);

// A file name that Windows does not take for a device: "CON" becomes "CON_",
// "nul.txt" "nul_.txt".
std::string deviceSafe(std::string name);

// The text with upper-case letters made lower case, as a file system that
// ignores case compares names (ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic letters).
std::string foldCase(const std::string& text);

// `stem` + `extension`, or with " (2)", " (3)", ... before the extension: the
// first whose folded form is not in `taken`, cut to 255 bytes. Its folded
// form is added to `taken`.
std::string freeFileName(const std::string& stem, const std::string& extension,
                         std::unordered_set<std::string>& taken);
