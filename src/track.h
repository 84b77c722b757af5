// The values a rip hands from stage to stage about its videos: what the
// listing says of each, and each video's track with its own fields.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "loudness.h"

// What a track's own video says of it.
struct TrackFields {
  std::string title;   // the video's title, exactly
  std::string artist;  // its artists as yt-dlp joins them, else its uploader less " - Topic";
                       // empty when unknown (the album's artist then stands in)
  std::string year;    // the year of its release; empty when unknown
};

// A video's track as the download step hands it on to tagging.
struct VideoTrack {
  std::string link;            // the video's link, as listed or typed
  std::filesystem::path file;  // its audio: a finished download, or an earlier rip's track
  TrackFields fields;
  bool described = false;       // `fields` come from the video's own record (or what was kept of
                                // it); otherwise the listing's are taken
  bool ownFile = true;          // the file is the workspace's, free to be moved (an earlier
                                // rip's track stays where it is)
  Loudness loudness;            // how loud it is, once measured (or kept from when it was)
  std::string loudnessProblem;  // why it could not be measured; empty when it was, or not yet
  long long start = -1;         // the second a chapter's track starts at; -1: the whole video
};

// The track of the video `link` at `file`, with `fields` (`described` when
// they are its record's own).
inline VideoTrack videoTrack(const std::string& link, const std::filesystem::path& file,
                             const TrackFields& fields, bool described) {
  VideoTrack track;
  track.link = link;
  track.file = file;
  track.fields = fields;
  track.described = described;
  return track;
}

// A video as the listing names it.
struct ListedVideo {
  std::string link;      // empty when the listing gave none
  double duration = 0;   // in seconds; 0 when unknown
  std::string title;     // empty when unknown
  std::string uploader;  // as YouTube names the channel, " - Topic" and all; empty when unknown
  long long start = -1;  // the second a chapter's track starts at in the video; -1: the whole video
};

// The videos of an item, in its order.
struct Listing {
  std::vector<ListedVideo> videos;
  bool complete = false;  // every video of the item is listed
};

// A track its record did not describe takes the fields the listing gives its
// video (the title, the uploader less " - Topic"), keeping its year.
void describeFromListing(VideoTrack& track, const ListedVideo& video);
