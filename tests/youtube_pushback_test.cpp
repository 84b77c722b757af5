// YouTube's pushback, as yt-dlp reports it, read and heeded: at a limit no
// video is asked for until a wait has passed, one video is tried, and the
// rest follow at a slower pace, none of them lost to the limit; at a bot check
// no more videos are asked for at all. The stand-in's site answers as the
// catalogue's "youtube" says; every wait is scaled by PELLORIN_TIME_SCALE.
#include <signal.h>

#include <chrono>
#include <future>
#include <sstream>

#include "e2e_fixture.h"

namespace {

using namespace std::chrono_literals;

// A hundredth: the first wait is 3 s, the pace's pauses 0.1 s.
const std::map<std::string, std::string> kScaled = {{"PELLORIN_TIME_SCALE", "0.01"}};

class YouTubePushback : public EndToEnd {
 protected:
  static constexpr const char* kLink = "https://www.youtube.com/playlist?list=PLpushback";
  static constexpr int kVideos = 8;

  static std::string id(int k) { return "pushbackV0" + std::to_string(k); }
  static std::string video(int k) { return "https://www.youtube.com/watch?v=" + id(k); }
  static std::string title(int k) { return "Song " + std::to_string(k + 1); }

  // The playlist "Pushed" by "Band" of `videos` videos, on a site that
  // allows `allow` video pages in any `windowMs` and refuses the others with
  // `answer` for `blockMs` (0: for ever).
  void addPushedBack(const std::string& link, const std::string& answer, int allow, int windowMs,
                     int blockMs, int videos = kVideos) {
    std::vector<std::string> titles;
    for (int k = 0; k < videos; ++k) titles.push_back(title(k));
    addPlaylist(link, "Band", "Pushed", titles, cover("/cover.jpg"));
    json urls = json::array();
    for (int k = 0; k < videos; ++k) {
      links_[video(k)] = {{"title", title(k)}, {"uploader", "Band"}, {"audio", media("tone1.mp3")}};
      urls.push_back(video(k));
    }
    links_[link]["urls"] = urls;
    site_ = {{"allow", allow}, {"window_ms", windowMs}, {"block_ms", blockMs}, {"answer", answer}};
  }
  RunResult ripPushedBack(const std::string& input, std::map<std::string, std::string> env) {
    logArguments_ = true;
    return runToEnd(input, std::move(env));
  }

  // The site's log: each page asked for and refused, by kind.
  std::vector<std::string> pages(const std::string& kind) const {
    std::vector<std::string> found;
    std::istringstream lines(readFile(work_ + "/youtube-pages.log"));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(kind + " ", 0) == 0) found.push_back(line);
    return found;
  }
  // The download runs, in the order they started: their arguments and when
  // they ran, from the stand-in's logs.
  struct Batch {
    std::vector<std::string> args;
    long long start = -1, end = -1;
  };
  std::vector<Batch> batches() const {
    std::vector<Batch> found;
    std::istringstream lines(readFile(work_ + "/ytdlp-args.log"));
    for (std::string line; std::getline(lines, line);) {
      const json call = json::parse(line);
      if (call["mode"] != "batch") continue;
      Batch batch;
      batch.args = call["args"].get<std::vector<std::string>>();
      const std::string list =
          *(std::find(batch.args.begin(), batch.args.end(), "--batch-file") + 1);
      batch.start = logTime("start", "batch", list);
      batch.end = logTime("end", "batch", list);
      found.push_back(batch);
    }
    std::sort(found.begin(), found.end(),
              [](const Batch& a, const Batch& b) { return a.start < b.start; });
    return found;
  }
  static bool paced(const Batch& batch) {
    return std::find(batch.args.begin(), batch.args.end(), "--sleep-interval") != batch.args.end();
  }

  void expectWholeAlbum(int videos = kVideos) { expectAlbumWithout(videos, -1); }
  // The album of `videos` but the one at `missing`.
  void expectAlbumWithout(int videos, int missing) {
    std::vector<std::string> names = {"cover.jpg"};
    for (int k = 0; k < videos; ++k)
      if (k != missing) names.push_back(title(k) + ".mp3");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(sortedNames(album("Band", "Pushed")), names);
  }
  // The playlist of `videos` on a site that allows them all.
  void addAllowed(int videos) {
    addPushedBack(kLink, "limit", 1000, 60000, 0, videos);
    site_ = json();
  }
  // How many times the stand-ins' YouTube refused `mode` of `link`.
  size_t refusals(const std::string& mode, const std::string& link) const {
    std::istringstream lines(readFile(work_ + "/youtube-refusals.log"));
    size_t count = 0;
    for (std::string line; std::getline(lines, line);) count += line == mode + " " + link;
    return count;
  }
  static size_t count(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++found;
    return found;
  }
};

