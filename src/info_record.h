// What yt-dlp says of a link, read in one place: the info record it dumps
// for the link (of which the rips read the title, the uploader, of the first
// entry that names one for a playlist, the length, a video's chapters, the thumbnails' URLs, for
// a playlist also those of its first entry, and how many videos a playlist
// holds), the line its listing gives each video, and the note a download run
// writes of each video it finished. Parsing only: the calls of yt-dlp are the
// stages' (record_dump.h, listing.h, downloads.h); nothing here prints.
#pragma once

#include <cstddef>
#include <istream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "result.h"
#include "track.h"

// Parses an info record as it is read, keeping only what the rips read: the
// top-level title, uploader, duration, chapters, playlist_count,
// release_year, release_date, thumbnails (of each, its url) and entries (of each, its uploader; of
// the first that is an object, also its thumbnails); entries that are no object stay as they are.
// False when `in` holds no JSON document.
bool readInfoRecord(std::istream& in, nlohmann::json& record);

// Parses an info record from its text as readInfoRecord does. False when the
// text holds no JSON document.
bool parseInfoRecord(const std::string& text, nlohmann::json& record);

// The text at a JSON pointer such as "/thumbnails/1/url"; the problem names
// the member when it is missing or not text.
Result<std::string> textMember(const nlohmann::json& record, const std::string& pointer);

// The uploader a video's record names (its "uploader" as text).
Result<std::string> videoUploader(const nlohmann::json& record);

// The uploader of a playlist's first entry that names one; unavailable videos
// are null.
Result<std::string> playlistUploader(const nlohmann::json& record);

// True when the playlist record's first entry names its uploader: a record of
// the first video alone then gives the album's names.
bool firstEntryNamesUploader(const nlohmann::json& record);

// How many videos the record says the playlist holds: its playlist_count,
// else, when every entry was resolved (`resolvedAll`), their number; 0 when
// it cannot tell.
size_t expectedVideos(const nlohmann::json& record, bool resolvedAll);

// The pictures to try for the cover, best first: the record's thumbnails from
// the end (yt-dlp lists them worst to best), then those of its first entry
// (a playlist's first video) the same way. Entries without a text url are
// left out, and a URL named twice is tried once.
std::vector<std::string> coverCandidates(const nlohmann::json& record);

// The artist a video's uploader stands for: the name less " - Topic".
std::string artistOfUploader(const std::string& uploader);

// What a video's own record (a download run's note of it) says of its
// track: its title, its artists (YouTube Music's "artists", joined as yt-dlp
// joins "artist") or else its uploader less " - Topic", and the year of its
// release: its release_year (from YouTube Music's "(P) 2019"), else the year
// of its release_date ("20190503"), never its upload_date (a 1975 album may
// have been uploaded in 2018). False when the record gives no title as text (the year is
// still read).
bool trackFieldsOf(const nlohmann::json& record, TrackFields& fields);

// A line of a download run's note of a video it finished: its link as the
// run was given it, its file, and what its record says of its track
// (trackFieldsOf; `described` false when it gives no title). False when the
// line is no such note.
bool readDownloadNote(const std::string& line, std::string& link, std::string& file,
                      TrackFields& fields, bool& described);

// The video a video's own record stands for, as a listing would name it: at
// `link`, with the record's title, uploader and length.
ListedVideo listedVideoOfRecord(const nlohmann::json& record, const std::string& link);

// A line of a playlist's listing, one JSON object a video (its webpage_url,
// duration, title and uploader): the video it names. A line that is no such
// object, or names no link, is a video with an empty link.
ListedVideo listedVideo(const std::string& line);
