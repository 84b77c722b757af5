#include "pipeline.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <vector>

#include "cover.h"
#include "earlier_album.h"
#include "filing.h"
#include "finished_downloads.h"
#include "info_record.h"
#include "links.h"
#include "music_folder.h"
#include "platform.h"
#include "tagging.h"
#include "utils.h"
#include "video_downloads.h"
#include "workers.h"
#include "workspace.h"

namespace fs = std::filesystem;

bool namesFromRecord(const nlohmann::json& record, const std::string& uploader, std::string& artist,
                     std::string& album) {
  const Result<std::string> title = textMember(record, "/title");
  if (!title) {
    printError("%s", title.problem().c_str());
    return false;
  }
  artist = artistOfUploader(uploader);
  album = removeAll(*title, "Album - ");
  return true;
}

namespace {

// The artist and album texts as info() shows them.
void shownNames(const std::string& artist, const std::string& album, std::string& shownArtist,
                std::string& shownAlbum) {
  shownArtist = artist.empty() ? "Finding..." : artist;
  shownAlbum = album.empty() ? "Finding..." : album;
}

// The start of the download step: false with an "ERROR: " line when there is
// nothing to download ("Tried to download empty <kind>, <url>") or the
// workspace cannot be emptied for the rip ("<Kind> download couldn't clean
// tmp download folder").
bool readyToDownload(bool nothing, const std::string& kind, const std::string& url) {
  if (nothing) {
    printError("Tried to download empty %s, %s", kind.c_str(), url.c_str());
    return false;
  }
  std::vector<std::string> problems;
  const bool emptied = emptyDownloadFolderForRip(problems) &&
                       emptyWorkFolder(kDownloadingFolder, problems) &&
                       emptyWorkFolder(kTaggingFolder, problems);
  printErrors(problems);
  if (!emptied) {
    std::string named = kind;
    named[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(named[0])));
    printError("%s download couldn't clean tmp download folder", named.c_str());
  }
  return emptied;
}

AlbumTags albumTags(const Album& album, const CoverResult& cover) {
  return {album.artist, album.albumArtist, album.compilation, album.name, cover.picture};
}

// True when nothing of the earlier rip is lost with the new one: its tracks
// name their videos, and each whose video is listed has arrived (reused or
// downloaded again).
bool keepsEarlierTracks(const EarlierAlbum& earlier, const Listing& listing,
                        const std::vector<bool>& arrivedAt) {
  if (!earlier.namesItsVideos) return false;
  for (size_t place = 0; place < listing.videos.size(); ++place)
    if (earlier.byVideo.count(trackKey(listing.videos[place].link, listing.videos[place].start)) &&
        !arrivedAt[place])
      return false;
  return true;
}

// Keeps the download folder's tracks in tmp/unfiled: the folder they are in
// now, empty when they could not be kept there.
std::string keepAside() {
  std::string folder;
  std::vector<std::string> problems;
  const bool kept = keepUnfiledTracks(folder, problems);
  printErrors(problems);
  return kept ? folder : std::string();
}

// Files the tagged tracks and the cover, or keeps them aside when they must
// not replace the earlier rip or cannot be filed.
bool fileTracks(const Album& album, const std::vector<fs::path>& tracks, const CoverResult& cover,
                bool complete) {
  // A video taken down since the earlier rip must not cost the user its track.
  if (!complete && holdsEarlierAlbum(album.destination)) {
    const std::string kept = keepAside();
    if (!kept.empty())
      printError(
          "Not every video brought a track, so the earlier rip in %s stays as it was; the tracks "
          "that arrived are kept in %s",
          utf8FromPath(album.destination).c_str(), kept.c_str());
    return false;
  }
  std::vector<fs::path> files = tracks;
  if (cover.arrived) files.push_back(cover.file);
  if (!moveAndSortTmpFilesToFolder(album.destination, files)) {
    // The next link's cleaning would delete what is left in the download folder.
    const std::string kept = tracks.empty() ? std::string() : keepAside();
    if (!kept.empty())
      printError("The tracks that could not be filed are kept in %s", kept.c_str());
    printError("Failed to move files to music folder");
    return false;
  }
  return true;
}

