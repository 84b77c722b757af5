// The info record: the JSON document yt-dlp writes for a link, of which the
// rips read the title, the uploader (of the first entry, for a playlist) and
// the thumbnails' URLs (for a playlist also those of its first entry).
#pragma once

#include <istream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Dumps the link's info record into tmp/data.json, yt-dlp given `options`
// before "--dump-single-json", and parses it as readInfoRecord does. Returns
// the JSON boolean false when the file cannot be opened or holds no JSON
// document, with an "ERROR: " line unless `reportErrors` is false.
nlohmann::json writeAndReturnDataJson(const std::string& link,
                                      const std::vector<std::string>& options = {},
                                      bool reportErrors = true);

// Parses an info record as it is read, keeping only what the rips read: the
// top-level title, uploader, playlist_count, release_year, release_date,
// thumbnails (of each, its url) and entries (of each, its uploader; of the
// first that is an object, also its thumbnails);
// entries that are no object stay as they are. False when `in` holds no JSON
// document.
bool readInfoRecord(std::istream& in, nlohmann::json& record);

// Parses an info record from its text as readInfoRecord does. False when the
// text holds no JSON document.
bool parseInfoRecord(const std::string& text, nlohmann::json& record);

// The year a record says the video was released: its release_year (from
// YouTube Music's "(P) 2019"), else the year of its release_date ("20190503";
// "Released on: 2019-05-03"); empty when it gives neither as a year. Never the
// upload_date: a 1975 album may have been uploaded in 2018.
std::string releaseYear(const nlohmann::json& record);

// The text at a JSON pointer such as "/thumbnails/1/url". False with an
// "ERROR: " line naming the member when it is missing or not text.
bool textMember(const nlohmann::json& record, const std::string& pointer, std::string& text);
