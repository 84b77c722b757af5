// Downloading the audio of each video with yt-dlp, and telling which
// downloads brought a track. The downloads under way live in tmp/downloading
// (workspace.h), in the folders of the few yt-dlp runs that share an item's
// videos out (a single video's is a run of one). Nothing here prints: what
// went wrong comes back as text for the caller's "ERROR: " lines.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "tools.h"
#include "track.h"

// True for a file yt-dlp left that is a whole track: an MP3, and not the
// temporary file of an unfinished conversion.
bool isCompleteTrack(const std::filesystem::path& file);

// True for a file yt-dlp left that is a video's whole audio as YouTube serves
// it (a YtdlpCall::kSource download): Opus, WebM, Ogg, M4A or MP4 audio (or
// an MP3, where the user's configuration made one), none of the temporary
// files of an unfinished download or conversion.
bool isCompleteSource(const std::filesystem::path& file);

// An item's videos are downloaded by a few yt-dlp runs at once, each
// through a list of them, rather than one run a video: every start of yt-dlp
// costs seconds. Run r reads its links from tmp/downloading/<r>.txt, puts each
// video into a folder of its own under tmp/downloading/<r>/, and notes each
// video it finished (converted and in place) in tmp/downloading/<r>.done,
// with the fields of its track from its own record (the run extracts each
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
// own: every run starts at once. Shorter tracks (their average below 3:30)
// are staggered as much less as they are shorter.
std::vector<long long> downloadRunDelays(size_t runs, size_t cores,
                                         const std::vector<double>& durations);

// What a run notes of each video it finished, as yt-dlp's --print-to-file
// takes it: a JSON object of the link, the file, the title, the artists, the
// uploader and the release's year and date (those the video's record has).
extern const char* const kDownloadNote;

// Has yt-dlp run `run` download `links`, one after another, into its own
// folder, given `pace` (its pauses, see pauseOptions), its standard error into
// tmp/downloading/<run>.err, and waits for it; once `*stop` is set, the run is
// ended. When its list of links cannot be written, or its folder holds what an
// earlier run left and cannot be emptied, nothing is started, and the result
// says why.
ProcessResult downloadVideos(size_t run, const std::vector<std::string>& links,
                             const std::vector<std::string>& pace = {},
                             const std::atomic<bool>* stop = nullptr,
                             YtdlpCall call = YtdlpCall::kDownload);

// Where run `run` writes its standard error: tmp/downloading/<run>.err.
std::string downloadRunErrorsFile(size_t run);

// A video that a run finished: the link as it was given, the MP3 it left, and
// what its record says of its track (`described` false when the note gives
// no title: a note of an earlier version).
struct FinishedVideo {
  std::string link;
  std::filesystem::path file;
  TrackFields fields;
  bool described = false;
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

  // The videos noted as finished since the last call, each file named in its
  // run's folder (tmp/downloading/<run>/<id>/<file>); only whole lines are
  // taken. A note whose file does not lie in the run's own folder is passed
  // over.
  std::vector<FinishedVideo> newlyFinished();

 private:
  size_t run_;
  FILE* file_ = nullptr;
  std::string problem_;
  std::string unfinished_;  // the start of a line still being written
};
