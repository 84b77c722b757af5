// The cost of filing an album video as its chapters' tracks (the program's
// cutChapters: one ffmpeg run, the audio decoded once, each chapter encoded
// gapless) against converting it whole into one MP3 as yt-dlp's conversion
// does (ffmpeg -i in -vn -c:a libmp3lame -q:a 5 out.mp3), and, when built
// with libmp3lame (libmp3lame-dev), against the other way to cut: ffmpeg
// decoding into a pipe and LAME encoding each chapter in this program.
//
//   chapter_cut <work folder> [minutes] [chapters] [runs]   (60, 12, 3 by default)
//
// Makes <work folder>/album-<minutes>.webm once, as YouTube serves audio (Opus,
// 128 kbit/s, 48 kHz stereo): pink noise, each channel its own, and a chord
// that changes at each chapter. Then `runs` rounds, each running every way
// once in turn, each in a child process of its own: its wall time, its CPU
// time (user and system, its children's included) and the peak memory of its
// largest process. Prints each run, then each way's median and its ratio to
// the whole conversion's, the median of the rounds' ratios.
#include "chapter_cut.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform.h"
#include "process.h"
#include "tools.h"
#include "utils.h"

#ifdef PELLORIN_BENCH_LAME
#include <lame/lame.h>
#endif

namespace fs = std::filesystem;

namespace {

struct Figures {
  double wall = 0;    // seconds
  double cpu = 0;     // seconds, user and system, the children's included
  double memory = 0;  // MB, the peak resident memory of the largest process
  bool worked = false;
};

// Runs `work` in a child process and measures it.
Figures measured(const std::function<bool()>& work) {
  Figures figures;
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return figures;
  if (child == 0) _exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return figures;
  figures.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                usage.ru_stime.tv_usec / 1e6;
  figures.memory = usage.ru_maxrss / 1024.0;
  figures.worked = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return figures;
}

bool ffmpeg(const std::vector<std::string>& args) {
  const ProcessResult run = runTool(ffmpegPath(), args);
  if (!run.failure.empty()) std::fprintf(stderr, "%s\n", run.failure.c_str());
  return run.exitStatus == 0;
}

bool makeInput(const std::string& file, int minutes, double chapterSeconds) {
  const std::string seconds = std::to_string(minutes * 60);
  const std::string chapter = std::to_string(chapterSeconds);
  const std::string chord = "0.2*sin(2*PI*(220+55*floor(t/" + chapter + "))*t)+0.1*sin(2*PI*(330+" +
                            "40*floor(t/" + chapter + "))*t)";
  return ffmpeg({"-nostdin",
                 "-v",
                 "error",
                 "-y",
                 "-f",
                 "lavfi",
                 "-i",
                 "anoisesrc=color=pink:amplitude=0.15:seed=1:sample_rate=48000:duration=" + seconds,
                 "-f",
                 "lavfi",
                 "-i",
                 "anoisesrc=color=pink:amplitude=0.15:seed=2:sample_rate=48000:duration=" + seconds,
                 "-f",
                 "lavfi",
                 "-i",
                 "aevalsrc=" + chord + "|" + chord + ":sample_rate=48000:duration=" + seconds,
                 "-filter_complex",
                 "[0][1]amerge=inputs=2[noise];[noise][2]amix=inputs=2:normalize=0",
                 "-c:a",
                 "libopus",
                 "-b:a",
                 "128k",
                 file});
}

// The samples the tracks' Info frames say they hold, all together; -1 when one says none.
long long trackSamples(const fs::path& folder, size_t chapters) {
  long long all = 0;
  for (size_t i = 0; i < chapters; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%02u.mp3", static_cast<unsigned>(i + 1));
    std::string head;
    FILE* in = openFile(utf8FromPath(folder / name), "rb");
    if (!in) return -1;
    head.resize(4096);
    head.resize(std::fread(&head[0], 1, head.size(), in));
    std::fclose(in);
    const std::optional<GaplessLength> length = gaplessLength(head);
    if (!length) return -1;
    all += length->samples;
  }
  return all;
}

#ifdef PELLORIN_BENCH_LAME
// The other way to cut: ffmpeg decodes the audio into a pipe, LAME (VBR
// quality 5, its own Info frame) encodes each chapter's samples here.
bool cutWithLame(const std::string& input, const std::vector<TrackSpan>& spans,
                 const fs::path& folder) {
  const long rate = 48000;
  const std::string command =
      "'" + ffmpegPath() + "' -nostdin -v error -i '" + input + "' -f f32le -ac 2 -ar 48000 -";
  FILE* pcm = popen(command.c_str(), "r");
  if (!pcm) return false;
  std::vector<long long> starts;
  for (const TrackSpan& span : spans) starts.push_back(std::llround(span.start * rate));
  std::vector<float> samples(4096 * 2);
  std::vector<unsigned char> mp3(4096 * 5 / 4 + 7200);
  lame_t lame = nullptr;
  FILE* out = nullptr;
  bool whole = true;
  auto open = [&](size_t track) {
    lame = lame_init();
    lame_set_in_samplerate(lame, rate);
    lame_set_num_channels(lame, 2);
    lame_set_VBR(lame, vbr_default);
    lame_set_VBR_quality(lame, 5);
    lame_set_bWriteVbrTag(lame, 1);
    whole = whole && lame_init_params(lame) >= 0;
    char name[16];
    std::snprintf(name, sizeof name, "%02u.mp3", static_cast<unsigned>(track + 1));
    out = std::fopen((folder / name).c_str(), "wb+");
    whole = whole && out;
  };
  auto close = [&]() {
    const int flushed = lame_encode_flush(lame, mp3.data(), static_cast<int>(mp3.size()));
    if (flushed > 0) std::fwrite(mp3.data(), 1, flushed, out);
    unsigned char tag[2880];
    const size_t bytes = lame_get_lametag_frame(lame, tag, sizeof tag);
    std::fseek(out, 0, SEEK_SET);
    whole = whole && std::fwrite(tag, 1, bytes, out) == bytes && std::fclose(out) == 0;
    lame_close(lame);
  };
  size_t track = 0;
  long long at = 0;
  open(0);
  size_t got;
  while (whole && (got = std::fread(samples.data(), sizeof(float) * 2, 4096, pcm)) > 0) {
    size_t done = 0;
    while (done < got) {
      const long long next = track + 1 < starts.size() ? starts[track + 1] : LLONG_MAX;
      const long long take = std::min<long long>(got - done, next - at);
      const int bytes = lame_encode_buffer_interleaved_ieee_float(
          lame, samples.data() + 2 * done, static_cast<int>(take), mp3.data(),
          static_cast<int>(mp3.size()));
      if (bytes < 0) whole = false;
      if (bytes > 0) std::fwrite(mp3.data(), 1, bytes, out);
      done += take;
      at += take;
      if (at == next) {
        close();
        open(++track);
      }
    }
  }
  close();
  return pclose(pcm) == 0 && whole && track + 1 == spans.size();
}
#endif

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: chapter_cut <work folder> [minutes] [chapters] [runs]\n");
    return 2;
  }
  const fs::path work = argv[1];
  const int minutes = argc > 2 ? std::atoi(argv[2]) : 60;
  const int chapters = argc > 3 ? std::atoi(argv[3]) : 12;
  const int runs = argc > 4 ? std::atoi(argv[4]) : 3;
  if (minutes <= 0 || chapters <= 0 || chapters > static_cast<int>(kMaxCutTracks) || runs <= 0)
    return 2;
  std::error_code error;
  fs::create_directories(work, error);
  const double chapterSeconds = minutes * 60.0 / chapters;
  const std::string input = utf8FromPath(work / ("album-" + std::to_string(minutes) + ".webm"));
  if (!fs::exists(input)) {
    std::printf("Making %s (%d minutes)...\n", input.c_str(), minutes);
    if (!makeInput(input, minutes, chapterSeconds)) return 1;
  }
  std::vector<TrackSpan> spans;
  for (int i = 0; i < chapters; ++i)
    spans.push_back(
        {i * chapterSeconds, i + 1 < chapters ? (i + 1) * chapterSeconds : minutes * 60.0});

  struct Way {
    const char* name;
    std::function<bool()> work;
    fs::path folder;
    std::vector<Figures> figures;
  };
  std::vector<Way> ways;
  const fs::path whole = work / "whole", cut = work / "cut";
  ways.push_back({"whole",
                  [&] {
                    return ffmpeg({"-nostdin", "-v", "error", "-y", "-i", input, "-vn", "-c:a",
                                   "libmp3lame", "-q:a", "5", utf8FromPath(whole / "whole.mp3")});
                  },
                  whole,
                  {}});
  ways.push_back({"cut",
                  [&] {
                    const auto done = cutChapters(input, spans, cut);
                    if (!done) std::fprintf(stderr, "%s\n", done.problem().c_str());
                    return done.ok();
                  },
                  cut,
                  {}});
