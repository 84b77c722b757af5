// Finished downloads, kept until an album holding their tracks is filed, so
// that a rip stopped half-way (Ctrl-C, the program killed, a power cut) costs
// the next rip only the downloads that had not finished. Each is kept under
// its video's id, as yt-dlp named it: tmp/finished/<id>/_<title>.mp3, with
// what its record said of its track beside it, and how loud it is once
// measured (tmp/finished/<id>/track.json: the file's name, title, artist,
// year, loudness). Any rip of the video takes it there instead of
// downloading it again, whatever the link it came by.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "result.h"
#include "track.h"

// How long a kept download waits for its album, and how much they may take
// in all, the oldest going first.
constexpr long long kFinishedDownloadDays = 30;
constexpr unsigned long long kFinishedDownloadBytes = 4ULL << 30;

// What a kept download's track.json says: the name of its file in its
// folder, what its record said of its track, and its loudness once measured.
struct KeptFields {
  std::string file;
  TrackFields fields;
  bool described = false;  // a title and an artist were kept
  Loudness loudness;       // not measured when none was kept
};

// Reads track.json's text. The problem says what is damaged: no JSON object,
// a member that is no text (or no object, for the loudness), a file name
// that is missing or leads out of its folder. Loudness texts that are not
// ReplayGain's leave it not measured.
Result<KeptFields> readKeptFields(const std::string& text);

// The kept download of the video `link` names, as the video's track with the
// fields kept beside it (not `described` when none were: the listing's are
// then taken): true when there is one that reads as whole audio. One that does
// not (a power cut left it short), or whose track.json is damaged, is
// removed, and false returned, as when there is none: it is downloaded again.
bool takeFinishedDownload(const std::string& link, VideoTrack& track);

// The kept download of the audio of the video `link` names as YouTube serves
// it (a video of chapters, downloaded whole to be cut): its file, when what
// is kept beside it names one that is a whole source (isCompleteSource; the
// cut checks its audio). The problem says none is kept.
Result<std::filesystem::path> keptSource(const std::string& link);

// Keeps a finished download, the track `track` (its file in the downloads
// under way), under its video's id, with its fields: flushed to the disk and
// moved there, every folder it depends on flushed too, `track` then naming it
// there; the folder it leaves goes when nothing else is in it. A video whose
// link names no id is left where it is. The problem, when it could not be
// kept, or its new folders not flushed; `track` names its file where it then
// is.
Status keepFinishedDownload(VideoTrack& track);

// Keeps the loudness measured of a kept download's track beside it, with its
// fields; a track that is no kept download is left as it is. The problem, when
// it could not be kept.
Status keepMeasuredLoudness(const VideoTrack& track);

// Removes the kept downloads of the videos `links` name, once an album holding
// their tracks is filed. Returns a line for each that could not be removed.
std::vector<std::string> forgetFinishedDownloads(const std::vector<std::string>& links);

// At start-up: keeps the downloads that the runs of a stopped rip noted as
// finished but that were not kept yet, then removes the kept downloads older
// than kFinishedDownloadDays and, while they take more than
// kFinishedDownloadBytes, the oldest; one whose age cannot be read stays.
// Returns a line for each that could not be kept or removed.
std::vector<std::string> tidyFinishedDownloads();
