// An earlier rip of an album, as far as a new rip can reuse it: each track in
// the album's folder names the video it came from, so that a playlist ripped
// again downloads only its new videos.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

#include "downloads.h"

// One track of the earlier rip: its file, its title, whether its audio is all
// there, and its year.
struct EarlierTrack {
  std::filesystem::path file;
  std::string title;
  bool whole = false;
  std::string year;
};

struct EarlierAlbum {
  // True when the album's folder held nothing, or only tracks that could all
  // be read and name their videos: then nothing of it is lost when each of
  // them whose video is still listed is in the new rip. False for an album
  // from before the tracks named their videos, and for one with a track that
  // cannot be read.
  bool namesItsVideos = true;
  std::map<std::string, EarlierTrack> byVideo;  // by the id of the video
};

// What the album's folder `destination` holds of an earlier rip.
EarlierAlbum readEarlierAlbum(const std::filesystem::path& destination);

// The earlier album's whole track of the video `link` names; nullptr when it
// holds none.
const EarlierTrack* reusableTrack(const EarlierAlbum& album, const std::string& link);

// The earlier track as the track of the video `link` names, to be tagged
// afresh: named as its download would have named it ("_<title>.mp3").
VideoTrack earlierVideoTrack(const EarlierTrack& track, const std::string& link);
