#include "filing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "names.h"
#include "platform.h"
#include "utils.h"
#include "workspace.h"

namespace fs = std::filesystem;

namespace {

// One journal for each filing that is not settled yet, named after its album.
const char* const kJournalFolder = "tmp/filings";
// Where an earlier version kept its one journal; still settled at start.
const char* const kLegacyJournal = "tmp/filing.json";
// The name under which a file copied from another file system is written
// inside the staging folder before it gets its own.
const char* const kCopyName = ".pellorin-copy";

// The steps a filing has finished, as its journal records them.
const char* const kStarted = "started";  // the staging folder may exist
const char* const kStaged = "staged";    // it holds the whole new album, on the disk
const char* const kSwapped = "swapped";  // the new album is in the album's place

// One filing in progress: its journal, the album's folder, the staging folder
// that holds the new album, the name the earlier album is moved aside to, the
// identity of the staging folder once it is made (empty before) and the step
// it has finished.
struct Filing {
  fs::path journal;
  fs::path destination;
  fs::path staging;
  fs::path aside;
  std::string staged;
  std::string phase = kStarted;
};

std::string hexHash(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// The hidden folder of `destination`'s filing for `kind` ("new" or "old"),
// as an earlier version named it; stagingFolder adds the working folder.
// The album's own name may already be as long as a name can be.
fs::path hiddenFolder(const fs::path& destination, const char* kind) {
  return destination.parent_path() / pathFromUtf8(std::string(".pellorin-") + kind + "-" +
                                                  hexHash(utf8FromPath(destination.filename())));
}

// What stands at `path` itself, a link not followed; file_type::none when
// the system could not tell.
fs::file_type entryType(const fs::path& path) {
  std::error_code error;
  fs::file_status status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) return fs::file_type::not_found;
  return error ? fs::file_type::none : status.type();
}

bool sameEntry(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

void removeQuietly(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
}

fs::path journalFor(const fs::path& destination) {
  return pathFromUtf8(std::string(kJournalFolder) + "/" + hexHash(utf8FromPath(destination)) +
                      ".json");
}

bool writeJournal(const Filing& filing) {
  const nlohmann::json journal = {{"destination", utf8FromPath(filing.destination)},
                                  {"staging", utf8FromPath(filing.staging)},
                                  {"aside", utf8FromPath(filing.aside)},
                                  {"staged", filing.staged},
                                  {"phase", filing.phase}};
  std::error_code error;
  fs::create_directories(filing.journal.parent_path(), error);
  std::string reason;
  if (!writeFileAtomically(filing.journal, journal.dump() + "\n", reason)) {
    printError("Couldn't write %s: %s", utf8FromPath(filing.journal).c_str(), reason.c_str());
    return false;
  }
  return true;
}

void removeJournal(const Filing& filing) {
  std::error_code error;
  fs::remove(filing.journal, error);
}

// True when `path` is one of the names `destination`'s filing may use for
// `kind`: this working folder's, or an earlier version's (no working folder in it).
bool isHiddenFolderOf(const fs::path& path, const fs::path& destination, const char* kind) {
  return path == stagingFolder(destination, kind) || path == hiddenFolder(destination, kind);
}

// Moves a journal that cannot be trusted out of the way, changing nothing else.
void setJournalAside(const fs::path& journal, const char* why) {
  fs::path aside = journal;
  aside += ".damaged";
  std::error_code error;
  fs::remove_all(aside, error);
  fs::rename(journal, aside, error);
  printError("%s %s; it is kept as %s and nothing was changed", utf8FromPath(journal).c_str(), why,
             utf8FromPath(error ? journal : aside).c_str());
}

// Reads the journal at `path` into `filing`. It is trusted only as far as it
// names the hidden folders of its own album, beside it; one that is no
// regular file, cannot be read, or names anything else is set aside with an
// "ERROR: " line, and false returned.
bool readJournal(const fs::path& path, Filing& filing) {
  if (entryType(path) != fs::file_type::regular) {
    setJournalAside(path, "is no file");
    return false;
  }
  std::string text;
  if (!readWholeFile(utf8FromPath(path), text)) {
    setJournalAside(path, "cannot be read");
    return false;
  }
  const nlohmann::json journal = nlohmann::json::parse(text, nullptr, false);
  const char* keys[] = {"destination", "staging", "aside", "staged"};
  bool readable = journal.is_object();
  for (const char* key : keys) {
    auto found = readable ? journal.find(key) : journal.end();
    readable = readable && found != journal.end() && found->is_string();
  }
  if (!readable) {
    printError("%s is unreadable; an interrupted filing could not be checked",
               utf8FromPath(path).c_str());
    std::error_code error;
    fs::remove(path, error);
    return false;
  }
  filing.journal = path;
  filing.destination = pathFromUtf8(journal["destination"].get<std::string>());
  filing.staging = pathFromUtf8(journal["staging"].get<std::string>());
  filing.aside = pathFromUtf8(journal["aside"].get<std::string>());
  filing.staged = journal["staged"].get<std::string>();
  auto phase = journal.find("phase");
  filing.phase = phase != journal.end() && phase->is_string() ? phase->get<std::string>() : "";
  const std::string album = utf8FromPath(filing.destination.filename());
  if (album.empty() || album == "." || album == ".." ||
      !isHiddenFolderOf(filing.staging, filing.destination, "new") ||
      !isHiddenFolderOf(filing.aside, filing.destination, "old")) {
    setJournalAside(path, "names folders that are not its album's own");
    return false;
  }
  return true;
}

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

// Every file at the top of the download folder is in `folder` under its own
// name and with its size: the tracks waiting there were filed.
bool tracksAreIn(const fs::path& folder) {
  std::vector<fs::path> entries;
  if (!listFolder(pathFromUtf8(kDownloadFolder), entries)) return false;
  for (const fs::path& entry : entries) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(entry, error))) continue;
    const fs::path filed = folder / entry.filename();
    if (entryType(filed) != fs::file_type::regular ||
        fs::file_size(filed, error) != fs::file_size(entry, error) || error)
      return false;
  }
  return true;
}

