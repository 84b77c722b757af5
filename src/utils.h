// The program's reach into the world: the tools (yt-dlp, ffmpeg), the cover
// download, tagging, the workspace under tmp/ and filing into the library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Workspace, relative to the working directory.
extern const char* const kDataJsonFile;    // "tmp/data.json"
extern const char* const kUrlsFile;        // "tmp/urls.txt"
extern const char* const kDownloadFolder;  // "tmp/download"
extern const char* const kCoverFileName;   // "cover.jpg"
extern const char* const kUnfiledFolder;   // "tmp/unfiled"

// USERPROFILE + "/Music"; otherwise the system's usual music folder, or "".
std::string musicFolder();

// Runs yt-dlp with the JavaScript runtime pair in front of `args`; with
// `outputFile`, the tool's standard output goes there. Returns its exit
// status (kProcessFailed when it did not start or was killed).
int ytdlp(const std::vector<std::string>& args, const std::string& outputFile = "");

// Dumps the link's info record into tmp/data.json and parses it as
// readInfoRecord does. Returns the JSON boolean false when the file cannot be
// opened or holds no JSON document.
nlohmann::json writeAndReturnDataJson(const std::string& link);

// Parses an info record as it is read, keeping only what the rips read: the
// top-level title, uploader, thumbnails (of each, its url) and entries (of
// each, its uploader); entries that are no object stay as they are. False
// when `in` holds no JSON document.
bool readInfoRecord(std::istream& in, nlohmann::json& record);

// Parses an info record from its text as readInfoRecord does. False when the
// text holds no JSON document.
bool parseInfoRecord(const std::string& text, nlohmann::json& record);

// Empties the download folder, which itself stays.
bool cleanTmpDownloadFolder();

// The folder that video `number` (its place in the playlist, from 1; 1 for a
// single video) downloads into: "tmp/download/<number>".
std::string videoFolder(size_t number);

// Has yt-dlp download the link's audio as "_<title>.mp3" into the video's own
// folder, and gives its exit status. False only for an empty link.
bool downloadVideo(const std::string& link, size_t number, int& exitStatus);

// Keeps the track video `number` brought: the one complete MP3 in its folder,
// when yt-dlp ended with status 0. Everything else there (".part", ".webm",
// ".temp.mp3", ".ytdl" files) is removed, and the folder too when no track
// came. False when no track came.
bool keepDownloadedTrack(size_t number, int exitStatus);

// The downloaded tracks in playlist order: the MP3 in each numbered folder.
std::vector<std::filesystem::path> downloadedTracks();

// True when the download folder holds a file at its top other than the cover:
// a track that was tagged (or kept as it came) and is waiting to be filed.
bool downloadFolderHasTracks();

// Fetches the cover into the download folder as cover.jpg, converted to JPEG when
// it arrived in another format. False (and no cover.jpg) when that failed.
bool downloadImageToTmpFolder(const std::string& url);

// Fetches the cover, then tags the downloaded tracks, numbered in playlist
// order, into the top of the download folder, each under a name no other
// track there has (letter case ignored), and removes the sources. A track
// that cannot be tagged is kept there as it came.
void writeMetadataToTmpFolder(const std::string& artist, const std::string& album,
                              const std::string& coverUrl);

// Writes `taggedFile`, the tagged copy of one track, with the cover when there
// is one; its title is the track's name. True when the tagged copy was
// written; the source is left in place.
bool metadata(const std::string& trackFile, const std::string& taggedFile,
              const std::string& artist, const std::string& album, std::uint64_t trackNumber);

// musicFolder/artist/album, each name made into one folder name.
std::filesystem::path destinationFolder(const std::string& musicFolder, const std::string& artist,
                                        const std::string& album);

// Files everything at the top of the download folder as the album
// musicFolder/artist/album, replacing an earlier rip of it all at once.
// Refuses a destination that touches the working folder's tmp/ or bin/.
bool moveAndSortTmpFilesToFolder(const std::string& musicFolder, const std::string& artist,
                                 const std::string& album);

// Moves the download folder, with the tracks that could not be filed, to the
// first free "tmp/unfiled/<n>" (given in `keptFolder`), where no later
// cleaning reaches, and makes the download folder again.
bool keepUnfiledTracks(std::string& keptFolder);

// The title a track file's name stands for: "_Song.mp3" gives "Song".
std::string trackName(const std::string& fileName);

// The text with upper-case letters made lower case, as a file system that
// ignores case compares names (ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic letters).
std::string foldCase(const std::string& text);

// `stem` + `extension`, or with " (2)", " (3)", ... before the extension: the
// first that is neither in `taken` (folded names) nor in the download folder,
// cut to 255 bytes. Its folded form is added to `taken`.
std::string freeFileName(const std::string& stem, const std::string& extension,
                         std::vector<std::string>& taken);

// `name` made into one folder name that every system accepts; `fallback` when
// nothing usable is left.
std::string folderName(const std::string& name, const std::string& fallback);

// Each line of a text file, without its line end (LF or CR LF). False when the
// file cannot be opened.
bool readLines(const std::string& file, std::vector<std::string>& lines);

// The lines of a text as readLines gives them.
std::vector<std::string> linesFromText(const std::string& text);

// The text at a JSON pointer such as "/thumbnails/1/url". False with an
// "ERROR: " line naming the member when it is missing or not text.
bool textMember(const nlohmann::json& record, const std::string& pointer, std::string& text);

// Removes every match of `pattern` (a literal text) from `text`.
std::string removeAll(const std::string& text, const std::string& pattern);