// What the rips of both kinds share once the download step has succeeded,
// `tagging` holding every track that arrived: the cover (fetched beside the
// downloads: its lines are printed now), the tags and the filing. Reports 80,
// 95 and 100. When the new tracks must not replace an earlier rip (`complete`
// false: some did not arrive, and the earlier album cannot be shown to lose
// nothing), the earlier rip is kept as it is and the new tracks are kept
// aside instead of filed.
bool coverTagAndFile(CoverFetch& cover, AlbumTagging& tagging, const Album& album, bool complete,
                     const Progress& progress) {
  progress(80);
  const CoverResult& picture = cover.finish();
  printErrors(picture.errors);
  const std::vector<fs::path> tracks = writeMetadataToTmpFolder(tagging, albumTags(album, picture));
  // The downloads are in their tagged copies now.
  std::vector<std::string> problems;
  emptyWorkFolder(kDownloadingFolder, problems);
  emptyWorkFolder(kTaggingFolder, problems);
  printErrors(problems);
  progress(95);
  // A track that could not be placed must not cost the earlier rip its own.
  if (!fileTracks(album, tracks, picture, complete && !tagging.lostTrack())) return false;
  // The tracks are in the library now: their downloads need not be kept.
  printErrors(forgetFinishedDownloads(tagging.placedLinks()));
  progress(100);
  return true;
}

}  // namespace

Item::Item(const std::string& link, Pacer& pacer) : url(link), pacer_(pacer) {}

void Item::info(std::string& shownArtist, std::string& shownAlbum) {
  shownNames(artist, album, shownArtist, shownAlbum);
}

void Item::nameAlbumArtist(const Listing&, Album&) const {}

void Item::nameAlbum(std::string&, std::string&) {}

std::unique_ptr<ItemDownloads> Item::downloadsFor(const std::vector<ListedVideo>& videos,
                                                  const std::vector<size_t>& places) {
  return std::make_unique<VideoDownloads>(videos, places, pacer_);
}

bool Item::rip(const std::string& musicFolder, Progress progress) {
  progress(0);
  pacer_.beginItem();
  std::string uploader;
  if (!readRecord(uploader) || !namesFromRecord(data, uploader, artist, album)) return false;
  nameAlbum(artist, album);
  Album where = {artist, album, destinationFolder(musicFolder, artist, album), artist, false};
  const std::vector<std::string> coverUrls = coverCandidates(data);
  const EarlierAlbum earlier = readEarlierAlbum(where.destination);
  progress(recordProgress());

  const Listing listing = listVideos();
  const std::vector<ListedVideo>& videos = listing.videos;
  if (!readyToDownload(videos.empty(), kind(), url)) {
    downloadFailed();
    return false;
  }
  nameAlbumArtist(listing, where);
  CoverFetch cover;
  cover.start(coverUrls);
  // An empty link is a video that cannot be downloaded at all: the item
  // fails there, once the videos before it are in.
  const size_t usable = std::find_if(videos.begin(), videos.end(),
                                     [](const ListedVideo& video) { return video.link.empty(); }) -
                        videos.begin();
  if (usable < videos.size()) printError("Cannot download video with empty url");

  // The pool that measures and tags the tracks outlives what gives it work.
  WorkerPool pool(poolWorkers(usableCores()));
  AlbumTagging tagging(pool);
  std::vector<bool> arrivedAt(videos.size(), false);
  size_t arrived = 0;
  bool allStarted = false;
  {
    TrackArrivals arrivals(videos, usable, earlier, pool, keptDownloadsAreTracks());
    const std::unique_ptr<ItemDownloads> downloads = downloadsFor(videos, arrivals.toDownload());
    for (;;) {
      // Tracks are tagged while the others download, once the cover is in
      // (those taken from an earlier rip arrive before it).
      if (!tagging.started() && cover.done()) tagging.start(albumTags(where, cover.finish()));
      for (const DownloadEvent& event : downloads->poll()) {
        if (event.arrived)
          arrivals.arrive(event.place, event.track);
        else
          arrivals.missing(event.place, event.why, event.notAsked);
      }
      for (const SettledVideo& video : arrivals.settled()) {
        if (video.arrived) {
          ++arrived;
          arrivedAt[video.place] = true;
          tagging.add(video.track);
        }
        settled(video, videos[video.place].link, videos.size(), progress);
      }
      if (arrivals.done()) break;
      if (!arrivals.waitForNext(std::chrono::milliseconds(50))) downloads->wait();
    }
    allStarted = downloads->started();
  }
  if (!downloadsEnded(allStarted && usable == videos.size(), arrived)) {
    cover.abandon();
    downloadFailed();
    return false;
  }
  const bool complete = listing.complete && (arrived == videos.size() ||
                                             keepsEarlierTracks(earlier, listing, arrivedAt));
  return coverTagAndFile(cover, tagging, where, complete, progress);
}
