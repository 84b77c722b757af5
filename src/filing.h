// Filing an album into the library all at once. The files of the download
// folder are put together in a hidden staging folder beside the album's folder
// (on its file system) and take the album's place in one step, so that at
// every moment a complete album, the earlier one or the new one, is on disk.
// Each step is written to the album's journal first (journal.h), from which
// the next start finishes or undoes a filing that was stopped half-way
// (repair.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Files `files` (the tagged tracks and the cover, at the top of the download
// folder) as the album at `destination` (destinationFolder; see
// replaceAlbum), making the folders above it. Refuses a destination that
// touches the working folder's tmp/ or bin/.
bool moveAndSortTmpFilesToFolder(const std::filesystem::path& destination,
                                 const std::vector<std::filesystem::path>& files);

// Replaces `destination` (a folder, a link, or nothing yet) by a new folder
// holding `files`, each under its own name; the download folder, which holds
// them, is emptied once they are in place. Its parent folder must exist.
// False with an "ERROR: " line when that could not be done: the earlier album
// then stays as it was and the download folder keeps its files.
bool replaceAlbum(const std::filesystem::path& destination,
                  const std::vector<std::filesystem::path>& files);