// Leaves the album's folder whole after a filing that was stopped: puts the
// earlier album back when only its aside copy is left, then removes the
// staging and aside folders. `newIsIn` tells whether the album's folder is
// now the staged one. False (with an "ERROR: " line) when that could not be
// done; nothing that holds the only copy of an album is removed then.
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
    std::error_code error;
    if (entryType(leftover) == fs::file_type::not_found) continue;
    fs::remove_all(leftover, error);
    if (error) {
      printError("Couldn't remove %s: %s", utf8FromPath(leftover).c_str(), error.message().c_str());
      removed = false;
    }
  }
  return removed;
}

// Puts one file into `folder` under its own name: a hard link where the file
// system allows one, otherwise a copy written under a temporary name first.
// False with the system's words in `reason`.
bool placeFile(const fs::path& file, const fs::path& folder, std::string& reason) {
  const fs::path target = folder / file.filename();
  std::error_code error;
  fs::create_hard_link(file, target, error);
  if (!error) return true;
  const fs::path copy = folder / kCopyName;
  error.clear();
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing, error);
  if (error) {
    reason = error.message();
    removeQuietly(copy);
    return false;
  }
  return replaceAtomically(copy, target, reason);
}

// Puts the staging folder's list of its files on the disk.
bool flushStaging(const fs::path& staging) {
  if (flushToDisk(staging)) return true;
  printError("Couldn't write %s to the disk", utf8FromPath(staging).c_str());
  return false;
}

