// The CPU time of the program's own loudness measurement (measureLoudness:
// libmpg123's decoding and libebur128's measuring), a minute of audio.
//
//   loudness_cost <mp3> <its length in seconds> [times]   (5 times by default)
//
// Prints the least and the median of the runs' CPU time (the measuring
// thread's user and system time) over the track's minutes.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "loudness.h"

namespace {

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: loudness_cost <mp3> <its length in seconds> [times]\n");
    return 2;
  }
  const double minutes = std::atof(argv[2]) / 60;
  const int times = argc > 3 ? std::atoi(argv[3]) : 5;
  if (minutes <= 0 || times <= 0) return 2;
  std::vector<double> costs;
  for (int i = 0; i < times; ++i) {
    std::string problem;
    const double before = threadSeconds();
    const Loudness loudness = measureLoudness(argv[1], problem);
    const double spent = threadSeconds() - before;
    if (!loudness.measured) {
      std::fprintf(stderr, "%s: %s\n", argv[1], problem.c_str());
      return 1;
    }
    costs.push_back(spent / minutes);
  }
  std::sort(costs.begin(), costs.end());
  std::printf("%.4f s a minute (least), %.4f s (median of %d)\n", costs.front(),
              costs[costs.size() / 2], times);
  return 0;
}
