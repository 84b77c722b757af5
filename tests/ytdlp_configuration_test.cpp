// The user's yt-dlp configuration is read before the program's options: a
// user adds a sign-in or a quality there. Whatever else it holds, each call
// is given the options after it that set back what the call relies on.
#include "e2e_fixture.h"

namespace {

class YtdlpConfiguration : public EndToEnd {};

// True when `option` (an option, or an option and its value) stands in `args`
// before the link.
bool gives(const std::vector<std::string>& args, const std::vector<std::string>& option) {
  const size_t end = std::find(args.begin(), args.end(), "--") - args.begin();
  for (size_t i = 0; i + option.size() <= end; ++i)
    if (std::equal(option.begin(), option.end(), args.begin() + i)) return true;
  return false;
}

TEST_F(YtdlpConfiguration, EveryCallIsGivenWhatKeepsItsContract) {
  logArguments_ = true;
  const std::string single = "https://www.youtube.com/watch?v=configVid01";
  const std::string playlist = "https://www.youtube.com/playlist?list=PLconfig";
  addVideo(single, "Band", "Single", media("tone1.mp3"), cover("/cover.jpg"));
  addPlaylist(playlist, "Band", "Listed", {"One", "Two"}, cover("/cover.jpg"));
  RunResult result = runToEnd(single + " " + playlist + " end");
  ASSERT_NE(result.out.find(at("Listed", "Band", 100)), std::string::npos) << result.out;

  std::map<std::string, std::vector<std::vector<std::string>>> calls;  // by kind
  std::istringstream lines(readFile(work_ + "/ytdlp-args.log"));
  for (std::string line; std::getline(lines, line);) {
    const json call = json::parse(line);
    calls[call["mode"].get<std::string>()].push_back(call["args"].get<std::vector<std::string>>());
  }
  // The record of the video and of the playlist (its first video, then the
  // whole of it when the first names no uploader), the listing, the video's
  // download and the playlist's two runs.
  ASSERT_EQ(calls["dump"].size(), 2u);
  ASSERT_EQ(calls["list"].size(), 1u);
  ASSERT_EQ(calls["download"].size(), 1u);
  ASSERT_EQ(calls["batch"].size(), 2u);

  const std::set<std::string> every = {"dump", "list", "download", "batch"};
  const std::set<std::string> downloads = {"download", "batch"};
  const struct {
    const char* undoes;
    std::vector<std::string> option;
    std::set<std::string> kinds;
  } cases[] = {
      {"an archive that skips videos", {"--no-download-archive"}, every},
      {"links of a batch file", {"--no-batch-file"}, every},
      {"filters that skip videos", {"--no-match-filters"}, every},
      {"filters that stop", {"--no-break-match-filters"}, every},
      {"a limit on downloads", {"--max-downloads", "0"}, every},
      {"stopping at the first error", {"--no-abort-on-error"}, every},
      {"other paths", {"--paths", "home,temp:"}, every},
      {"shortened names", {"--trim-filenames", "0"}, every},
      {"commands run on the files", {"--no-exec"}, every},
      {"an update in the middle", {"--no-update"}, every},
      {"messages on standard output", {"--quiet"}, every},
      {"a download where none is wanted", {"--simulate"}, {"dump", "list"}},
      {"a template that writes the record elsewhere",
       {"-o", "%(title)s [%(id)s].%(ext)s"},
       {"dump"}},
      {"a record of a flat playlist", {"--no-flat-playlist"}, {"dump"}},
      {"a playlist reversed", {"--no-playlist-reverse"}, {"dump", "list"}},
      {"some of a playlist's items", {"--playlist-items", "1:"}, {"list"}},
      {"a single video for the playlist", {"--yes-playlist"}, {"list"}},
      {"a format with no audio", {"-f", "bestaudio/best"}, {"dump", "download", "batch"}},
      {"--simulate", {"--no-simulate"}, downloads},
      {"a playlist for the video", {"--no-playlist"}, downloads},
      {"another audio format", {"--audio-format", "mp3"}, downloads},
      {"a remux or recode into another format", {"--recode-video", "mp3"}, downloads},
      {"the source kept beside the MP3", {"--no-keep-video"}, downloads},
      {"chapters split into files", {"--no-split-chapters"}, downloads},
      {"subtitles that fail a video", {"--no-write-subs"}, downloads},
      {"automatic subtitles", {"--no-write-auto-subs"}, downloads},
      {"subtitles embedded", {"--no-embed-subs"}, downloads},
      {"names made ASCII", {"--no-restrict-filenames"}, downloads},
      {"names sanitized the old way", {"--compat-options", "-filename-sanitization"}, downloads},
  };
  for (const auto& c : cases) {
    for (const std::string& kind : c.kinds) {
      for (const std::vector<std::string>& args : calls[kind])
        EXPECT_TRUE(gives(args, c.option)) << c.undoes << ": " << kind << " " << json(args);
    }
  }
  // A download run's own batch file comes after, and wins.
  for (const std::vector<std::string>& args : calls["batch"]) {
    const auto none = std::find(args.begin(), args.end(), "--no-batch-file");
    EXPECT_NE(std::find(none, args.end(), "--batch-file"), args.end()) << json(args);
  }
}

}  // namespace
