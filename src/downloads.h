// Downloading the audio of each video with yt-dlp, and telling which
// downloads brought a track. The downloads under way live in tmp/downloading
// (workspace.h): a single video's in a folder of its own, a playlist's in the
// folders of the few yt-dlp runs that share its videos out. Nothing here
// prints: what went wrong comes back as text for the caller's "ERROR: " lines.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

// A video's track as the download step hands it on to tagging.
struct VideoTrack {
  std::string link;            // the video's link, as listed or typed
  std::filesystem::path file;  // its audio: a finished download, or an earlier rip's track
  std::string name;            // its file name as a download gives it: "_<title>.mp3"
  std::string year;            // the year of its release; empty when unknown
  bool ownFile = true;         // the file is the workspace's, free to be moved (an earlier
                               // rip's track stays where it is)
};

// Has yt-dlp download the (non-empty) link's audio as "_<title>.mp3" into the
// single video's folder (kVideoDownloadFolder).
ProcessResult downloadVideo(const std::string& link);

// The track a download into `folder` brought: the one complete MP3 there,
// when yt-dlp ended with status 0. Everything else in the folder (".part",
// ".webm", ".temp.mp3", ".ytdl" files) is removed, and the folder too when no
// track came. Empty when no track came. `problems` gets a line for each thing
// that could not be listed or removed.
std::filesystem::path keepDownloadedTrack(const std::filesystem::path& folder, int exitStatus,
                                          std::vector<std::string>& problems);

// True for a file yt-dlp left that is a whole track: an MP3, and not the
// temporary file of an unfinished conversion.
bool isCompleteTrack(const std::filesystem::path& file);

// A playlist's videos are downloaded by a few yt-dlp runs at once, each
// through a list of them, rather than one run a video: every start of yt-dlp
// costs seconds. Run r reads its links from tmp/downloading/<r>.txt, puts each
// video into a folder of its own under tmp/downloading/<r>/, and notes each
// video it finished (converted and in place) in tmp/downloading/<r>.done,
// with the year of its release from its own record (the run extracts each
// video in full).

// The videos, by their places 0 to durations.size() - 1, shared out among at
// most `runs` runs so that each run's take about as long: the longest first,
// each to the run with the least so far. `durations` are the videos' lengths
// in seconds, 0 where unknown (such a video counts as one of average length).
// Each run's places are in playlist order.
std::vector<std::vector<size_t>> planDownloadRuns(const std::vector<double>& durations,
                                                  size_t runs);

// How long after the first the runs of a plan for videos of these `durations`
// (as planDownloadRuns takes them) start, in milliseconds, on a machine of
// `cores` cores. yt-dlp converts each video to MP3 before it downloads the
// next: runs of tracks of even lengths (every known length within a tenth of
// their average, or none known) would convert all at once, and on fewer cores
// than runs each conversion would take twice its time, so the runs beyond the
// cores start 1.5 s later. Tracks of varied lengths convert at times of their
// own: every run starts at once.
std::vector<long long> downloadRunDelays(size_t runs, size_t cores,
                                         const std::vector<double>& durations);

// What a run notes of each video it finished, as yt-dlp's --print-to-file
// takes it: a JSON object of the link, the file and the release's year and
// date (those the video's record has).
extern const char* const kDownloadNote;

// Has yt-dlp run `run` download `links`, one after another, and waits for it.
// When its list of links cannot be written nothing is started, and the result
// says why.
ProcessResult downloadVideos(size_t run, const std::vector<std::string>& links);

// A video that a run finished: the link as it was given, the MP3 it left, and
// the year of its release (see releaseYear); empty when its record has none.
struct FinishedVideo {
  std::string link;
  std::filesystem::path file;
  std::string year;
};

// The notes of run `run`: made empty before the run starts, and read as they
// grow, with one open file (a run's videos take minutes, its notes are looked
// at many times a second); or, after a rip that was stopped, read as they are.
class DownloadNotes {
 public:
  enum Mode { kFresh, kRead };
  explicit DownloadNotes(size_t run, Mode mode = kFresh);
  ~DownloadNotes();
  DownloadNotes(const DownloadNotes&) = delete;
  DownloadNotes& operator=(const DownloadNotes&) = delete;

  // Why the notes could not be made ready; empty when they were. A run is not
  // started without them: nothing would tell which of its videos it finished.
  const std::string& problem() const { return problem_; }

  // The videos noted as finished since the last call; only whole lines are
  // taken. A note whose file does not lie in the run's own folder is passed
  // over.
  std::vector<FinishedVideo> newlyFinished();

 private:
  size_t run_;
  FILE* file_ = nullptr;
  std::string problem_;
  std::string unfinished_;  // the start of a line still being written
};
