// The least any driver of the program's design loses on this machine: makes
// the calls the program makes for a playlist, in the same order and with the
// same concurrency, and does nothing else: the dump that resolves the first
// video, the listing, the downloads four at a time in strict batches, the
// tagging with up to four ffmpeg at once, and the filing (renames).
//
//   batch_floor <yt-dlp> <ffmpeg> <playlist link> <cover file>
//
// Run in a folder prepared like the program's; the stand-in and the timed
// ffmpeg log their calls.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Starts `args` with standard output into `output` when one is named.
pid_t start(std::vector<std::string> args, const char* output = nullptr) {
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

void wait(pid_t pid) {
  if (pid > 0) waitpid(pid, nullptr, 0);
}

// The one MP3 in `folder`, or "".
std::string trackIn(const std::string& folder) {
  std::string found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mp3") == 0) found = name;
    }
    closedir(dir);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: batch_floor <yt-dlp> <ffmpeg> <playlist link> <cover file>\n");
    return 2;
  }
  const std::string ytdlp = argv[1], ffmpeg = argv[2], link = argv[3], cover = argv[4];
  mkdir("tmp", 0755);
  mkdir("tmp/download", 0755);
  wait(start(
      {ytdlp, "--js-runtimes", "deno", "--playlist-items", "1", "--dump-single-json", "--", link},
      "tmp/data.json"));
  wait(start({ytdlp, "--js-runtimes", "deno", "--quiet", "--flat-playlist", "--print-to-file",
              "%(webpage_url)s", "tmp/urls.txt", "--", link}));
  std::vector<std::string> links;
  std::ifstream in("tmp/urls.txt");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) links.push_back(line);

  for (size_t first = 0; first < links.size(); first += 4) {
    std::vector<pid_t> batch;
    for (size_t i = first; i < links.size() && i < first + 4; ++i) {
      const std::string folder = "tmp/download/" + std::to_string(i + 1);
      mkdir(folder.c_str(), 0755);
      batch.push_back(start({ytdlp, "--js-runtimes", "deno", "--quiet", "--no-playlist", "-f",
                             "bestaudio/best", "-x", "--audio-format", "mp3", "-o",
                             folder + "/_%(title)s.%(ext)s", "--", links[i]}));
    }
    for (pid_t pid : batch) wait(pid);
  }

  std::vector<std::string> tracks(links.size());
  for (size_t i = 0; i < links.size(); ++i)
    tracks[i] = trackIn("tmp/download/" + std::to_string(i + 1));
  std::atomic<size_t> next{0};
  auto tag = [&] {
    for (size_t i; (i = next++) < tracks.size();) {
      if (tracks[i].empty()) continue;
      const std::string folder = "tmp/download/" + std::to_string(i + 1);
      const std::string title = tracks[i].substr(1, tracks[i].size() - 5);
      wait(start({ffmpeg,
                  "-nostdin",
                  "-hide_banner",
                  "-loglevel",
                  "error",
                  "-i",
                  folder + "/" + tracks[i],
                  "-i",
                  cover,
                  "-map",
                  "0:0",
                  "-map",
                  "1:0",
                  "-c",
                  "copy",
                  "-id3v2_version",
                  "3",
                  "-metadata:s:v",
                  "title=Album cover",
                  "-metadata:s:v",
                  "comment=Cover (front)",
                  "-metadata",
                  "title=" + title,
                  "-metadata",
                  "artist=Band",
                  "-metadata",
                  "album=Album",
                  "-metadata",
                  "track=" + std::to_string(i + 1),
                  "-f",
                  "mp3",
                  folder + "/tagged.part"}));
    }
  };
  std::vector<std::thread> helpers;
  for (int k = 1; k < 4; ++k) helpers.emplace_back(tag);
  tag();
  for (std::thread& helper : helpers) helper.join();

  mkdir("Music", 0755);
  mkdir("Music/Band", 0755);
  mkdir("Music/Band/Album", 0755);
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].empty()) continue;
    const std::string from = "tmp/download/" + std::to_string(i + 1) + "/tagged.part";
    const std::string to = "Music/Band/Album/" + tracks[i].substr(1);
    rename(from.c_str(), to.c_str());
  }
  return 0;
}
