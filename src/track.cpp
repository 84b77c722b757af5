#include "track.h"

#include "info_record.h"

void describeFromListing(VideoTrack& track, const ListedVideo& video) {
  if (track.described) return;
  track.fields.title = video.title;
  track.fields.artist = artistOfUploader(video.uploader);
  track.described = true;
}
