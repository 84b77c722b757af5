// The workspace under tmp/, relative to the working folder, which every stage
// of a rip shares. It belongs to one run at a time: a second run started in
// the same folder would empty the first one's download folder and file its
// tracks.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

extern const char* const kDataJsonFile;    // "tmp/data.json": the info record
extern const char* const kUrlsFile;        // "tmp/urls.txt": a playlist's video links
extern const char* const kDurationsFile;   // "tmp/durations.txt": their lengths, line for line
extern const char* const kDownloadFolder;  // "tmp/download"
extern const char* const kCoverFileName;   // "cover.jpg", in the download folder
extern const char* const kCoverFile;       // "tmp/download/cover.jpg"
extern const char* const kUnfiledFolder;   // "tmp/unfiled": tracks that could not be filed
extern const char* const kLockFile;        // "tmp/pellorin.lock", held for the whole run

// "tmp/download/" followed by `name`.
std::string inDownloadFolder(const std::string& name);

// Makes tmp/, locks it for this run, and makes the download folder. False,
// with an "ERROR: " line, when another run holds the lock (nothing in tmp/ is
// changed then) or the folders cannot be made.
bool openWorkspace();

// Empties the download folder, which itself stays (and is made again should it
// have been removed since start-up).
bool cleanTmpDownloadFolder();

// Empties the download folder for a new rip. Tracks still waiting there (an
// earlier link's that could not be kept aside then) are first kept in
// tmp/unfiled (one "ERROR: " line says where); when that fails too, nothing is
// removed and false returned.
bool emptyDownloadFolderForRip();

// True when the download folder holds a file at its top other than the cover
// that holds data (see holdsData): a track that was tagged (or kept as it
// came) and is waiting to be filed.
bool downloadFolderHasTracks();

// True when `file` can be read and holds data: a power cut leaves files that
// were never flushed empty, or with nothing but zeros where their start was.
bool holdsData(const std::filesystem::path& file);

// Removes the files at the top of the download folder that hold no data.
void dropEmptyLeftovers();

// Moves the download folder, with the tracks that could not be filed, to the
// first free "tmp/unfiled/<n>" (given in `keptFolder`), where no later
// cleaning reaches, and makes the download folder again.
bool keepUnfiledTracks(std::string& keptFolder);

// removeTree and listEntries as the stages use them: false, with an "ERROR: "
// line ("Couldn't remove ..." or "Couldn't list ..."), when that failed.
bool removeEntry(const std::filesystem::path& entry);
bool listFolder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& entries);