const char* const kFirstWait =
    "ERROR: YouTube limits this session: no video is asked for during the next 3 seconds, then "
    "one is tried, and the others go slower\n";

// A limit met part-way: every video is filed after the wait, none of them
// "No track arrived"; the videos after it are asked for one run at a time,
// with yt-dlp's pauses, and the site refuses none of them. The same whether
// YouTube says the session is rate-limited or answers a page 429.
TEST_F(YouTubePushback, LimitIsWaitedOutAndTheRestFollowSlower) {
  for (const char* answer : {"limit", "429"}) {
    SCOPED_TRACE(answer);
    TearDown();
    SetUp();
    // Three pages in any 0.2 s; past that, a second of refusals.
    addPushedBack(kLink, answer, 3, 200, 1000);
    RunResult result = ripPushedBack(std::string(kLink) + " end", kScaled);

    EXPECT_NE(result.out.find("ERROR: YouTube limits this session: no video is asked for during "
                              "the next 3 seconds, then one is tried, and the others go slower\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("No track arrived"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(at("Pushed", "Band", 100)), std::string::npos) << result.out;
    expectWholeAlbum();
    ASSERT_FALSE(pages("refused").empty());
    // After the limit: one paced run at a time, and nothing refused once it passed.
    const std::vector<Batch> runs = batches();
    const auto first = std::find_if(runs.begin(), runs.end(), paced);
    ASSERT_NE(first, runs.end());
    EXPECT_TRUE(std::all_of(first, runs.end(), paced));
    for (auto run = first; run + 1 < runs.end(); ++run) EXPECT_LE(run->end, (run + 1)->start);
    EXPECT_LT(std::stoll(pages("refused").back().substr(8)), first->start);
  }
}

// A limit that outlasts the first wait: the video tried after it is refused,
// the wait doubles, and the next try passes.
TEST_F(YouTubePushback, LimitThatOutlastsAWaitDoublesIt) {
  addPushedBack(kLink, "limit", 3, 200, 4000);
  RunResult result = ripPushedBack(std::string(kLink) + " end", kScaled);

  EXPECT_NE(result.out.find("ERROR: YouTube still limits this session: the next video is tried "
                            "in 6 seconds\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("No track arrived"), std::string::npos) << result.out;
  expectWholeAlbum();
}

// A bot check: no video is asked for after it (but the ones its runs had
// asked for already), one line says what to do, what was downloaded is kept
// and filed, one line says how many of the rip's videos were not asked for,
// and the asking ends for the whole queue: one line says how many links are
// left for the next start. That start shows them, and once YouTube lets the
// videos through rips them, downloading only what is missing.
TEST_F(YouTubePushback, BotCheckEndsTheQueueAndTheNextStartFinishesIt) {
  addPushedBack(kLink, "bot", 2, 60000, 0);
  site_["page_ms"] = 200;  // as long as a page takes, about
  std::string input = kLink;
  std::vector<std::string> others;
  for (int k = 0; k < 9; ++k) {
    others.push_back("https://www.youtube.com/watch?v=queuedVid0" + std::to_string(k));
    addVideo(others.back(), "Band", "Single " + std::to_string(k + 1), media("tone2.mp3"),
             cover("/cover.jpg"));
    input += " " + others.back();
  }
  RunResult result = ripPushedBack(input + " end", kScaled);

  const std::string line =
      "ERROR: YouTube asks to sign in to confirm this is no bot, so no more videos are asked for; "
      "sign yt-dlp in with --cookies-from-browser in its configuration (the README says how) and "
      "rip the link again: what was downloaded is kept\n";
  const size_t said = result.out.find(line);
  ASSERT_NE(said, std::string::npos) << result.out;
  EXPECT_EQ(result.out.find(line, said + 1), std::string::npos) << result.out;
  EXPECT_NE(
      result.out.find("ERROR: YouTube asks to sign in to confirm this is no bot: 10 links are "
                      "left in the queue for the next start; sign yt-dlp in with "
                      "--cookies-from-browser in its configuration (the README says how) "
                      "and start the program again\n"),
      std::string::npos)
      << result.out;
  // The videos never asked for are said in one line, not one each.
  EXPECT_EQ(count(result.out, "not asked for: YouTube asks to sign in"), 1u) << result.out;
  EXPECT_LT(count(result.out, "No track arrived"), 4u) << result.out;
  // The first link's runs were four; each asked for one page at most after the first refusal.
  EXPECT_LE(pages("refused").size(), 4u + 1u);
  EXPECT_EQ(pages("asked").size(), 2u);
  for (const std::string& other : others) EXPECT_EQ(logTime("start", "dump", other), -1);
  const std::vector<std::string> filed = sortedNames(album("Band", "Pushed"));
  ASSERT_GE(filed.size(), 2u);

  site_ = json();
  fs::remove(work_ + "/ytdlp.log");
  RunResult later = ripPushedBack("end", {});
  std::string shown =
      std::string("10 links left by a run that stopped are ripped first:\n0: ") + kLink;
  for (size_t n = 0; n < others.size(); ++n)
    shown += "\n" + std::to_string(n + 1) + ": " + others[n];
  EXPECT_EQ(later.out.rfind(target().lines(std::string(kBanner) + shown + "\n10: \n"), 0), 0u)
      << later.out;
  EXPECT_EQ(later.out.find("ERROR"), std::string::npos) << later.out;
  expectWholeAlbum();
  EXPECT_EQ(downloaded().size(), kVideos + 1 - filed.size() + others.size());
  EXPECT_FALSE(fs::exists(work_ + "/tmp/queue"));
}

// A limit met on the record's dump or on the playlist's listing is waited out
// like one met by a download, and the call made again: the album is whole,
// never filed from the part of the listing that came before the limit.
TEST_F(YouTubePushback, LimitOnTheDumpOrTheListingIsWaitedOut) {
  const struct {
    const char* mode;
    json refuse;
  } cases[] = {
      {"dump", {{"answer", "limit"}, {"times", 1}}},
      {"list", {{"answer", "429"}, {"times", 1}, {"after", 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TearDown();
    SetUp();
    addAllowed(6);
    links_[kLink]["refuse"] = {{c.mode, c.refuse}};
    const RunResult result = ripPushedBack(std::string(kLink) + " end", kScaled);
    EXPECT_EQ(refusals(c.mode, kLink), 1u);
    EXPECT_NE(result.out.find(kFirstWait), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("incomplete"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("No track arrived"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(at("Pushed", "Band", 100)), std::string::npos) << result.out;
    expectWholeAlbum(6);
  }
}

// A video YouTube refuses on its own, for ever, while the others pass: the
// others are filed, the album without it, which one line names; the rip ends.
TEST_F(YouTubePushback, VideoRefusedForEverWhileOthersPassIsGivenUp) {
  addAllowed(6);
  links_[video(0)]["refuse"] = {{"download", {{"answer", "limit"}}}};
  const RunResult result = ripPushedBack(std::string(kLink) + " end", kScaled);
  EXPECT_EQ(count(result.out, "No track arrived"), 1u) << result.out;
  EXPECT_NE(result.out.find("ERROR: No track arrived for " + video(0) +
                            ": refused by YouTube, tried 3 times\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(refusals("download", video(0)), 3u);
  EXPECT_NE(result.out.find(at("Pushed", "Band", 100)), std::string::npos) << result.out;
  expectAlbumWithout(6, 0);
}

// YouTube's words in a title, quoted by a line of another error (a full
// disk), are no bot check: the other videos download and are filed.
TEST_F(YouTubePushback, BotCheckWordsInATitleAreNoBotCheck) {
  addAllowed(6);
  const std::string title = "Sign in to confirm you\u2019re not a bot (Official Video)";
  links_[video(1)]["title"] = title;
  links_[video(1)]["disk_full"] = true;
  const RunResult result = ripPushedBack(std::string(kLink) + " end", kScaled);
  EXPECT_EQ(result.out.find("YouTube asks to sign in"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("YouTube limits"), std::string::npos) << result.out;
  EXPECT_EQ(count(result.out, "No track arrived"), 1u) << result.out;
  EXPECT_EQ(downloaded().size(), 6u);
  expectAlbumWithout(6, 1);
}

// YouTube's answer is heard however yt-dlp writes it: in the console's code
// page (the bot check's apostrophe as cp1252's byte, or dropped in ASCII),
// and in a last line that no line end closes.
TEST_F(YouTubePushback, AnswerIsHeardHoweverYtdlpWritesIt) {
  const struct {
    const char* name;
    json extras;
    const char* answer;
    const char* line;
  } cases[] = {
      {"cp1252", {{"error_encoding", "cp1252"}}, "bot", "ERROR: YouTube asks to sign in"},
      {"ascii", {{"error_encoding", "ascii"}}, "bot", "ERROR: YouTube asks to sign in"},
      {"no line end", {{"errors_unended", true}}, "limit", kFirstWait},
      {"no line end, 429", {{"errors_unended", true}}, "429", kFirstWait},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    addPushedBack(kLink, c.answer, 3, 200, std::string(c.answer) == "bot" ? 0 : 1000);
    catalogueExtras_ = c.extras;
    const RunResult result = ripPushedBack(std::string(kLink) + " end", kScaled);
    EXPECT_NE(result.out.find(c.line), std::string::npos) << result.out;
    if (std::string(c.answer) != "bot") expectWholeAlbum();
  }
}

// A limit met after many videos in the hour is the session's allowance: the
// program waits out the hour it is locked out, asking for nothing, and what it
// learned outlives a restart: started again within the hour, it asks for
// nothing until the lock is over.
TEST_F(YouTubePushback, AllowanceLearnedOutlivesARestart) {
  if (target().windows) GTEST_SKIP() << "the program is killed through Linux's processes";
  // An hour is 18 s; 44 pages in any hour, locked out for an hour past that.
  const std::map<std::string, std::string> env = {{"PELLORIN_TIME_SCALE", "0.005"}};
  addPushedBack(kLink, "limit", 44, 18000, 18000, 60);
  site_["lengthens"] = true;
  logArguments_ = true;
  auto ripping =
      std::async(std::launch::async, [&] { return run(std::string(kLink) + " end", env); });
  ASSERT_TRUE(waitFor([&] { return !pages("refused").empty(); }, 60s));
  std::this_thread::sleep_for(1s);
  const std::vector<int> programs = running("pellorin");
  ASSERT_EQ(programs.size(), 1u);
  kill(programs[0], SIGKILL);
  const RunResult first = ripping.get();
  EXPECT_NE(first.out.find("ERROR: YouTube limits this session: no video is asked for during the "
                           "next 18 seconds"),
            std::string::npos)
      << first.out;
  ASSERT_TRUE(fs::exists(work_ + "/tmp/pacing.json"));
  const long long lockedAt = std::stoll(pages("refused").front().substr(8));

  const RunResult next = runToEnd("end", env, 120);
  EXPECT_NE(next.out.find(at("Pushed", "Band", 100)), std::string::npos) << next.out;
  expectWholeAlbum(60);
  // Nothing was asked for during the lock, and nothing refused after it.
  for (const std::string& page : pages("asked")) {
    const long long micros = std::stoll(page.substr(6));
    EXPECT_TRUE(micros < lockedAt || micros > lockedAt + 17000000) << page;
  }
  for (const std::string& page : pages("refused"))
    EXPECT_LT(std::stoll(page.substr(8)), lockedAt + 1000000) << page;
}

// Ctrl-C during a wait is a stop like any other: the program ends at once,
// its tools with it, and what had finished is kept for the next rip.
TEST_F(YouTubePushback, CtrlCDuringAWaitKeepsWhatFinished) {
  if (target().windows) GTEST_SKIP() << "Wine hands a Windows program no Ctrl-C";
  addPushedBack(kLink, "limit", 3, 200, 60000);
  logArguments_ = true;
  std::map<std::string, std::string> env = kScaled;
  env["PELLORIN_TIME_SCALE"] = "0.1";  // a wait of 30 s
  auto ripping =
      std::async(std::launch::async, [&] { return run(std::string(kLink) + " end", env); });
  ASSERT_TRUE(waitFor([&] { return !pages("refused").empty(); }, 60s));
  std::this_thread::sleep_for(1s);
  const std::vector<int> programs = running("pellorin");
  ASSERT_EQ(programs.size(), 1u);
  const auto stopped = std::chrono::steady_clock::now();
  kill(programs[0], SIGINT);
  const RunResult interrupted = ripping.get();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s);
  EXPECT_EQ(interrupted.signal, SIGINT);
  EXPECT_NE(interrupted.out.find("ERROR: YouTube limits this session"), std::string::npos);
  EXPECT_TRUE(running("yt-dlp").empty());
  const size_t asked = pages("asked").size();
  std::vector<std::string> kept;
  for (int k = 0; k < kVideos; ++k)
    if (fs::exists(work_ + "/tmp/finished/" + id(k))) kept.push_back(id(k));
  // What finished is kept; a download the stop cut short is not.
  EXPECT_GE(kept.size(), 1u);
  EXPECT_LE(kept.size(), asked);

  site_ = json();
  fs::remove(work_ + "/ytdlp.log");
  RunResult next = ripPushedBack(std::string(kLink) + " end", {});
  EXPECT_EQ(next.out.find("ERROR"), std::string::npos) << next.out;
  expectWholeAlbum();
  EXPECT_EQ(downloaded().size(), kVideos - kept.size());
}

}  // namespace
