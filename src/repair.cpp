#include "repair.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "id3.h"
#include "names.h"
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
  const fs::path downloads = pathFromUtf8(kDownloadFolder);
  if (std::error_code error = listEntries(downloads, entries)) {
    printError("%s", failureText("Couldn't list", downloads, error).c_str());
    return false;
  }
  for (const fs::path& entry : entries)
    if (isWaitingTrack(entry) && entryType(folder / entry.filename()) != fs::file_type::regular)
      return false;
  return true;
}

// The album `aside` (a hidden folder beside albums, in `artist`) was moved
// aside from, told by its tracks' album names and checked against the names
// the filing of `journal` uses; empty when it is not that filing's.
fs::path albumMovedAside(const fs::path& artist, const fs::path& aside, const fs::path& journal) {
  std::vector<fs::path> tracks;
  if (listEntries(aside, tracks)) return fs::path();
  for (const fs::path& track : tracks) {
    if (track.extension() != ".mp3") continue;
    const FiledTrack filed = readFiledTrack(track);
    if (!filed.readable) continue;
    const fs::path album =
        systemPath(artist / pathFromUtf8(folderName(filed.album, "Unknown Album")));
    if (isHiddenFolderOf(aside, album, "old") &&
        (journal == pathFromUtf8(kLegacyJournal) ||
         newFiling(album).journal.filename() == journal.filename()))
      return album;
  }
  return fs::path();
}

// After journals were set aside (`setAside`): each earlier album that a
// filing from here moved aside, under the music folder, and that no journal
// read (`named`) knows, is put back in its place when it is one of theirs and
// the place is free; otherwise a line says where it is.
void findAlbumsMovedAside(const std::string& musicFolder, const std::vector<fs::path>& setAside,
                          const std::vector<fs::path>& named) {
  const fs::path music = pathFromUtf8(musicFolder);
  std::vector<fs::path> artists;
  if (listEntries(musicFolder.empty() ? fs::path(".") : music, artists)) return;
  for (const fs::path& found : artists) {
    const fs::path artist = music / found.filename();
    std::vector<fs::path> entries;
    if (entryType(artist) != fs::file_type::directory || listEntries(artist, entries)) continue;
    for (const fs::path& entry : entries) {
      const fs::path aside = artist / entry.filename();
      if (!isAsideName(utf8FromPath(entry.filename())) ||
          entryType(aside) != fs::file_type::directory ||
          std::find(named.begin(), named.end(), aside) != named.end())
        continue;
      fs::path album;
      for (const fs::path& journal : setAside)
        if (album.empty()) album = albumMovedAside(artist, aside, journal);
      std::error_code error;
      if (!album.empty() && entryType(album) == fs::file_type::not_found) {
        fs::rename(aside, album, error);
        if (!error && flushToDisk(artist)) {
          printError("The earlier album %s, which a filing had moved aside, is back in its place",
                     utf8FromPath(album).c_str());
          continue;
        }
      }
      printError(
          "An earlier album that a filing moved aside is kept in %s; give it its name again to "
          "see it",
          utf8FromPath(aside).c_str());
    }
  }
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
    if (std::error_code error = removeTree(leftover)) {
      printError("%s", failureText("Couldn't remove", leftover, error).c_str());
      removed = false;
    }
  }
  return removed;
}

void finishInterruptedFiling(const std::string& musicFolder) {
  bool filed = false;    // the waiting tracks are in their album
  bool waiting = false;  // a filing waits for its album to be reachable
  std::vector<fs::path> setAside, named;
  for (const fs::path& path : journalsToSettle()) {
    Filing filing;
    if (!readJournal(path, filing)) {
      setAside.push_back(path);
      continue;
    }
    named.push_back(filing.aside);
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
  if (!setAside.empty()) findAlbumsMovedAside(musicFolder, setAside, named);
  // Tracks at the top of the download folder were tagged and never filed
  // (the next rip would empty the folder); once filed they are in the
  // library. What a power cut left empty holds no track.
  std::string folder;
  std::vector<std::string> problems;
  if (filed) {
    cleanTmpDownloadFolder(problems);
    printErrors(problems);
    return;
  }
  dropEmptyLeftovers(problems);
  const bool kept = downloadFolderHasTracks(problems) && keepUnfiledTracks(folder, problems);
  printErrors(problems);
  if (kept)
    printError(waiting
                   ? "The tracks of the last run could not be checked against their album; "
                     "they are kept in %s"
                   : "The last run was stopped before its tracks were filed; they are kept in %s",
               folder.c_str());
}
