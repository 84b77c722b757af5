#include "playlist.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "cover.h"
#include "earlier_album.h"
#include "info_record.h"
#include "links.h"
#include "music_folder.h"
#include "pipeline.h"
#include "platform.h"
#include "playlist_download.h"
#include "tools.h"
#include "utils.h"
#include "workspace.h"

namespace {

// The entry's uploader when it is an object that names one as text.
const nlohmann::json* uploaderOf(const nlohmann::json& entry) {
  if (!entry.is_object()) return nullptr;
  auto found = entry.find("uploader");
  return found != entry.end() && found->is_string() ? &*found : nullptr;
}

bool firstEntryNamesUploader(const nlohmann::json& record) {
  if (!record.is_object()) return false;
  auto entries = record.find("entries");
  return entries != record.end() && entries->is_array() && !entries->empty() &&
         uploaderOf(entries->front());
}

// How many videos the record says the playlist holds: its playlist_count,
// else, when every entry was resolved, their number; 0 when it cannot tell.
size_t expectedVideos(const nlohmann::json& record, bool resolvedAll) {
  if (!record.is_object()) return 0;
  auto count = record.find("playlist_count");
  if (count != record.end() && count->is_number_unsigned()) return count->get<size_t>();
  auto entries = record.find("entries");
  if (resolvedAll && entries != record.end() && entries->is_array()) return entries->size();
  return 0;
}

}  // namespace

int playlistProgress(size_t done, size_t total) {
  return static_cast<int>(30 + (50 * static_cast<unsigned long long>(done)) / total);
}

bool playlistUploader(const nlohmann::json& record, std::string& uploader) {
  auto entries = record.is_object() ? record.find("entries") : record.end();
  if (!record.is_object() || entries == record.end() || !entries->is_array()) {
    printError("Info record has no list of entries");
    return false;
  }
  for (const nlohmann::json& entry : *entries) {
    if (const nlohmann::json* found = uploaderOf(entry)) {
      uploader = found->get<std::string>();
      return true;
    }
  }
  printError("No entry of the info record names its uploader");
  return false;
}

Playlist::Playlist(const std::string& link) : url(rewriteMusicHost(link)) {}

Playlist::~Playlist() { endListing(); }

bool Playlist::rip(const std::string& musicFolder, Progress progress) {
  progress(0);
  // The listing needs nothing of the record: it runs beside the dump.
  startListing(url);
  // The rip reads the playlist's own members and its first entry; resolving
  // every video first is most of a long playlist's dump, and each download
  // resolves its video again. Should the first be unavailable, the whole
  // record is dumped as before, so that the artist comes from the first
  // video that names one.
  data = writeAndReturnDataJson(url, {"--yes-playlist", "--playlist-items", "1"}, false);
  const bool resolvedAll = !firstEntryNamesUploader(data);
  if (resolvedAll) data = writeAndReturnDataJson(url, {"--yes-playlist", "--playlist-items", "1:"});
  expectedVideos_ = expectedVideos(data, resolvedAll);
  std::string uploader;
  if (!playlistUploader(data, uploader) || !namesFromRecord(data, uploader, artist, album)) {
    endListing();
    return false;
  }
  coverUrls_ = coverCandidates(data);
  earlier_ = readEarlierAlbum(destinationFolder(musicFolder, artist, album));
  progress(30);
  if (!download(progress)) {
    printError("Failed to download playlsit");
    return false;
  }
  return coverTagAndFile(cover_, tagging_, musicFolder, artist, album, complete_, progress);
}

void Playlist::info(std::string& shownArtist, std::string& shownAlbum) {
  shownNames(artist, album, shownArtist, shownAlbum);
}

bool Playlist::download(Progress progress) {
  bool listed = false;
  std::vector<std::string> links = urlsFromPlaylist(url, listed);
  if (!readyToDownload(links.empty(), "playlist", url)) return false;
  links_ = links;
  cover_.start(coverUrls_);
  // An empty link is a video that cannot be downloaded at all: the playlist
  // fails there, once the videos before it are in.
  const size_t usable = std::find(links.begin(), links.end(), "") - links.begin();
  if (usable < links.size()) printError("Cannot download video with empty url");
  size_t arrived = 0;
  if (!downloadConcurrently(links, usable, progress, arrived) || usable < links.size()) {
    cover_.abandon();
    printError("Failed to download video from playlist concurrently");
    printError("Failed to download playlist currently");
    return false;
  }
  // Some videos of a playlist may be unavailable; only a playlist of which
  // nothing arrived has failed.
  if (arrived == 0) {
    cover_.abandon();
    printError("Failed to download playlist currently");
    return false;
  }
  complete_ = listed && (arrived == links.size() || keepsEarlierTracks());
  return true;
}

