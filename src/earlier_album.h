// An earlier rip of an album, as far as a new rip can reuse it: each track in
// the album's folder names the video it came from, so that a playlist ripped
// again downloads only its new videos.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

#include "track.h"

// One track of the earlier rip: its file, what its tags say of it, and
// whether its audio is all there.
struct EarlierTrack {
  std::filesystem::path file;
  TrackFields fields;
  std::string albumArtist;
  bool whole = false;
  Loudness loudness;  // what its ReplayGain tags say; not measured when it has none
};

struct EarlierAlbum {
  // True when the album's folder held nothing, or only tracks that could all
  // be read and name their videos: then nothing of it is lost when each of
  // them whose video is still listed is in the new rip. False for an album
  // from before the tracks named their videos, and for one with a track that
  // cannot be read.
  bool namesItsVideos = true;
  std::map<std::string, EarlierTrack> byVideo;  // by its trackKey: the video's id (and start)
};

// What the album's folder `destination` holds of an earlier rip.
EarlierAlbum readEarlierAlbum(const std::filesystem::path& destination);

// The earlier album's whole track of the `listed` video (or chapter);
// nullptr when it holds none.
const EarlierTrack* reusableTrack(const EarlierAlbum& album, const ListedVideo& listed);

// The earlier track as the track of the `listed` video, to be tagged afresh
// with its own fields. A track an earlier version tagged is mended from the
// listing: its title when it is the listed one's file name (it was written
// from the file yt-dlp made), its artist when it is the album artist's and
// the video's uploader is someone else (it was copied from the album).
VideoTrack earlierVideoTrack(const EarlierTrack& track, const ListedVideo& listed);
