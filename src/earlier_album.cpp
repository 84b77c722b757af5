#include "earlier_album.h"

#include <system_error>
#include <vector>

#include "id3.h"
#include "info_record.h"
#include "links.h"
#include "names.h"
#include "platform.h"
#include "utils.h"

namespace fs = std::filesystem;

EarlierAlbum readEarlierAlbum(const fs::path& destination) {
  EarlierAlbum album;
  const fs::file_type type = entryType(destination);
  if (type == fs::file_type::not_found) return album;
  std::vector<fs::path> entries;
  if (type != fs::file_type::directory || listEntries(destination, entries)) {
    album.namesItsVideos = false;
    return album;
  }
  for (const fs::path& entry : entries) {
    if (entryType(entry) != fs::file_type::regular ||
        !endsWith(utf8FromPath(entry.filename()), ".mp3"))
      continue;
    const FiledTrack track = readFiledTrack(entry);
    const std::string id = watchVideoId(track.link);
    if (!track.readable || id.empty()) {
      album.namesItsVideos = false;
      album.byVideo.clear();
      return album;
    }
    EarlierTrack earlier;
    earlier.file = entry;
    earlier.fields = {track.title, track.artist, track.year};
    earlier.albumArtist = track.albumArtist;
    earlier.whole = track.whole;
    earlier.loudness = loudnessOfTexts(track.trackGain, track.trackPeak, track.gatingBlocks);
    // Tags that do not hold together are no measurement: the track is measured again.
    if (!loudnessHolds(earlier.loudness, track.seconds)) earlier.loudness = Loudness();
    // A chapter's track names the second it starts at in its link.
    album.byVideo.emplace(trackKey(track.link, watchStart(track.link)), earlier);
  }
  return album;
}

const EarlierTrack* reusableTrack(const EarlierAlbum& album, const ListedVideo& listed) {
  auto found = album.byVideo.find(trackKey(listed.link, listed.start));
  if (found == album.byVideo.end() || !found->second.whole) return nullptr;
  return &found->second;
}

VideoTrack earlierVideoTrack(const EarlierTrack& track, const ListedVideo& listed) {
  TrackFields fields = track.fields;
  if (!listed.title.empty() && fields.title != listed.title &&
      fields.title == fileNameForTitle(listed.title))
    fields.title = listed.title;
  const std::string uploader = artistOfUploader(listed.uploader);
  if (!uploader.empty() && fields.artist == track.albumArtist && fields.artist != uploader)
    fields.artist = uploader;
  VideoTrack reused = videoTrack(listed.link, track.file, fields, true);
  reused.ownFile = false;
  reused.start = listed.start;
  reused.loudness = track.loudness;
  return reused;
}
