// ID3 tags of MP3 files, written and read with TagLib in the program itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// What a track's tag holds.
struct TrackTags {
  std::string title;
  std::string artist;
  std::string album;
  std::uint64_t number = 0;
  // The front cover, as the bytes of a JPEG or PNG; empty for none.
  std::string picture;
};

// Makes the tag of the MP3 `file` an ID3v2.3 tag holding `tags` and nothing
// else (title, artist, album, track number and the picture as the front cover,
// described "Album cover"); any other tag of the file (ID3v1, APE) goes. The
// audio frames stay as they are. False when TagLib cannot read the file as
// MPEG audio or write it.
bool writeId3Tags(const std::filesystem::path& file, const TrackTags& tags);
