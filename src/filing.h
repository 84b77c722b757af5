// Filing an album into the library all at once. The files of the download
// folder are put together in a hidden staging folder beside the album's folder
// (on its file system) and take the album's place in one step, so that at
// every moment a complete album, the earlier one or the new one, is on disk.
// A journal in the workspace (tmp/filing.json) lets the next start finish or
// undo a filing that was stopped half-way.
#pragma once

#include <filesystem>
#include <string>

// USERPROFILE + "/Music"; otherwise the system's usual music folder, or "".
std::string musicFolder();

// musicFolder/artist/album, each name made into one folder name.
std::filesystem::path destinationFolder(const std::string& musicFolder, const std::string& artist,
                                        const std::string& album);

// Files everything at the top of the download folder as the album
// musicFolder/artist/album (see replaceAlbum). Refuses a destination that
// touches the working folder's tmp/ or bin/.
bool moveAndSortTmpFilesToFolder(const std::string& musicFolder, const std::string& artist,
                                 const std::string& album);

// Replaces `destination` (a folder, a link, or nothing yet) by a new folder
// holding the files at the top of the download folder, which is emptied once
// they are in place. Its parent folder must exist. False with an "ERROR: "
// line when that could not be done: the earlier album then stays as it was
// and the download folder keeps its files.
bool replaceAlbum(const std::filesystem::path& destination);

// Settles a filing that the previous run left unfinished: the album's folder
// ends up holding the earlier album or the complete new one, the staging
// folders are removed, and the tracks are either in the library or kept in
// tmp/unfiled/<n> (one "ERROR: " line says where). Does nothing when no
// filing was left unfinished.
void finishInterruptedFiling();

// True when filing into `destination` would write into, or replace, the
// working folder's tmp/ or bin/: the destination lies inside one of them, or
// is (or holds) one of them. A destination that is a link is not followed:
// filing replaces the link, not what it points to.
bool touchesWorkspace(const std::filesystem::path& destination);

// True when `destination` holds an earlier rip: a folder with anything in it,
// or a link or file in the album's place.
bool holdsEarlierAlbum(const std::filesystem::path& destination);

// The hidden names, beside the album's folder, of the new album while it is
// put together ("new") and of the earlier album while it is replaced ("old").
std::filesystem::path stagingFolder(const std::filesystem::path& destination, const char* kind);
