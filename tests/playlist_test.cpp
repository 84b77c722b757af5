#include "playlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "downloads.h"

namespace {

std::vector<int> progressSteps(size_t total) {
  std::vector<int> steps;
  for (size_t done = 1; done <= total; ++done) steps.push_back(playlistProgress(done, total));
  return steps;
}

TEST(PlaylistProgress, MovesForEverySizeAndEndsAt80) {
  EXPECT_EQ(progressSteps(1), (std::vector<int>{80}));
  EXPECT_EQ(progressSteps(3), (std::vector<int>{46, 63, 80}));
  EXPECT_EQ(progressSteps(4), (std::vector<int>{42, 55, 67, 80}));
  EXPECT_EQ(progressSteps(5), (std::vector<int>{40, 50, 60, 70, 80}));
  for (size_t total : {50, 51, 200}) {
    std::vector<int> steps = progressSteps(total);
    EXPECT_EQ(steps.back(), 80) << total;
    for (size_t i = 0; i < steps.size(); ++i)
      EXPECT_EQ(steps[i], 30 + static_cast<int>(50 * (i + 1) / total)) << total;
  }
  EXPECT_EQ(progressSteps(200)[3], 31);  // not stuck at 30 for a long playlist
}

// The total length of each run's videos.
std::vector<double> loads(const std::vector<std::vector<size_t>>& plan,
                          const std::vector<double>& lengths) {
  std::vector<double> totals;
  for (const std::vector<size_t>& run : plan) {
    double total = 0;
    for (size_t video : run) total += lengths[video];
    totals.push_back(total);
  }
  return totals;
}

TEST(PlanDownloadRuns, SharesTheVideosOutSoThatTheRunsTakeAboutAsLong) {
  // An album's spread, from two and a half to seven minutes.
  std::vector<double> album;
  for (int i = 0; i < 200; ++i) album.push_back(150 + (i * 7919) % 271);
  const double quarter = std::accumulate(album.begin(), album.end(), 0.0) / 4;
  const struct {
    const char* what;
    std::vector<double> durations;
    size_t runs;
    double longest;  // the most the longest run may take: what is possible at best
  } cases[] = {
      // 420 s goes with at least 150 s: no run can take less than 570 s.
      {"eight tracks", {420, 150, 300, 200, 180, 390, 240, 160}, 4, 570},
      // At best a quarter of the total each; a track is 2.5 to 7 minutes.
      {"two hundred tracks", album, 4, quarter + 10},
      {"lengths unknown count as the others' average", {300, 0, 300, 0, 300, 0}, 3, 600},
      {"nothing known: as many videos each as can be", std::vector<double>(10, 0), 4, 3},
      {"fewer videos than runs", {200, 300}, 4, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto plan = planDownloadRuns(c.durations, c.runs);
    EXPECT_EQ(plan.size(), std::min(c.runs, c.durations.size()));
    std::vector<size_t> all;
    for (const auto& run : plan) {
      EXPECT_FALSE(run.empty());
      EXPECT_TRUE(std::is_sorted(run.begin(), run.end()));
      all.insert(all.end(), run.begin(), run.end());
    }
    std::sort(all.begin(), all.end());
    std::vector<size_t> every(c.durations.size());
    for (size_t i = 0; i < every.size(); ++i) every[i] = i;
    EXPECT_EQ(all, every);
    std::vector<double> lengths = c.durations;
    for (double& d : lengths)
      if (d == 0) d = c.durations[0] > 0 ? c.durations[0] : 1;
    const std::vector<double> totals = loads(plan, lengths);
    EXPECT_LE(*std::max_element(totals.begin(), totals.end()), c.longest);
  }
  EXPECT_TRUE(planDownloadRuns({}, 4).empty());
}

}  // namespace

namespace {

// The runs beyond the cores start later only for tracks of even lengths,
// whose conversions would otherwise all fall together.
TEST(DownloadRunDelays, OnlyEvenLengthsStaggerTheRunsBeyondTheCores) {
  const std::vector<long long> none(4, 0), beyondTwo = {0, 0, 1500, 1500};
  const struct {
    const char* what;
    std::vector<double> durations;
    size_t cores;
    std::vector<long long> delays;
  } cases[] = {
      {"even, on two cores", {210, 210, 215, 205, 210}, 2, beyondTwo},
      {"none known", {0, 0, 0, 0}, 2, beyondTwo},
      {"varied", {150, 420, 210, 260, 300}, 2, none},
      {"even, a core a run", {210, 210, 210, 210}, 4, none},
      {"cores unknown", {210, 210, 210, 210}, 0, {0, 1500, 1500, 1500}},
      {"even and short", {21, 21, 21, 21}, 2, {0, 0, 150, 150}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(downloadRunDelays(4, c.cores, c.durations), c.delays) << c.what;
}

}  // namespace
