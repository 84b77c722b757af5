#include "downloads.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "info_record.h"
#include "platform.h"
#include "tools.h"
#include "utils.h"
#include "workspace.h"

namespace fs = std::filesystem;

const char* const kDownloadNote =
    "after_move:%(.{original_url,filepath,title,artists,uploader,release_year,release_date})j";

namespace {

std::string runFile(size_t run, const char* extension) {
  return std::string(kDownloadingFolder) + "/" + std::to_string(run) + extension;
}

// The track a finished video left, when it lies in its run's own folder,
// in the folder of its video: <run>/<id>/<file>. Told by what the folders
// are, not by their names, which need the working folder's own.
bool inRunFolder(const fs::path& file, size_t run) {
  const fs::path videoFolder = file.parent_path();
  std::error_code error;
  if (videoFolder.empty() || entryType(videoFolder) != fs::file_type::directory) return false;
  return fs::equivalent(videoFolder.parent_path(), pathFromUtf8(runFile(run, "")), error) && !error;
}

}  // namespace

bool isCompleteTrack(const fs::path& file) {
  const std::string name = utf8FromPath(file.filename());
  std::error_code error;
  // symlink_status does not follow links, so a symbolic link to an MP3 does not count as a track.
  return fs::is_regular_file(fs::symlink_status(file, error)) && endsWith(name, ".mp3") &&
         !endsWith(name, ".temp.mp3");
}

bool isCompleteSource(const fs::path& file) {
  const std::string name = utf8FromPath(file.filename());
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(file, error))) return false;
  for (const char* temporary : {".part", ".ytdl", ".temp.opus", ".temp.m4a", ".temp.mp3"})
    if (endsWith(name, temporary)) return false;
  for (const char* audio : {".opus", ".webm", ".ogg", ".m4a", ".mp4", ".mka", ".mp3"})
    if (endsWith(name, audio)) return true;
  return false;
}

std::vector<std::vector<size_t>> planDownloadRuns(const std::vector<double>& durations,
                                                  size_t runs) {
  // With no more runs than videos every run gets at least one: each length below is above 0, so a
  // run still empty has the least load.
  runs = std::min(runs, durations.size());
  if (runs == 0) return {};
  double knownTotal = 0;
  size_t known = 0;
  for (double duration : durations) {
    if (duration > 0) {
      knownTotal += duration;
      ++known;
    }
  }
  const double average = known > 0 ? knownTotal / known : 1;
  std::vector<double> lengths;
  for (double duration : durations) lengths.push_back(duration > 0 ? duration : average);
  std::vector<size_t> longestFirst(durations.size());
  for (size_t i = 0; i < longestFirst.size(); ++i) longestFirst[i] = i;
  std::stable_sort(longestFirst.begin(), longestFirst.end(),
                   [&](size_t a, size_t b) { return lengths[a] > lengths[b]; });
  std::vector<std::vector<size_t>> plan(runs);
  std::vector<double> load(runs, 0);
  // For durations {300, 0, 100, 200} and 2 runs the unknown one counts as 200, so the order is 0,
  // 1, 3, 2. Run 0 takes video 0 (300), run 1 takes 1 and 3 (400), run 0 then takes 2 (400): the
  // plan is {0, 2} and {1, 3}.
  for (size_t video : longestFirst) {
    const size_t least = std::min_element(load.begin(), load.end()) - load.begin();
    plan[least].push_back(video);
    load[least] += lengths[video];
  }
  for (std::vector<size_t>& videos : plan) std::sort(videos.begin(), videos.end());
  return plan;
}

std::vector<long long> downloadRunDelays(size_t runs, size_t cores,
                                         const std::vector<double>& durations) {
  const long long kStaggerMs = 1500;
  double total = 0;
  size_t known = 0;
  for (double duration : durations) {
    if (duration <= 0) continue;
    total += duration;
    ++known;
  }
  bool even = true;
  for (double duration : durations)
    if (duration > 0 && std::abs(duration - total / known) > total / known / 10) even = false;
  // What a conversion takes grows with the track: a 3:30 one's is about the
  // stagger; short tracks are staggered as much shorter.
  const double kStaggeredLength = 210;
  const long long stagger =
      known > 0 && total / known < kStaggeredLength
          ? static_cast<long long>(kStaggerMs * (total / known) / kStaggeredLength)
          : kStaggerMs;
  std::vector<long long> delays(runs, 0);
  for (size_t run = std::max<size_t>(cores, 1); even && run < runs; ++run) delays[run] = stagger;
  return delays;
}

ProcessResult downloadVideos(size_t run, const std::vector<std::string>& links,
                             const std::vector<std::string>& pace, const std::atomic<bool>* stop,
                             YtdlpCall call) {
  ProcessResult refused;
  std::error_code error;
  fs::create_directories(pathFromUtf8(kDownloadingFolder), error);
  // Whatever an earlier run left in this run's folder, whole or cut short by
  // a power cut, is never taken for a download of this one.
  const fs::path folder = pathFromUtf8(runFile(run, ""));
  if ((error = removeTree(folder))) {
    refused.failure = failureText("Couldn't remove", folder, error);
    return refused;
  }
  std::string list;
  for (const std::string& link : links) list += link + "\n";
  const std::string listFile = runFile(run, ".txt");
  std::string reason;
  if (!writeFileAtomically(pathFromUtf8(listFile), list, reason)) {
    refused.failure = "Couldn't write " + listFile + ": " + reason;
    return refused;
  }
  // The links come from a file, so that no command line limits how many a
  // run takes. Each video is noted once it is converted and in its place.
  std::vector<std::string> args = pace;
  args.insert(args.end(), {"-o", runFile(run, "/%(id)s/_%(title)s.%(ext)s"), "--print-to-file",
                           kDownloadNote, runFile(run, ".done"), "--batch-file", listFile});
  return ytdlp(call, args, "", stop, downloadRunErrorsFile(run));
}

std::string downloadRunErrorsFile(size_t run) { return runFile(run, ".err"); }

DownloadNotes::DownloadNotes(size_t run, Mode mode) : run_(run) {
  if (mode == kRead) {
    // When there is no such file to open, file_ stays null and newlyFinished() gives an empty
    // list.
    file_ = openFile(runFile(run, ".done"), "rb");
    return;
  }
  const fs::path folder = pathFromUtf8(kDownloadingFolder);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    problem_ = failureText("Couldn't create", folder, error);
    return;
  }
  // Made empty here; the run appends to it.
  const std::string notes = runFile(run, ".done");
  file_ = openFile(notes, "w+b");
  if (!file_)
    problem_ = "Couldn't create " + notes + ": " +
               std::error_code(errno, std::generic_category()).message();
}

DownloadNotes::~DownloadNotes() {
  if (file_) std::fclose(file_);
}

std::vector<FinishedVideo> DownloadNotes::newlyFinished() {
  std::vector<FinishedVideo> finished;
  if (!file_) return finished;
  for (const std::string& line : newWholeLines(file_, unfinished_)) {
    FinishedVideo video;
    std::string file;
    if (!readDownloadNote(line, video.link, file, video.fields, video.described)) continue;
    const fs::path path = pathFromUtf8(file);
    if (!inRunFolder(path, run_)) continue;
    // Named from the run's own folder, whatever form yt-dlp gave it in.
    video.file = pathFromUtf8(runFile(run_, "")) / path.parent_path().filename() / path.filename();
    finished.push_back(video);
  }
  return finished;
}
