#include "video.h"

#include <cmath>

#include "chapter_downloads.h"
#include "info_record.h"
#include "links.h"
#include "record_dump.h"
#include "utils.h"

Video::Video(const std::string& link, Pacer& pacer) : Item(link, pacer) {}

bool Video::readRecord(std::string& uploader) {
  // A link copied while a playlist plays names the list too: only the video counts.
  DumpOutcome dumped;
  data = writeAndReturnDataJson(url, {"--no-playlist"}, pacer_, dumped);
  failedForGood_ = dumped.gone;
  if (!dumped.asked) return false;
  const Result<std::string> named = videoUploader(data);
  if (!named) printError("%s", named.problem().c_str());
  uploader = named.valueOr("");
  if (!named) return false;
  // Whether its chapters make an album, and of whom.
  const std::string title = textMember(data, "/title").valueOr("");
  names_ = albumNamesOfTitle(title);
  chapters_ = chapterAlbum(data, names_ ? names_->artist : artistOfUploader(uploader));
  if (chapters_.tracks.empty() && !chapters_.oneTrack.empty())
    printError("%s: filed as one track: %s", printable(title).c_str(), chapters_.oneTrack.c_str());
  TrackFields fields;
  std::ignore = trackFieldsOf(data, fields);  // a record without a title gives its year still
  year_ = names_ && !names_->year.empty() ? names_->year : fields.year;
  return true;
}

void Video::nameAlbum(std::string& artist, std::string& album) {
  if (chapters_.tracks.empty()) return;
  artist = chapters_.artist;
  if (names_) album = names_->album;
}

Listing Video::listVideos() {
  Listing listing;
  listing.complete = true;
  if (url.empty()) return listing;
  if (chapters_.tracks.empty()) {
    listing.videos.push_back(listedVideoOfRecord(data, url));
    return listing;
  }
  // A track a chapter, its link the video's at the chapter's start.
  for (const ChapterTrack& track : chapters_.tracks) {
    ListedVideo chapter;
    chapter.start = std::llround(std::floor(track.start));
    chapter.link = trackLink(url, chapter.start);
    chapter.duration = track.end - track.start;
    chapter.title = track.title;
    chapter.uploader = track.artist;
    listing.videos.push_back(chapter);
  }
  return listing;
}

void Video::nameAlbumArtist(const Listing&, Album& album) const {
  if (!chapters_.compilation) return;
  album.albumArtist = "Various Artists";
  album.compilation = true;
}

std::unique_ptr<ItemDownloads> Video::downloadsFor(const std::vector<ListedVideo>& videos,
                                                   const std::vector<size_t>& places) {
  if (chapters_.tracks.empty()) return Item::downloadsFor(videos, places);
  return std::make_unique<ChapterDownloads>(listedVideoOfRecord(data, url), videos,
                                            chapters_.tracks, places, year_, pacer_);
}

void Video::settled(const SettledVideo& video, const std::string& link, size_t, const Progress&) {
  if (!video.arrived && !video.notAsked && !video.why.empty())
    printError("No track arrived for %s: %s", link.c_str(), video.why.c_str());
}

bool Video::downloadsEnded(bool, size_t arrived) {
  if (arrived > 0) return true;
  printError("Failed to download video");
  return false;
}
