// The least any driver of the program's design loses on this machine: makes
// the calls the program makes for a playlist, in the same order and with the
// same concurrency, and does nothing else: the dump that resolves the first
// video beside the listing with the lengths, titles and uploaders, the videos
// shared out among as many yt-dlp runs as the program starts on this machine
// (its own machineRuns and planDownloadRuns, each run started after its own
// downloadRunDelays), each finished video kept as soon as its run notes it
// (flushed, moved to tmp/finished/<id>/, the folders flushed), measured with
// the program's own measureLoudness, then tagged from its note with its
// ReplayGain (a copy written with the program's own writeTaggedCopy, flushed
// and let go from the memory cache, the kept download made a second name of
// it), the album's gain worked out from the tracks' blocks and written into
// each copy, the tagged copies renamed into the album and the kept downloads
// removed. No cover is fetched: the tags take the picture from a file.
//
//   batch_floor <yt-dlp> <playlist link> <cover file>
//
// Run in a folder prepared like the program's; the stand-in logs its calls.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "downloads.h"
#include "id3.h"
#include "info_record.h"
#include "loudness.h"
#include "platform.h"
#include "pacing.h"
#include "tools.h"
#include "utils.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Starts yt-dlp with the program's options for `call` and `args`, standard
// output into `output` when one is named.
pid_t start(const std::string& ytdlp, YtdlpCall call, const std::vector<std::string>& callArgs,
            const char* output = nullptr) {
  std::vector<std::string> args = {ytdlp, "--js-runtimes", "deno"};
  for (const std::string& option : contractOptions(call)) args.push_back(option);
  args.insert(args.end(), callArgs.begin(), callArgs.end());
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(&arg[0]);
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output)
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool ended(pid_t pid) { return pid <= 0 || waitpid(pid, nullptr, WNOHANG) == pid; }

std::vector<std::string> lines(const std::string& file) {
  std::vector<std::string> found;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) found.push_back(line);
  return found;
}

void flush(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  fsync(fd);
  close(fd);
}

struct TaggedCopy {
  fs::path copy;
  Loudness loudness;
  AlbumGainRoom room;
};

// One run: starts it, then measures and tags each video its notes name as
// they come, until it has ended and every note is read. Returns the tagged
// copies.
std::vector<TaggedCopy> runAndTag(const std::string& ytdlp, size_t run,
                                  const std::vector<std::string>& links, const std::string& cover) {
  const std::string base = "tmp/downloading/" + std::to_string(run);
  std::ofstream(base + ".txt") << [&] {
    std::string text;
    for (const std::string& link : links) text += link + "\n";
    return text;
  }();
  std::ofstream(base + ".done").close();
  const pid_t pid = start(ytdlp, YtdlpCall::kDownload,
                          {"-o", base + "/%(id)s/_%(title)s.%(ext)s", "--print-to-file",
                           kDownloadNote, base + ".done", "--batch-file", base + ".txt"});
  std::vector<TaggedCopy> tagged;
  std::ifstream notes(base + ".done");
  std::string pending;
  for (bool last = false; !last;) {
    last = ended(pid);
    notes.clear();
    std::string line;
    while (std::getline(notes, line)) {
      if (notes.eof()) {  // a line still being written
        pending += line;
        break;
      }
      const nlohmann::json note = nlohmann::json::parse(pending + line, nullptr, false);
      pending.clear();
      if (!note.is_object()) continue;
      const fs::path noted = note["filepath"].get<std::string>();
      const fs::path folder = "tmp/finished/" + noted.parent_path().filename().string();
      fs::create_directories(folder);
      flush(noted);
      const fs::path file = folder / noted.filename();
      fs::rename(noted, file);
      flush(folder);
      flush(folder.parent_path());
      const fs::path copy = noted.parent_path() / "tagged.part";
      std::string problem;
      const Loudness loudness = measureLoudness(file, problem);
      TrackFields fields;
      trackFieldsOf(note, fields);
      TrackTags tags;
      tags.title = fields.title;
      tags.artist = fields.artist.empty() ? "Band" : fields.artist;
      tags.albumArtist = "Band";
      tags.year = fields.year;
      tags.album = "Album";
      tags.number = tagged.size() + 1;
      tags.picture = cover;
      if (loudness.measured) {
        tags.trackGain = gainText(loudness.integrated);
        tags.trackPeak = peakText(loudness.peak);
        tags.gatingBlocks = blocksText(loudness);
      }
      AlbumGainRoom room;
      writeTaggedCopy(file, copy, tags, &room);
      const int fd = open(copy.c_str(), O_RDONLY);
      fsync(fd);
      posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      close(fd);
      replaceByHardLink(file, copy);
      tagged.push_back({copy, loudness, room});
    }
    if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return tagged;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: batch_floor <yt-dlp> <playlist link> <cover file>\n");
    return 2;
  }
  const std::string ytdlp = argv[1], link = argv[2];
  std::stringstream cover;
  cover << std::ifstream(argv[3], std::ios::binary).rdbuf();
  fs::create_directories("tmp/downloading");
  const pid_t dump =
      start(ytdlp, YtdlpCall::kRecord,
            {"--yes-playlist", "--playlist-items", "1", "--dump-single-json", "--", link},
            "tmp/data.json");
  const pid_t listing = start(ytdlp, YtdlpCall::kListing,
                              {"--print-to-file", "%(.{webpage_url,duration,title,uploader})j",
                               "tmp/urls.txt", "--", link});
  waitpid(dump, nullptr, 0);
  waitpid(listing, nullptr, 0);
  std::vector<std::string> links;
  std::vector<double> durations;
  for (const std::string& line : lines("tmp/urls.txt")) {
    const ListedVideo video = listedVideo(line);
    links.push_back(video.link);
    durations.push_back(video.duration);
  }

  const auto plan = planDownloadRuns(durations, machineRuns(usableCores(), links.size()));
  const auto delays = downloadRunDelays(plan.size(), usableCores(), durations);
  std::vector<std::vector<TaggedCopy>> tagged(plan.size());
  std::vector<std::thread> runs;
  for (size_t r = 0; r < plan.size(); ++r) {
    std::vector<std::string> runLinks;
    for (size_t place : plan[r]) runLinks.push_back(links[place]);
    runs.emplace_back([&, r, runLinks] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delays[r]));
      tagged[r] = runAndTag(ytdlp, r + 1, runLinks, cover.str());
    });
  }
  for (std::thread& run : runs) run.join();

  std::vector<const Loudness*> measured;
  for (const auto& copies : tagged)
    for (const TaggedCopy& copy : copies) measured.push_back(&copy.loudness);
  double loudness = 0, peak = 0;
  if (albumLoudness(measured, loudness, peak))
    for (const auto& copies : tagged)
      for (const TaggedCopy& copy : copies)
        writeAlbumGain(copy.copy, copy.room, gainText(loudness), peakText(peak));
  fs::create_directories("Music/Band/Album");
  for (const auto& copies : tagged) {
    for (const TaggedCopy& tagged : copies) {
      const fs::path& copy = tagged.copy;
      fs::path name = copy.parent_path().filename();
      name += ".mp3";
      fs::rename(copy, fs::path("Music/Band/Album") / name);
    }
  }
  fs::remove_all("tmp/finished");
  return 0;
}
