// A video record's chapters, of any bytes, as the album they make: either no
// tracks and a reason (or none, for no chapters), or between 3 and 99 tracks
// that run from 0 each to where the next starts, none short, each titled with
// a title of at most kLongestChapterTitle bytes and no control byte. The same
// bytes as the start of an MP3 whose Info frame tells its length: none, or a
// length and a rate an MP3 can have. And as a video title: no names, or both.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "chapter_cut.h"
#include "chapters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<GaplessLength> length = gaplessLength(text);
  const long rate = length ? length->rate : 0;
  if (length && (length->samples <= 0 || (rate != 48000 && rate != 44100 && rate != 32000 &&
                                          rate != 24000 && rate != 22050 && rate != 16000 &&
                                          rate != 12000 && rate != 11025 && rate != 8000)))
    std::abort();

  const std::optional<AlbumNames> names = albumNamesOfTitle(text);
  if (names && (names->artist.empty() || names->album.empty())) std::abort();

  const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
  if (record.is_discarded()) return 0;
  const ChapterAlbum album = chapterAlbum(record, "Artist");
  if (album.tracks.empty()) return 0;
  if (!album.oneTrack.empty() || album.tracks.size() < kMinAlbumTracks ||
      album.tracks.size() > kMaxAlbumTracks || album.tracks.front().start != 0)
    std::abort();
  for (size_t i = 0; i < album.tracks.size(); ++i) {
    const ChapterTrack& track = album.tracks[i];
    if (track.end - track.start < kShortestTrack || track.title.empty() ||
        track.title.size() > kLongestChapterTitle)
      std::abort();
    if (i + 1 < album.tracks.size() && track.end != album.tracks[i + 1].start) std::abort();
    for (char c : track.title)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  }
  return 0;
}
