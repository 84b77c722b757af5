// Downloading the audio of each video with yt-dlp, and telling which
// downloads brought a track. Video k of a playlist (k from 1; 1 for a single
// video) downloads into a folder of its own, tmp/download/<k>, so that
// titles never meet and the tracks keep the playlist's order. Nothing here
// prints: what went wrong comes back as text for the caller's "ERROR: " lines.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

// The folder that video `number` downloads into: "tmp/download/<number>".
std::string videoFolder(size_t number);

// Has yt-dlp download the (non-empty) link's audio as "_<title>.mp3" into the
// video's own folder.
ProcessResult downloadVideo(const std::string& link, size_t number);

// Keeps the track video `number` brought: the one complete MP3 in its folder,
// when yt-dlp ended with status 0. Everything else there (".part", ".webm",
// ".temp.mp3", ".ytdl" files) is removed, and the folder too when no track
// came. False when no track came. `problems` gets a line for each thing that
// could not be listed or removed.
bool keepDownloadedTrack(size_t number, int exitStatus, std::vector<std::string>& problems);

// The downloaded tracks in playlist order: the MP3 in each numbered folder.
// `problems` gets a line for each folder that could not be listed.
std::vector<std::filesystem::path> downloadedTracks(std::vector<std::string>& problems);

// The MP3 in video `number`'s folder; empty when there is none.
std::filesystem::path downloadedTrack(size_t number, std::vector<std::string>& problems);

// A playlist's videos are downloaded by a few yt-dlp runs at once, each
// through a list of them, rather than one run a video: every start of yt-dlp
// costs seconds. Run r reads its links from tmp/download/runs/<r>.txt, puts
// each video into a folder of its own under tmp/download/runs/<r>/, and notes
// each video it finished (converted and in place) in tmp/download/runs/<r>.done.

// The videos, by their places 0 to durations.size() - 1, shared out among at
// most `runs` runs so that each run's take about as long: the longest first,
// each to the run with the least so far. `durations` are the videos' lengths
// in seconds, 0 where unknown (such a video counts as one of average length).
// Each run's places are in playlist order.
std::vector<std::vector<size_t>> planDownloadRuns(const std::vector<double>& durations,
                                                  size_t runs);

// Has yt-dlp run `run` download `links`, one after another, and waits for it.
// When its list of links cannot be written nothing is started, and the result
// says why.
ProcessResult downloadVideos(size_t run, const std::vector<std::string>& links);

// A video that a run finished: the link as it was given, and the MP3 it left.
struct FinishedVideo {
  std::string link;
  std::filesystem::path file;
};

// The notes of run `run`: made empty before the run starts, and read as they
// grow, with one open file (a run's videos take minutes, its notes are looked
// at many times a second).
class DownloadNotes {
 public:
  explicit DownloadNotes(size_t run);
  ~DownloadNotes();
  DownloadNotes(const DownloadNotes&) = delete;
  DownloadNotes& operator=(const DownloadNotes&) = delete;

  // The videos noted as finished since the last call; only whole lines are
  // taken. A note whose file does not lie in the run's own folder is passed
  // over.
  std::vector<FinishedVideo> newlyFinished();

 private:
  size_t run_;
  FILE* file_ = nullptr;
  std::string unfinished_;  // the start of a line still being written
};

// Moves a finished video's MP3 into the folder of video `number`, as its track.
// False when it cannot be moved there.
bool placeFinishedVideo(const FinishedVideo& video, size_t number);

// Copies `source` into the folder of video `number` as `name`. False, with no
// part of it left there, when it could not be copied whole.
bool copyIntoVideoFolder(const std::filesystem::path& source, size_t number,
                         const std::filesystem::path& name);

// Copies video `from`'s track into the folder of video `number` (a playlist
// that holds the same video twice has it downloaded once).
bool copyDownloadedTrack(size_t from, size_t number);

// Removes what the runs left: their lists, notes and folders. The line that
// says what could not be removed; empty when all went.
std::string removeDownloadRuns();
