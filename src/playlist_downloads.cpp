#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "cover.h"
#include "downloads.h"
#include "earlier_album.h"
#include "platform.h"
#include "playlist.h"
#include "process.h"
#include "tagging.h"
#include "tools.h"
#include "utils.h"
#include "workspace.h"

// A playlist's videos: listed beside the dump, then downloaded by a few yt-dlp
// runs at once and settled in playlist order as each run notes them.

namespace {

// At most this many yt-dlp runs at once: each start of yt-dlp costs seconds, and a few runs
// fill the network and the cores.
const size_t kDownloadRuns = 4;
// yt-dlp converts each video to MP3 before it downloads the next. Runs of
// tracks of an album's even lengths would convert all at once, and on fewer
// cores than runs each conversion then takes twice its time: the runs beyond
// the machine's cores start this much later, out of step with the others.
const long long kStaggerMs = 1500;

// One yt-dlp run of a playlist's downloads.
struct DownloadRun {
  size_t number = 0;           // its files are tmp/download/runs/<number>.*
  std::vector<size_t> places;  // the places of its videos in the playlist, in order
  std::future<ProcessResult> process;
  std::unique_ptr<DownloadNotes> notes;
  size_t next = 0;  // places[next] is its first video not settled yet
  bool ended = false;
};

enum class Arrival { kWaiting, kArrived, kMissing };

// Settles the videos of `run` that it has finished, and those it has gone
// past or never got to: a run takes its videos one after another, so a video
// before one it finished, or left when it ended, brought nothing.
void settleRun(DownloadRun& run, const std::vector<std::string>& links,
               std::vector<Arrival>& arrivals) {
  // Its end is seen before its notes are read, so that none written before it
  // is missed.
  if (!run.ended && run.process.valid() &&
      run.process.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    const ProcessResult result = run.process.get();
    if (!result.failure.empty()) printError("%s", result.failure.c_str());
    run.ended = true;
  }
  for (const FinishedVideo& video : run.notes->newlyFinished()) {
    size_t at = run.next;
    while (at < run.places.size() && links[run.places[at]] != video.link) ++at;
    if (at == run.places.size()) continue;
    for (; run.next < at; ++run.next) arrivals[run.places[run.next]] = Arrival::kMissing;
    const size_t place = run.places[at];
    arrivals[place] = placeFinishedVideo(video, place + 1) ? Arrival::kArrived : Arrival::kMissing;
    run.next = at + 1;
  }
  if (run.ended)
    for (; run.next < run.places.size(); ++run.next)
      arrivals[run.places[run.next]] = Arrival::kMissing;
}

// Waits a little for the runs: until the first that is still going ends, or
// for long enough to look at their notes again.
void waitForRuns(std::vector<DownloadRun>& runs) {
  for (DownloadRun& run : runs) {
    if (run.ended || !run.process.valid()) continue;
    run.process.wait_for(std::chrono::milliseconds(50));
    return;
  }
}

// The lengths the listing gave for the videos, in seconds; 0 where it gave
// none, and for all when it did not give one a video.
std::vector<double> listedDurations(size_t videos) {
  std::vector<std::string> lines;
  std::vector<double> durations(videos, 0);
  if (!readLines(kDurationsFile, lines) || lines.size() != videos) return durations;
  for (size_t i = 0; i < videos; ++i) {
    char* end = nullptr;
    const double seconds = std::strtod(lines[i].c_str(), &end);
    if (end != lines[i].c_str() && *end == '\0' && seconds > 0 && seconds < 1e7)
      durations[i] = seconds;
  }
  return durations;
}

}  // namespace

