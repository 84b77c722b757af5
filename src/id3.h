// ID3 tags of MP3 files, written and read with TagLib in the program itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// What a track's tag holds.
struct TrackTags {
  std::string title;
  std::string artist;
  std::string albumArtist;
  std::string album;
  std::uint64_t number = 0;
  std::string year;          // the year the track was released, e.g. "1975"; empty for none
  bool compilation = false;  // the album is a compilation of several artists (TCMP)
  // The front cover, as the bytes of a JPEG or PNG; empty for none.
  std::string picture;
  // The video the track came from, its watch link; empty for none.
  std::string link;
};

// Writes `copy` as the MP3 `source` with an ID3v2.3 tag holding `tags` and
// nothing else: title, artist, album artist, album, track number, the year
// (TYER, when there is one), TCMP 1 for a compilation, as Picard and beets
// write it, the picture as the front cover, described "Album
// cover", and the video's link both as the user text "purl" and as the
// comment, as yt-dlp's own metadata writes them. The source's audio frames
// follow as they are; its own tags (ID3v2, APE, ID3v1) are left out. In one
// pass, so that the audio is read once and written once. False, with `copy`
// perhaps cut short, when the source is no MPEG audio TagLib reads or the copy
// cannot be written.
bool writeTaggedCopy(const std::filesystem::path& source, const std::filesystem::path& copy,
                     const TrackTags& tags);

// What a track already filed says of itself.
struct FiledTrack {
  bool readable = false;    // it is MPEG audio with an ID3v2 tag TagLib reads
  std::string title;        // its title
  std::string artist;       // its artist (TPE1)
  std::string albumArtist;  // its album artist (TPE2)
  std::string album;        // its album (TALB)
  std::string link;         // its video's link (the "purl" user text); empty when it names none
  std::string year;         // its year (TYER); empty when it has none
  bool whole = false;       // its audio is all there: as long as its own header says (the
                            // Xing or Info frame), or else ending in a whole frame
};

FiledTrack readFiledTrack(const std::filesystem::path& file);

// True when `file` is MPEG audio that is all there, as FiledTrack::whole,
// with or without a tag.
bool readsAsWholeAudio(const std::filesystem::path& file);
