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
  // The video the track came from, its watch link; empty for none.
  std::string link;
};

// Makes the tag of the MP3 `file` an ID3v2.3 tag holding `tags` and nothing
// else (title, artist, album, track number, the picture as the front cover,
// described "Album cover", and the video's link both as the user text "purl"
// and as the comment, as yt-dlp's own metadata writes them); any other tag of
// the file (ID3v1, APE) goes. The audio frames stay as they are. False when
// TagLib cannot read the file as MPEG audio or write it.
bool writeId3Tags(const std::filesystem::path& file, const TrackTags& tags);

// Writes `copy` as the MP3 `source` would be after writeId3Tags: the new tag,
// then the source's audio as it is, without its tags; in one pass, so that
// the audio is read once and written once. False, with `copy` perhaps cut
// short, when the source is no MPEG audio TagLib reads or the copy cannot be
// written.
bool writeTaggedCopy(const std::filesystem::path& source, const std::filesystem::path& copy,
                     const TrackTags& tags);

// What a track already filed says of itself.
struct FiledTrack {
  bool readable = false;  // it is MPEG audio with an ID3v2 tag TagLib reads
  std::string title;      // its title
  std::string link;       // its video's link (the "purl" user text); empty when it names none
  bool whole = false;     // its audio is all there: as long as its own header says (the
                          // Xing or Info frame), or else ending in a whole frame
};

FiledTrack readFiledTrack(const std::filesystem::path& file);
