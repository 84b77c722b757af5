#include "tagging.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "id3.h"
#include "links.h"
#include "loudness.h"
#include "names.h"
#include "platform.h"
#include "utils.h"
#include "workspace.h"

namespace fs = std::filesystem;

namespace {

// Where a copy of track `number` is written, whole and on the disk, before
// it gets its name: tmp/tagging, where no track is looked for.
fs::path copyPath(const char* kind, size_t number) {
  return pathFromUtf8(std::string(kTaggingFolder) + "/" + kind + "-" + std::to_string(number) +
                      ".part");
}

// Copies `source` to `copy`, tagged with `tags` when there are any, and puts
// the copy on the disk; nothing is left of it when that failed.
bool writeCopy(const fs::path& source, const fs::path& copy, const TrackTags* tags,
               AlbumGainRoom* room = nullptr) {
  std::error_code error;
  fs::create_directories(copy.parent_path(), error);
  bool written;
  if (tags) {
    written = writeTaggedCopy(source, copy, *tags, room);
  } else {
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing, error);
    written = !error;
  }
  if (written && flushToDisk(copy)) {
    releaseFromCache(copy);
    return true;
  }
  fs::remove(copy, error);
  return false;
}

// Moves a whole file to its name in the download folder, never over another
// file. False when it could not be moved there.
bool moveToName(const fs::path& file, const std::string& name, bool& nameTaken) {
  std::error_code error;
  nameTaken = fs::exists(pathFromUtf8(name), error) || error;
  if (!nameTaken) fs::rename(file, pathFromUtf8(name), error);
  return !nameTaken && !error;
}

// Moves a copy to its name; one that cannot be moved there is removed.
bool placeCopy(const fs::path& copy, const std::string& name, bool& nameTaken) {
  if (moveToName(copy, name, nameTaken)) return true;
  std::error_code error;
  fs::remove(copy, error);
  return false;
}

}  // namespace

void AlbumTagging::add(const VideoTrack& track) {
  if (started_)
    tag(track);
  else
    waiting_.push_back(track);
}

void AlbumTagging::start(const AlbumTags& tags) {
  if (started_) return;
  started_ = true;
  tags_ = std::make_shared<const AlbumTags>(tags);
  for (const VideoTrack& track : waiting_) tag(track);
  waiting_.clear();
}

// The names are given in playlist order, as if the tracks had been tagged
// and placed one after another: the names given so far compared as Windows
// and macOS compare them.
void AlbumTagging::tag(const VideoTrack& track) {
  const size_t number = ++number_;
  TrackTags tags;
  tags.title = track.fields.title;
  tags.artist = track.fields.artist.empty() ? tags_->artist : track.fields.artist;
  tags.albumArtist = tags_->albumArtist;
  tags.compilation = tags_->compilation;
  tags.album = tags_->album;
  tags.number = number;
  tags.year = track.fields.year;
  tags.link = trackLink(track.link, track.start);
  const Loudness& loudness = track.loudness;
  if (loudness.measured) {
    tags.trackGain = gainText(loudness.integrated);
    tags.trackPeak = peakText(loudness.peak);
    tags.gatingBlocks = blocksText(loudness);
  }
  tags.albumGainOnly = loudness.tooShortOrQuiet;
  Tagged tagged = {track, number, copyPath("tagged", number), "", {}, {}};
  tagged.name =
      inDownloadFolder(freeFileName(deviceSafe(fileNameForTitle(tags.title)), ".mp3", takenNames_));
  // The cover is copied into the tags by the worker that writes them, so that
  // no more copies of it are held than there are workers.
  tagged.writing = pool_.add([source = track.file, copy = tagged.copy, tags, album = tags_,
                              ownFile = track.ownFile]() mutable {
    tags.picture = album->cover;
    Written written;
    written.whole = writeCopy(source, copy, &tags, &written.room);
    // The download becomes a second name of its tagged copy.
    if (written.whole && ownFile) replaceByHardLink(source, copy);
    return written;
  });
  tagged_.push_back(std::move(tagged));
}

void AlbumTagging::finishWriting(Tagged& tagged) {
  const Written written = tagged.writing.get();
  if (!written.whole) tagged.copy.clear();
  tagged.room = written.room;
}

std::vector<std::string> AlbumTagging::place() {
  for (Tagged& tagged : tagged_) finishWriting(tagged);
  std::vector<std::string> lines;
  // The album's gain over every track measured, written into the room each
  // tagged copy keeps for it.
  std::vector<const Loudness*> measured;
  for (const Tagged& tagged : tagged_) measured.push_back(&tagged.track.loudness);
  double loudness = 0, peak = 0;
  const bool albumMeasured = albumLoudness(measured, loudness, peak);
  for (const Tagged& tagged : tagged_) {
    const VideoTrack& track = tagged.track;
    // One too short or too quiet to measure takes the album's values.
    if (!tagged.copy.empty() && !track.loudness.measured && !track.loudnessProblem.empty() &&
        !(albumMeasured && track.loudness.tooShortOrQuiet))
      lines.push_back("Couldn't measure how loud " + tagged.name + " is (" + track.loudnessProblem +
                      "); it has no ReplayGain tags");
  }
  if (albumMeasured) {
    for (const Tagged& tagged : tagged_)
      if (!tagged.copy.empty() && tagged.room.bytes > 0 &&
          !writeAlbumGain(tagged.copy, tagged.room, gainText(loudness), peakText(peak)))
        lines.push_back("Couldn't write the album's ReplayGain into " + tagged.name +
                        "; it has the track's own");
  }
  for (const Tagged& tagged : tagged_) {
    bool nameTaken = false;
    if (!tagged.copy.empty() && placeCopy(tagged.copy, tagged.name, nameTaken)) {
      files_.push_back(pathFromUtf8(tagged.name));
      placedLinks_.push_back(tagged.track.link);
      continue;
    }
    if (nameTaken)
      lines.push_back("Couldn't tag " + utf8FromPath(tagged.track.file) + ": " + tagged.name +
                      " already exists; the track is kept untagged");
    keepUntagged(tagged, lines);
  }
  tagged_.clear();
  return lines;
}

// Places the track as it came at the top of the download folder, under a
// name of its own.
void AlbumTagging::keepUntagged(const Tagged& tagged, std::vector<std::string>& lines) {
  const VideoTrack& track = tagged.track;
  const size_t number = tagged.number;
  // The name its download had: "_" and the title's file name.
  const std::string kept = inDownloadFolder(
      freeFileName("_" + fileNameForTitle(track.fields.title), ".mp3", takenNames_));
  bool nameTaken = false;
  const bool placed = track.ownFile
                          ? moveToName(track.file, kept, nameTaken)
                          : writeCopy(track.file, copyPath("untagged", number), nullptr) &&
                                placeCopy(copyPath("untagged", number), kept, nameTaken);
  if (placed) {
    files_.push_back(pathFromUtf8(kept));
    placedLinks_.push_back(track.link);
    lines.push_back("Couldn't tag " + kept + "; the track is kept untagged");
  } else {
    lostTrack_ = true;
    lines.push_back("Couldn't tag " + utf8FromPath(track.file) + ", nor place it as it came in " +
                    kDownloadFolder);
  }
}

std::vector<fs::path> writeMetadataToTmpFolder(AlbumTagging& tagging, const AlbumTags& tags) {
  tagging.start(tags);
  printErrors(tagging.place());
  return tagging.files();
}
