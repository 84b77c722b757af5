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
  // ReplayGain 2.0 (loudness.h's texts), written as the user texts
  // REPLAYGAIN_TRACK_GAIN and REPLAYGAIN_TRACK_PEAK, the gating blocks as
  // PELLORIN_GATING_BLOCKS; empty for none. A track with them has room, its
  // tag's last two frames, for REPLAYGAIN_ALBUM_GAIN and REPLAYGAIN_ALBUM_PEAK
  // (writeAlbumGain); until then they say the track's own.
  std::string trackGain;
  std::string trackPeak;
  std::string gatingBlocks;
  // A track with no values of its own (too short or too quiet to measure)
  // that keeps the room for the album's all the same.
  bool albumGainOnly = false;
};

// Where a tagged copy keeps the room for its album gain: the offset of its
// album frames and how many bytes they may take. No bytes for a copy without
// ReplayGain.
struct AlbumGainRoom {
  long long at = 0;
  long long bytes = 0;
};

// Writes `copy` as the MP3 `source` with an ID3v2.3 tag holding `tags` and
// nothing else: title, artist, album artist, album, track number, the year
// (TYER, when there is one), TCMP 1 for a compilation, as Picard and beets
// write it, its ReplayGain as rsgain and beets write it (so a reused track's
// old RVA2 or RVAD frame goes), with the `room` kept for the album's, the
// picture as the front cover, described "Album cover", and the video's link
// both as the user text "purl" and as the comment, as yt-dlp's own metadata
// writes them. The source's audio frames follow as they are; its own tags
// (ID3v2, APE, ID3v1) are left out. In one pass, so that the audio is read
// once and written once. The room is the last two frames of the tag as it is
// written, found by walking its frames; should it not come out there, the
// copy has no room and no album values, and is tagged all the same. False,
// with `copy` perhaps cut short, when the source is no MPEG audio TagLib reads
// or the copy cannot be written.
bool writeTaggedCopy(const std::filesystem::path& source, const std::filesystem::path& copy,
                     const TrackTags& tags, AlbumGainRoom* room = nullptr);

// Writes the album's ReplayGain into the room a tagged copy keeps for it, the
// rest of the room left as the tag's padding. False when the copy cannot be
// written or the texts do not fit.
bool writeAlbumGain(const std::filesystem::path& copy, const AlbumGainRoom& room,
                    const std::string& gain, const std::string& peak);

// What a track already filed says of itself.
struct FiledTrack {
  bool readable = false;    // it is MPEG audio with an ID3v2 tag TagLib reads
  std::string title;        // its title
  std::string artist;       // its artist (TPE1)
  std::string albumArtist;  // its album artist (TPE2)
  std::string album;        // its album (TALB)
  std::string link;         // its video's link (the "purl" user text); empty when it names none
  std::string year;         // its year (TYER); empty when it has none
  std::string trackGain;    // its ReplayGain texts, as TrackTags has them; empty for none
  std::string trackPeak;
  std::string gatingBlocks;
  bool whole = false;  // its audio is all there: as long as its own header says (the
                       // Xing or Info frame), or else ending in a whole frame
  double seconds = 0;  // its length as its header says (else as its bit rate gives it);
                       // 0 when unknown
};

FiledTrack readFiledTrack(const std::filesystem::path& file);
