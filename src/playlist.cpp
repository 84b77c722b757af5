#include "playlist.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>

#include "cover.h"
#include "downloads.h"
#include "info_record.h"
#include "links.h"
#include "pipeline.h"
#include "platform.h"
#include "process.h"
#include "tools.h"
#include "utils.h"
#include "workspace.h"

namespace {

const size_t kBatchSize = 4;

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

bool Playlist::rip(const std::string& musicFolder, Progress progress) {
  progress(0);
  // The rip reads the playlist's own members and its first entry; resolving
  // every video first is most of a long playlist's dump, and each download
  // resolves its video again. Should the first be unavailable, the whole
  // record is dumped as before, so that the artist comes from the first
  // video that names one.
  data = writeAndReturnDataJson(url, {"--playlist-items", "1"}, false);
  const bool resolvedAll = !firstEntryNamesUploader(data);
  if (resolvedAll) data = writeAndReturnDataJson(url);
  expectedVideos_ = expectedVideos(data, resolvedAll);
  std::string uploader;
  if (!playlistUploader(data, uploader) || !namesFromRecord(data, uploader, artist, album))
    return false;
  coverUrls_ = coverCandidates(data);
  progress(30);
  if (!download(progress)) {
    printError("Failed to download playlsit");
    return false;
  }
  return coverTagAndFile(coverUrls_, musicFolder, artist, album, complete_, progress);
}

void Playlist::info(std::string& shownArtist, std::string& shownAlbum) {
  shownNames(artist, album, shownArtist, shownAlbum);
}

bool Playlist::download(Progress progress) {
  bool listed = false;
  std::vector<std::string> links = urlsFromPlaylist(url, listed);
  if (!readyToDownload(links.empty(), "playlist", url)) return false;
  // Each worker writes its own video's status; the main thread reads it once
  // that worker has ended.
  std::vector<int> statuses(links.size(), kProcessFailed);
  auto task = [&statuses](size_t index, const std::string& link) {
    if (link.empty()) {
      printError("Cannot download video with empty url");
      return false;
    }
    const ProcessResult download = downloadVideo(link, index + 1);
    if (!download.failure.empty()) printError("%s", download.failure.c_str());
    statuses[index] = download.exitStatus;
    return true;
  };
  size_t arrived = 0;
  auto whenDone = [&](size_t index) {
    std::vector<std::string> problems;
    const bool kept = keepDownloadedTrack(index + 1, statuses[index], problems);
    printErrors(problems);
    if (kept)
      ++arrived;
    else
      printError("No track arrived for %s", links[index].c_str());
  };
  // Some videos of a playlist may be unavailable; only a playlist of which
  // nothing arrived has failed.
  if (!forEachConcurrent(links, progress, task, whenDone) || arrived == 0) {
    printError("Failed to download playlist currently");
    return false;
  }
  complete_ = listed && arrived == links.size();
  return true;
}

bool Playlist::forEachConcurrent(const std::vector<std::string>& links, Progress progress,
                                 std::function<bool(size_t, const std::string&)> task,
                                 std::function<void(size_t)> whenDone) {
  const size_t total = links.size();
  size_t done = 0;
  for (size_t start = 0; start < total; start += kBatchSize) {
    const size_t end = std::min(start + kBatchSize, total);
    // Destroying a future of std::async waits for its worker, so leaving this
    // scope on any path leaves no worker running.
    std::vector<std::future<bool>> results;
    bool started = true;
    for (size_t i = start; i < end && started; ++i) {
      try {
        results.push_back(std::async(std::launch::async, task, i, links[i]));
      } catch (const std::exception& error) {
        printError("Couldn't start a download worker for %s: %s", links[i].c_str(), error.what());
        started = false;
      }
    }
    for (size_t i = 0; i < results.size(); ++i) {
      bool succeeded = false;
      try {
        succeeded = results[i].get();
      } catch (const std::exception& error) {
        printError("Download of %s failed: %s", links[start + i].c_str(), error.what());
      } catch (...) {
        printError("Download of %s failed", links[start + i].c_str());
      }
      if (!succeeded) {
        printError("Failed to download video from playlist concurrently");
        return false;
      }
      if (whenDone) whenDone(start + i);
      progress(playlistProgress(++done, total));
    }
    if (!started) {
      printError("Failed to download video from playlist concurrently");
      return false;
    }
  }
  return true;
}

std::vector<std::string> Playlist::urlsFromPlaylist(const std::string& link, bool& complete) {
  std::vector<std::string> links;
  complete = false;
  std::error_code error;
  std::filesystem::remove(pathFromUtf8(kUrlsFile), error);
  if (error) {
    printError("Couldn't remove %s: %s", kUrlsFile, error.message().c_str());
    return links;
  }
  const ProcessResult listing = ytdlp(
      {"--quiet", "--flat-playlist", "--print-to-file", "%(webpage_url)s", kUrlsFile, "--", link});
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
