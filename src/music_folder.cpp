/*
 * Works out where an album is filed and checks that place before anything is replaced there. Names
 * become single folder names first; touchesWorkspace then compares folders by identity on disk,
 * not by spelling, climbing from the album and from tmp/ and bin/ up to the root. Both checks
 * answer true when the disk gives no clear answer.
 */
#include "music_folder.h"

#include <system_error>

#include "names.h"
#include "platform.h"
#include "utils.h"
#include "workspace.h"

namespace fs = std::filesystem;

namespace {

// A folder that does not exist matches nothing, since a failed comparison counts as different.
bool sameEntry(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

}  // namespace

std::string musicFolder() {
  std::string profile;
  if (environmentVariable("USERPROFILE", profile)) return profile + "/Music";
  return defaultMusicFolder();
}

// Names are cleaned before they are joined, so "AC/DC" becomes the one folder "AC_DC", not two
// levels.
fs::path destinationFolder(const std::string& musicFolder, const std::string& artist,
                           const std::string& album) {
  return systemPath(pathFromUtf8(musicFolder) / pathFromUtf8(folderName(artist, "Unknown Artist")) /
                    pathFromUtf8(folderName(album, "Unknown Album")));
}

bool touchesWorkspace(const fs::path& destination, std::string& why) {
  std::error_code error;
  const fs::path work = fs::current_path(error);
  // The folders above the album resolved (links, ".."), the album itself not.
  fs::path parent, absolute;
  if (!error) absolute = fs::absolute(plainPath(destination), error);
  if (!error) parent = fs::weakly_canonical(absolute.parent_path(), error);
  if (error) {
    why = "it cannot be told whether it lies inside this folder's tmp/ or bin/ (" +
          error.message() + ")";
    return true;
  }
  // Set before the checks, so it means something only when true is returned.
  why = "it is, holds or lies inside this folder's tmp/ or bin/";
  const fs::path album = parent / absolute.filename();
  // fs::equivalent follows links, so a link to tmp/ must be kept out of the second climb.
  const bool albumIsFolder = entryType(album) == fs::file_type::directory;
  // The workspace, and where the tools stand.
  for (const char* own : {kWorkspaceFolder, "bin"}) {
    const fs::path ownFolder = work / own;
    // Inside: the album's parent, or a folder above it, is tmp/ or bin/.
    for (fs::path folder = album.parent_path();; folder = folder.parent_path()) {
      if (sameEntry(folder, ownFolder)) return true;
      // The root is its own parent; this ends the climb after the root was compared.
      if (folder == folder.parent_path()) break;
    }
    // Holds: the album's folder is tmp/ or bin/, or a folder above them.
    if (!albumIsFolder) continue;
    // From /w, an album folder at / is found by climbing /w/tmp, /w, /.
    for (fs::path folder = ownFolder;; folder = folder.parent_path()) {
      if (sameEntry(folder, album)) return true;
      if (folder == folder.parent_path()) break;
    }
  }
  return false;
}

bool holdsEarlierAlbum(const fs::path& destination) {
  switch (entryType(destination)) {
    case fs::file_type::not_found:
      return false;
    case fs::file_type::directory: {
      std::error_code error;
      // A folder that cannot be listed counts as holding an album.
      return !fs::is_empty(destination, error) || error;
    }
    default:
      return true;
  }
}