// Fills the staging folder with the files at the top of the download folder.
bool stageFiles(const fs::path& staging) {
  const fs::path downloads = pathFromUtf8(kDownloadFolder);
  std::error_code error;
  for (fs::directory_iterator it(downloads, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    std::error_code kind;
    if (!fs::is_regular_file(it->symlink_status(kind))) continue;
    std::string reason;
    if (!placeFile(it->path(), staging, reason)) {
      printError("Couldn't copy %s to %s: %s", utf8FromPath(it->path()).c_str(),
                 utf8FromPath(staging).c_str(), reason.c_str());
      return false;
    }
    // On the disk before the swap: a power cut after it must not leave the
    // album with empty or short files.
    if (!flushToDisk(staging / it->path().filename())) {
      printError("Couldn't write %s to the disk", utf8FromPath(it->path()).c_str());
      return false;
    }
  }
  if (error) {
    printError("Couldn't list %s: %s", kDownloadFolder, error.message().c_str());
    return false;
  }
  return true;
}

// Puts the staging folder in the album's place. `old` is then where the
// earlier album (or link) is, empty when there was none. On failure the
// album's folder is as it was.
bool swapIn(const Filing& filing, fs::path& old, std::error_code& error) {
  old.clear();
  if (entryType(filing.destination) == fs::file_type::not_found) {
    fs::rename(filing.staging, filing.destination, error);
    return !error;
  }
  if (exchangeEntries(filing.staging, filing.destination, error)) {
    old = filing.staging;
    return true;
  }
  if (error != std::errc::function_not_supported) return false;
  fs::rename(filing.destination, filing.aside, error);
  if (error) return false;
  fs::rename(filing.staging, filing.destination, error);
  if (error) {
    std::error_code back;
    fs::rename(filing.aside, filing.destination, back);
    return false;
  }
  old = filing.aside;
  return true;
}

// Ends the journal of a filing whose tracks have been dealt with. When
// something is left to tidy, the journal stays for the next start, but without
// the staging identity: it tells nothing about tracks that a later rip leaves
// in the download folder, which must never be taken for this filing's.
void closeJournal(Filing filing, bool settled) {
  if (settled) {
    removeJournal(filing);
    return;
  }
  filing.staged.clear();
  writeJournal(filing);
}

// Gives up a filing before its album got in: the earlier album stays (or is
// put back), and the staging folder goes.
void abandon(const Filing& filing) {
  bool newIsIn;
  closeJournal(filing, settleAlbum(filing, newIsIn));
}

}  // namespace

fs::path stagingFolder(const fs::path& destination, const char* kind) {
  // Runs from other working folders file through names of their own, so that
  // none clears another's.
  std::error_code error;
  fs::path folder = hiddenFolder(destination, kind);
  folder += pathFromUtf8("-" + hexHash(utf8FromPath(fs::absolute(".", error))));
  return folder;
}

bool replaceAlbum(const fs::path& destination) {
  Filing filing{journalFor(destination),           destination, stagingFolder(destination, "new"),
                stagingFolder(destination, "old"), "",          kStarted};
  const std::string shown = utf8FromPath(destination);
  // What an earlier filing of this album may have left, with no journal of ours.
  bool ignored;
  if (!settleAlbum(filing, ignored)) return false;
  const fs::file_type type = entryType(destination);
  if (type != fs::file_type::not_found && type != fs::file_type::directory &&
      type != fs::file_type::symlink) {
    std::error_code cause = type == fs::file_type::none
                                ? std::make_error_code(std::errc::io_error)
                                : std::make_error_code(std::errc::not_a_directory);
    printError("Couldn't create %s: %s", shown.c_str(), cause.message().c_str());
    return false;
  }
  // An earlier album that cannot be removed would stay hidden after the swap.
  std::string obstacle;
  if (type == fs::file_type::directory && !removableTree(destination, obstacle)) {
    printError("Couldn't replace %s: the earlier album cannot be removed (%s)", shown.c_str(),
               obstacle.c_str());
    return false;
  }

  if (!writeJournal(filing)) return false;
  std::error_code error;
  fs::create_directory(filing.staging, error);
  if (error) {
    printError("Couldn't create %s: %s", shown.c_str(), error.message().c_str());
    abandon(filing);
    return false;
  }
  filing.staged = entryIdentity(filing.staging);
  if (!writeJournal(filing) || !stageFiles(filing.staging) || !flushStaging(filing.staging)) {
    abandon(filing);
    return false;
  }
  filing.phase = kStaged;
  if (!writeJournal(filing)) {
    abandon(filing);
    return false;
  }
  fs::path old;
  if (!swapIn(filing, old, error)) {
    printError("Couldn't replace %s: %s", shown.c_str(), error.message().c_str());
    abandon(filing);
    return false;
  }
  if (!flushToDisk(destination.parent_path()))
    printError("Couldn't write %s to the disk", utf8FromPath(destination.parent_path()).c_str());
  filing.phase = kSwapped;
  writeJournal(filing);
  // The new album is in place. Should the earlier one resist removal, the
  // next start tries again.
  bool finished = true;
  if (!old.empty()) {
    fs::remove_all(old, error);
    if (error) {
      printError("Couldn't remove %s: %s", utf8FromPath(old).c_str(), error.message().c_str());
      finished = false;
    }
  }
  cleanTmpDownloadFolder();
  closeJournal(filing, finished);
  return true;
}

