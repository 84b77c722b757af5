// Where the music goes: the music folder, the album's folder inside it, and
// which folders can never be an album's.
#pragma once

#include <filesystem>
#include <string>

// USERPROFILE + "/Music"; otherwise the system's usual music folder, or "".
std::string musicFolder();

// musicFolder/artist/album, each name made into one folder name.
std::filesystem::path destinationFolder(const std::string& musicFolder, const std::string& artist,
                                        const std::string& album);

// True when filing into `destination` would write into, or replace, the
// working folder's tmp/ or bin/: the destination lies inside one of them, or
// is (or holds) one of them; `why` then says so. Also true when that cannot be
// told (the working folder or the folders above the album cannot be
// resolved), with the system's words in `why`. A destination that is a link
// is not followed: filing replaces the link, not what it points to.
bool touchesWorkspace(const std::filesystem::path& destination, std::string& why);

// True when `destination` holds an earlier rip: a folder with anything in it,
// or a link or file in the album's place.
bool holdsEarlierAlbum(const std::filesystem::path& destination);