bool Playlist::keepsEarlierTracks() const {
  if (!earlier_.namesItsVideos) return false;
  for (size_t place = 0; place < links_.size(); ++place)
    if (earlier_.byVideo.count(watchVideoId(links_[place])) && !arrivedAt_[place]) return false;
  return true;
}

void Playlist::endListing() {
  listingStop_ = true;
  // One that was never started (no thread could be had for it) stays so.
  if (listing_.valid() &&
      listing_.wait_for(std::chrono::seconds(0)) != std::future_status::deferred)
    listing_.wait();
}

bool Playlist::downloadConcurrently(const std::vector<std::string>& links, size_t count,
                                    Progress progress, size_t& arrived) {
  PlaylistDownload download(links, count, earlier_);
  arrivedAt_.assign(links.size(), false);
  arrived = 0;
  for (;;) {
    // Tracks are tagged while the others download, once the cover is in
    // (those taken from an earlier rip arrive before it).
    if (!tagging_.started() && cover_.done())
      tagging_.start(albumTags(artist, album, cover_.finish()));
    for (const SettledVideo& video : download.settled()) {
      if (video.arrived) {
        ++arrived;
        arrivedAt_[video.place] = true;
        tagging_.add(video.track);
      } else {
        printError("No track arrived for %s", links[video.place].c_str());
      }
      progress(playlistProgress(video.place + 1, links.size()));
    }
    if (download.done()) return download.started();
    download.wait();
  }
}

void Playlist::startListing(const std::string& link) {
  std::error_code error;
  std::filesystem::remove(pathFromUtf8(kUrlsFile), error);
  if (error) {
    listingProblem_ = "Couldn't remove " + std::string(kUrlsFile) + ": " + error.message();
    return;
  }
  std::filesystem::remove(pathFromUtf8(kDurationsFile), error);
  // The lengths, line for line beside the links, share the downloads out.
  const std::vector<std::string> args = {
      "--print-to-file", "%(webpage_url)s", kUrlsFile, "--print-to-file",
      "%(duration)s",    kDurationsFile,    "--",      link};
  try {
    listing_ = std::async(std::launch::async, [this, args] {
      return ytdlp(YtdlpCall::kListing, args, "", &listingStop_);
    });
  } catch (const std::exception&) {
    listing_ =
        std::async(std::launch::deferred, [args] { return ytdlp(YtdlpCall::kListing, args); });
  }
}

std::vector<std::string> Playlist::urlsFromPlaylist(const std::string& link, bool& complete) {
  std::vector<std::string> links;
  complete = false;
  if (!listing_.valid() && listingProblem_.empty()) startListing(link);
  if (!listingProblem_.empty()) {
    printError("%s", listingProblem_.c_str());
    return links;
  }
  const ProcessResult listing = listing_.get();
  if (!listing.failure.empty()) printError("%s", listing.failure.c_str());
  const int status = listing.exitStatus;
  if (!readLines(kUrlsFile, links)) {
    printError("Couldn't open urls.txt");
    return links;
  }
  if (links.empty()) {
    printError("Couldn't find any urls for playlist %s", link.c_str());
    return links;
  }
  // A listing cut short (a network drop while paging a long playlist) must
  // not pass for the whole album.
  if (status != 0)
    printError(
        "The listing of %s was incomplete: yt-dlp ended with status %d after %zu links; "
        "the rip counts as partial",
        link.c_str(), status, links.size());
  else if (links.size() < expectedVideos_)
    printError(
        "The listing of %s was incomplete: %zu links where the playlist holds %zu; the "
        "rip counts as partial",
        link.c_str(), links.size(), expectedVideos_);
  complete = status == 0 && links.size() >= expectedVideos_;
  return links;
}
