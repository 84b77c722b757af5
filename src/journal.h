// The journal of a filing: what a filing of one album is about to do and the
// step it has finished, kept in tmp/filings/<hash of the album>.json so that
// the next start can finish or undo a filing that was stopped half-way. With
// it, the hidden folders beside the album that a filing works through, which
// are the only folders a journal may name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The steps a filing has finished, as its journal records them.
extern const char* const kStarted;  // the staging folder may exist
extern const char* const kStaged;   // it holds the whole new album, on the disk
extern const char* const kSwapped;  // the new album is in the album's place

// One filing in progress: its journal, the album's folder, the staging folder
// that holds the new album, the name the earlier album is moved aside to, the
// identity of the staging folder once it is made (empty before), the step it
// has finished, and the mark of the tracks it files (empty in the journal of
// an earlier version).
struct Filing {
  std::filesystem::path journal;
  std::filesystem::path destination;
  std::filesystem::path staging;
  std::filesystem::path aside;
  std::string staged;
  std::string phase = kStarted;
  std::string mark;
};

// The hidden names, beside the album's folder, of the new album while it is
// put together ("new") and of the earlier album while it is replaced ("old"),
// for runs from this working folder.
std::filesystem::path stagingFolder(const std::filesystem::path& destination, const char* kind);

// True when `path` is one of the names `destination`'s filing may use for
// `kind`: this working folder's, or an earlier version's (no working folder in it).
bool isHiddenFolderOf(const std::filesystem::path& path, const std::filesystem::path& destination,
                      const char* kind);

// True for a name that a filing from this working folder (or an earlier
// version's) moves an earlier album aside to while it replaces it.
bool isAsideName(const std::string& name);

// A filing of `destination` that has not started: its journal and hidden folders.
Filing newFiling(const std::filesystem::path& destination);

// Gives the filing a mark of its own and leaves it beside the tracks it files
// (kFilingMarkFile). Every rip empties the download folder before it puts
// its own tracks there, so the mark is gone once other tracks wait there:
// should the journal outlive the filing (it could not be removed), the next
// start never takes those tracks for this filing's. A mark that cannot be
// written only means that the next start keeps the tracks aside.
void markWaitingTracks(Filing& filing);

// True when the tracks in the download folder are those of `filing`: its mark
// lies beside them (or the journal is an earlier version's, which has none).
bool marksWaitingTracks(const Filing& filing);

// Writes the journal whole (a temporary name, flushed, renamed). False with an
// "ERROR: " line when it could not be written.
bool writeJournal(const Filing& filing);

// Ends the journal of a filing whose tracks have been dealt with. When
// something is left to tidy (`settled` false), the journal stays for the next
// start, but without the staging identity: it tells nothing about tracks that
// a later rip leaves in the download folder, which must never be taken for
// this filing's.
void closeJournal(Filing filing, bool settled);

// The journals a start has to settle, in a steady order: an earlier version's
// tmp/filing.json, then those of tmp/filings. Drafts never written in full
// are removed.
std::vector<std::filesystem::path> journalsToSettle();

// Reads the journal at `path` into `filing`. It is trusted only as far as it
// names the hidden folders of its own album, beside it; one that is no
// regular file, cannot be read or parsed, or names anything else is set aside
// as "<path>.damaged" with an "ERROR: " line, and false returned.
bool readJournal(const std::filesystem::path& path, Filing& filing);
