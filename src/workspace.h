// The workspace under tmp/, relative to the working folder, which every stage
// of a rip shares. It belongs to one run at a time: a second run started in
// the same folder would empty the first one's download folder and file its
// tracks.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Every fixed path of the workspace.
extern const char* const kWorkspaceFolder;  // "tmp"
extern const char* const kDataJsonFile;     // "tmp/data.json": the info record
extern const char* const kDumpErrorsFile;   // "tmp/data.err": what the record's dump told
// "tmp/urls.txt": a playlist's listing, a line for each video (its link,
// length, title and uploader).
extern const char* const kUrlsFile;
extern const char* const kListingErrorsFile;  // "tmp/urls.err": what the listing told
// "tmp/probe.json" and "tmp/probe.err": a video's record dumped again, to
// tell whether YouTube answers the session (heeding.h).
extern const char* const kProbeFile;
extern const char* const kProbeErrorsFile;
// "tmp/downloading": the downloads under way, each yt-dlp run's list of links
// (<run>.txt), its notes (<run>.done) and its videos (<run>/<id>/).
extern const char* const kDownloadingFolder;
// "tmp/finished": finished downloads kept until an album holding their tracks
// is filed, each in a folder named after its video's id.
extern const char* const kFinishedFolder;
// "tmp/tagging": each tagged copy while it is written, before it gets its
// name in the download folder.
extern const char* const kTaggingFolder;
// "tmp/download": the album being put together, its tagged tracks and its
// cover, until it is filed.
extern const char* const kDownloadFolder;
extern const char* const kCoverFileName;  // "cover.jpg", in the download folder
extern const char* const kCoverFile;      // "tmp/download/cover.jpg"
// "tmp/download/filing.mark": ties the tracks waiting in the download folder
// to the journal of the filing that is putting them in the library.
extern const char* const kFilingMarkFile;
extern const char* const kCoverBordersFile;  // "tmp/cover-borders.txt": what cropdetect saw
extern const char* const kCoverSquareFile;   // "tmp/cover-square.jpg": the square cut being made
extern const char* const kJournalFolder;     // "tmp/filings": a journal for each filing under way
extern const char* const kLegacyJournal;     // "tmp/filing.json": an earlier version's journal
extern const char* const kUnfiledFolder;     // "tmp/unfiled": tracks that could not be filed
extern const char* const kLockFile;          // "tmp/pellorin.lock", held for the whole run
extern const char* const kQueueFile;         // "tmp/queue": the links typed, until ripped
extern const char* const kPacingFile;        // "tmp/pacing.json": what YouTube taught, for an hour

// "tmp/download/" followed by `name`.
std::string inDownloadFolder(const std::string& name);

// The functions below print nothing: what went wrong is added to
// `problems`, one line each, for the stage's "ERROR: " lines.

// Makes tmp/ (on the disk: what is kept there depends on it), locks it for
// this run, and makes the download folder. False when another run holds the
// lock (nothing in tmp/ is changed then) or the folders cannot be made.
bool openWorkspace(std::vector<std::string>& problems);

// Empties the download folder, which itself stays (and is made again should it
// have been removed since start-up).
bool cleanTmpDownloadFolder(std::vector<std::string>& problems);

// Empties the download folder for a new rip. Tracks still waiting there (an
// earlier link's that could not be kept aside then) are first kept in
// tmp/unfiled (a line says where); when that fails too, nothing is removed
// and false returned.
bool emptyDownloadFolderForRip(std::vector<std::string>& problems);

// True when `entry`, at the top of the download folder, is a track waiting to
// be filed: a regular file, neither the cover nor the filing's mark, that
// holds data: a power cut leaves files that were never flushed empty, or
// with nothing but zeros where their start was.
bool isWaitingTrack(const std::filesystem::path& entry);

// True when the download folder holds a waiting track.
bool downloadFolderHasTracks(std::vector<std::string>& problems);

// Removes the files at the top of the download folder that hold no data.
void dropEmptyLeftovers(std::vector<std::string>& problems);

// Moves the download folder, with the tracks that could not be filed (its
// filing's mark left out), to the first free "tmp/unfiled/<n>" (given in
// `keptFolder`), where no later cleaning reaches, and makes the download
// folder again.
bool keepUnfiledTracks(std::string& keptFolder, std::vector<std::string>& problems);

// Empties a work folder of the workspace (the downloads under way, the tagged
// copies being written), making it when it is not there. False when
// something in it could not be removed.
bool emptyWorkFolder(const char* folder, std::vector<std::string>& problems);
