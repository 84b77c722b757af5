// Tagging: title, artist, album, track number and the cover written into a
// copy of every downloaded track (id3.h), which then gets the track's name at
// the top of the download folder.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What the tracks of one rip are tagged with besides their own titles and
// numbers.
struct AlbumTags {
  std::string artist;
  std::string album;
  std::string cover;                    // the bytes of cover.jpg; empty when there is none
  std::vector<std::string> videoLinks;  // the link of video k at k - 1
};

// The album's tags, with the cover the download folder holds now.
AlbumTags albumTags(const std::string& artist, const std::string& album,
                    const std::vector<std::string>& videoLinks);

// Tags a copy of video `video`'s downloaded track as track `number`, in the
// video's own folder, where the tagging pass finds it; the copy is flushed to
// the disk. A playlist tags its tracks so while others still download. False
// when the track cannot be tagged (the pass then keeps it untagged).
bool tagDownloadedTrack(size_t video, size_t number, const AlbumTags& tags);

// The tagging pass: tags every downloaded track not tagged yet, numbered in
// playlist order, with the cover when the download folder holds one
// (cover.jpg) and its video's watch link (`videoLinks` as in AlbumTags), then
// gives each tagged copy its name at the top of the download folder (a name
// no other track there has, letter case ignored) and removes the sources. A
// track that cannot be tagged is kept there as it came.
void writeMetadataToTmpFolder(const std::string& artist, const std::string& album,
                              const std::vector<std::string>& videoLinks);