bool Playlist::downloadConcurrently(const std::vector<std::string>& links, size_t count,
                                    Progress progress, size_t& arrived) {
  // A video listed twice is downloaded once, for its first place.
  std::map<std::string, size_t> firstPlace;
  std::vector<size_t> sameAs(count);
  std::vector<size_t> distinct;
  std::vector<double> lengths;
  const std::vector<double> durations = listedDurations(links.size());
  std::vector<Arrival> arrivals(count, Arrival::kWaiting);
  for (size_t place = 0; place < count; ++place) {
    auto first = firstPlace.emplace(links[place], place);
    sameAs[place] = first.first->second;
    if (!first.second) continue;
    // A video whose whole track an earlier rip of the album holds is taken
    // from there; only the others are downloaded.
    const EarlierTrack* earlier = reusableTrack(earlier_, links[place]);
    if (earlier && reuseEarlierTrack(*earlier, place + 1)) {
      arrivals[place] = Arrival::kArrived;
      continue;
    }
    distinct.push_back(place);
    lengths.push_back(durations[place]);
  }

  bool started = true;
  std::vector<DownloadRun> runs;
  const std::vector<std::vector<size_t>> plan = planDownloadRuns(lengths, kDownloadRuns);
  const size_t staggerFrom = std::max(1u, std::thread::hardware_concurrency());
  for (size_t r = 0; r < plan.size(); ++r) {
    runs.emplace_back();
    DownloadRun& run = runs.back();
    run.number = r + 1;
    run.notes = std::make_unique<DownloadNotes>(run.number);
    std::vector<std::string> runLinks;
    for (size_t video : plan[r]) {
      run.places.push_back(distinct[video]);
      runLinks.push_back(links[distinct[video]]);
    }
    try {
      const long long delayMs = r >= staggerFrom ? kStaggerMs : 0;
      run.process = std::async(std::launch::async, [runLinks, number = run.number, delayMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        return downloadVideos(number, runLinks);
      });
    } catch (const std::exception& error) {
      printError("Couldn't start a download worker for %s: %s", runLinks.front().c_str(),
                 error.what());
      started = false;
      run.ended = true;
    }
  }

  AlbumTags tags;
  bool coverIn = false;
  std::vector<std::pair<size_t, size_t>> toTag;  // video and track number, waiting for the cover
  arrived = 0;
  for (size_t reported = 0; reported < count;) {
    for (DownloadRun& run : runs) settleRun(run, links, arrivals);
    // Tracks are tagged while the others download, once the cover is in
    // (those taken from an earlier rip arrive before it); what is not tagged
    // by the end is tagged after the downloads.
    if (!coverIn && cover_.done()) {
      tags = albumTags(artist, album, links);
      coverIn = true;
      for (const auto& [video, number] : toTag) tagDownloadedTrack(video, number, tags);
      toTag.clear();
    }
    for (size_t place = 0; place < count; ++place) {
      const Arrival first = arrivals[sameAs[place]];
      if (sameAs[place] == place || arrivals[place] != Arrival::kWaiting ||
          first == Arrival::kWaiting)
        continue;
      arrivals[place] =
          first == Arrival::kArrived && copyDownloadedTrack(sameAs[place] + 1, place + 1)
              ? Arrival::kArrived
              : Arrival::kMissing;
    }
    for (; reported < count && arrivals[reported] != Arrival::kWaiting; ++reported) {
      if (arrivals[reported] == Arrival::kArrived) {
        ++arrived;
        if (coverIn)
          tagDownloadedTrack(reported + 1, arrived, tags);
        else
          toTag.emplace_back(reported + 1, arrived);
      } else {
        printError("No track arrived for %s", links[reported].c_str());
      }
      progress(playlistProgress(reported + 1, links.size()));
    }
    if (reported < count) waitForRuns(runs);
  }
  runs.clear();  // their notes closed: Windows removes no open file
  const std::string leftOver = removeDownloadRuns();
  if (!leftOver.empty()) printError("%s", leftOver.c_str());
  return started;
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
  const std::vector<std::string> args = {"--quiet",
                                         "--flat-playlist",
                                         "--print-to-file",
                                         "%(webpage_url)s",
                                         kUrlsFile,
                                         "--print-to-file",
                                         "%(duration)s",
                                         kDurationsFile,
                                         "--",
                                         link};
  try {
    listing_ = std::async(std::launch::async, [args] { return ytdlp(args); });
  } catch (const std::exception&) {
    listing_ = std::async(std::launch::deferred, [args] { return ytdlp(args); });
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
