#include "repair.h"

#include <system_error>
#include <vector>

#include "platform.h"
#include "utils.h"
#include "workspace.h"

namespace fs = std::filesystem;

namespace {

// The album's folder can be looked at: the folder that holds it is there. When
// that folder is missing but the music folder above it is there, it was
// removed, and nothing is left to settle either.
bool reachable(const Filing& filing) {
  const fs::path artist = filing.destination.parent_path();
  if (artist.empty() || entryType(artist) == fs::file_type::directory) return true;
  const fs::path music = artist.parent_path();
  return entryType(artist) == fs::file_type::not_found && !music.empty() &&
         entryType(music) == fs::file_type::directory;
}

// Every track waiting at the top of the download folder is in `folder` under
// its own name: the tracks waiting there were filed. Sizes are not compared:
// a power cut may have left the copies here short, while the album's own were
// flushed before it took the album's place.
bool tracksAreIn(const fs::path& folder) {
  std::vector<fs::path> entries;
  if (!listFolder(pathFromUtf8(kDownloadFolder), entries)) return false;
  for (const fs::path& entry : entries)
    if (isWaitingTrack(entry) && entryType(folder / entry.filename()) != fs::file_type::regular)
      return false;
  return true;
}

}  // namespace

bool settleAlbum(const Filing& filing, bool& newIsIn) {
  newIsIn = false;
  fs::file_type destination = entryType(filing.destination);
  if (destination == fs::file_type::not_found &&
      entryType(filing.aside) != fs::file_type::not_found) {
    std::error_code error;
    fs::rename(filing.aside, filing.destination, error);
    if (error) {
      printError("Couldn't move %s back to %s: %s", utf8FromPath(filing.aside).c_str(),
                 utf8FromPath(filing.destination).c_str(), error.message().c_str());
      return false;
    }
    destination = entryType(filing.destination);
  }
  if (destination == fs::file_type::none) {
    printError("Couldn't look at %s", utf8FromPath(filing.destination).c_str());
    return false;
  }
  newIsIn = !filing.staged.empty() &&
            (filing.phase == kSwapped || entryIdentity(filing.destination) == filing.staged);
  // The album's folder is whole now (or there was none and the new one never
  // made it in): what the staging and aside names hold is not needed.
  bool removed = true;
  for (const fs::path& leftover : {filing.staging, filing.aside}) {
    if (entryType(leftover) == fs::file_type::not_found) continue;
    removed = removeEntry(leftover) && removed;
  }
  return removed;
}

void finishInterruptedFiling() {
  bool filed = false;    // the waiting tracks are in their album
  bool waiting = false;  // a filing waits for its album to be reachable
  for (const fs::path& path : journalsToSettle()) {
    Filing filing;
    if (!readJournal(path, filing)) continue;
    if (!reachable(filing)) {
      printError(
          "%s cannot be reached; its earlier or new version waits in %s or %s until a "
          "start that can reach it",
          utf8FromPath(filing.destination).c_str(), utf8FromPath(filing.aside).c_str(),
          utf8FromPath(filing.staging).c_str());
      waiting = true;
      continue;
    }
    bool newIsIn = false;
    // An album that cannot be settled now keeps the journal for the next start.
    const bool settled = settleAlbum(filing, newIsIn);
    filed = filed || (newIsIn && marksWaitingTracks(filing) && tracksAreIn(filing.destination));
    closeJournal(filing, settled);
  }
  // Tracks at the top of the download folder were tagged and never filed
  // (the next rip would empty the folder); once filed they are in the
  // library. What a power cut left empty holds no track.
  std::string kept;
  if (filed) {
    cleanTmpDownloadFolder();
    return;
  }
  dropEmptyLeftovers();
  if (downloadFolderHasTracks() && keepUnfiledTracks(kept))
    printError(waiting
                   ? "The tracks of the last run could not be checked against their album; "
                     "they are kept in %s"
                   : "The last run was stopped before its tracks were filed; they are kept in %s",
               kept.c_str());
}