void finishInterruptedFiling() {
  std::vector<fs::path> journals;
  if (entryType(pathFromUtf8(kLegacyJournal)) != fs::file_type::not_found)
    journals.push_back(pathFromUtf8(kLegacyJournal));
  std::vector<fs::path> found;
  if (entryType(pathFromUtf8(kJournalFolder)) == fs::file_type::directory &&
      listFolder(pathFromUtf8(kJournalFolder), found)) {
    std::sort(found.begin(), found.end());
    for (const fs::path& journal : found) {
      if (journal.extension() == ".json")
        journals.push_back(journal);
      else if (journal.extension() == ".new")
        removeQuietly(journal);  // a draft never written in full
    }
  }

  bool filed = false;    // the waiting tracks are in their album
  bool waiting = false;  // a filing waits for its album to be reachable
  for (const fs::path& path : journals) {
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
    filed = filed || (newIsIn && tracksAreIn(filing.destination));
    closeJournal(filing, settled);
  }
  // Tracks at the top of the download folder were tagged and never filed
  // (the next rip would empty the folder); once filed they are in the library.
  std::string kept;
  if (filed)
    cleanTmpDownloadFolder();
  else if (downloadFolderHasTracks() && keepUnfiledTracks(kept))
    printError(waiting
                   ? "The tracks of the last run could not be checked against their album; "
                     "they are kept in %s"
                   : "The last run was stopped before its tracks were filed; they are kept in %s",
               kept.c_str());
}

bool touchesWorkspace(const fs::path& destination) {
  std::error_code error;
  const fs::path work = fs::current_path(error);
  if (error) return false;
  // The folders above the album resolved (links, ".."), the album itself not.
  const fs::path absolute = fs::absolute(plainPath(destination), error);
  if (error) return false;
  const fs::path parent = fs::weakly_canonical(absolute.parent_path(), error);
  if (error) return false;
  const fs::path album = parent / absolute.filename();
  const bool albumIsFolder = entryType(album) == fs::file_type::directory;
  for (const char* own : {"tmp", "bin"}) {
    const fs::path ownFolder = work / own;
    // Inside: the album's parent, or a folder above it, is tmp/ or bin/.
    for (fs::path folder = album.parent_path();; folder = folder.parent_path()) {
      if (sameEntry(folder, ownFolder)) return true;
      if (folder == folder.parent_path()) break;
    }
    // Holds: the album's folder is tmp/ or bin/, or a folder above them.
    if (!albumIsFolder) continue;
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
      return !fs::is_empty(destination, error) || error;
    }
    default:
      return true;
  }
}

std::string musicFolder() {
  std::string profile;
  if (environmentVariable("USERPROFILE", profile)) return profile + "/Music";
  return defaultMusicFolder();
}

std::filesystem::path destinationFolder(const std::string& musicFolder, const std::string& artist,
                                        const std::string& album) {
  return systemPath(pathFromUtf8(musicFolder) / pathFromUtf8(folderName(artist, "Unknown Artist")) /
                    pathFromUtf8(folderName(album, "Unknown Album")));
}

bool moveAndSortTmpFilesToFolder(const std::string& musicFolder, const std::string& artist,
                                 const std::string& album) {
  const fs::path destination = destinationFolder(musicFolder, artist, album);
  const std::string shown = utf8FromPath(destination);
  if (touchesWorkspace(destination)) {
    printError("Won't file into %s: it is, holds or lies inside this folder's tmp/ or bin/",
               shown.c_str());
    return false;
  }
  std::error_code error;
  fs::create_directories(destination.parent_path(), error);
  if (error) {
    printError("Couldn't create %s: %s", shown.c_str(), error.message().c_str());
    return false;
  }
  return replaceAlbum(destination);
}
