// The program's reach into the world: the tools (yt-dlp, ffmpeg), the cover
// download, tagging, the workspace under tmp/ and filing into the library.
#pragma once

#include <cstdint>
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
// `outputFile`, the tool's standard output goes there. Always true.
bool ytdlp(const std::vector<std::string>& args, const std::string& outputFile = "");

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

// Has yt-dlp download the link's audio as "_<title>.mp3" into the download folder.
// False only for an empty link.
bool downloadVideo(const std::string& link);

// True when the download folder holds anything but the cover.
bool downloadFolderHasTracks();

// Fetches the cover into the download folder as cover.jpg, converted to JPEG when
// it arrived in another format. False (and no cover.jpg) when that failed.
bool downloadImageToTmpFolder(const std::string& url);

// Fetches the cover, then tags every track of the download folder, numbered in
// listing order, replacing each by its tagged copy.
void writeMetadataToTmpFolder(const std::string& artist, const std::string& album,
                              const std::string& coverUrl);

// Writes the tagged copy of one track, with the cover when there is one.
// True when the tagged copy was written; the source is left in place.
bool metadata(const std::string& trackFile, const std::string& artist, const std::string& album,
              std::uint64_t trackNumber);

// Moves everything in the download folder into musicFolder/artist/album, which
// is created, or emptied when it holds an earlier rip.
bool moveAndSortTmpFilesToFolder(const std::string& musicFolder, const std::string& artist,
                                 const std::string& album);

// Moves the download folder, with the tracks that could not be filed, to the
// first free "tmp/unfiled/<n>" (given in `keptFolder`), where no later
// cleaning reaches, and makes the download folder again.
bool keepUnfiledTracks(std::string& keptFolder);

// The title a track file's name stands for: "_Song.mp3" gives "Song".
std::string trackName(const std::string& fileName);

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