#ifdef PELLORIN_BENCH_LAME
  const fs::path lame = work / "lame";
  ways.push_back({"lame", [&] { return cutWithLame(input, spans, lame); }, lame, {}});
#endif
  std::printf("%d minutes of WebM/Opus, %d chapters, %d rounds\n", minutes, chapters, runs);
  std::printf("%-6s %5s %9s %8s %8s\n", "way", "round", "wall s", "CPU s", "peak MB");
  for (int round = 1; round <= runs; ++round) {
    for (Way& way : ways) {
      fs::remove_all(way.folder, error);
      fs::create_directories(way.folder, error);
      const Figures figures = measured(way.work);
      if (!figures.worked) {
        std::fprintf(stderr, "%s failed\n", way.name);
        return 1;
      }
      way.figures.push_back(figures);
      std::printf("%-6s %5d %9.2f %8.2f %8.1f\n", way.name, round, figures.wall, figures.cpu,
                  figures.memory);
    }
  }
  std::printf("\n%-6s %9s %8s %8s %11s %10s %12s\n", "way", "wall s", "CPU s", "peak MB",
              "wall/whole", "CPU/whole", "samples");
  for (const Way& way : ways) {
    std::vector<double> walls, cpus, memories, wallRatios, cpuRatios;
    for (size_t i = 0; i < way.figures.size(); ++i) {
      walls.push_back(way.figures[i].wall);
      cpus.push_back(way.figures[i].cpu);
      memories.push_back(way.figures[i].memory);
      wallRatios.push_back(way.figures[i].wall / ways[0].figures[i].wall);
      cpuRatios.push_back(way.figures[i].cpu / ways[0].figures[i].cpu);
    }
    const std::string samples =
        way.folder == whole ? "" : std::to_string(trackSamples(way.folder, spans.size()));
    std::printf("%-6s %9.2f %8.2f %8.1f %11.3f %10.3f %12s\n", way.name, median(walls),
                median(cpus), median(memories), median(wallRatios), median(cpuRatios),
                samples.c_str());
  }
  std::printf(
      "(samples: all the tracks' together, as their Info frames say; the audio holds %lld)\n",
      static_cast<long long>(std::llround(minutes * 60.0 * 48000)));
  return 0;
}
