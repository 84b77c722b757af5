// The user's yt-dlp configuration is read before the program's options: a
// user adds a sign-in or a quality there. Whatever else it holds, a rip files
// what it files without it, as the options each call is given after it set
// back what the call relies on. The stand-in reads yt-dlp.conf beside it and
// gives each setting the effect yt-dlp gives it.
#include "e2e_fixture.h"

namespace {

const std::string kVideo = "https://www.youtube.com/watch?v=cfgVideo001&list=PLcfgOther";
const std::string kOtherList = "https://www.youtube.com/playlist?list=PLcfgOther";
const std::string kPlaylist = "https://www.youtube.com/playlist?list=PLcf";
const std::string kIntruder = "https://www.youtube.com/watch?v=cfgIntrude1";
const std::vector<std::string> kTitles = {"Gone", "Song Two", "-Song Three", "Song Four",
                                          "Song Five"};

std::string listed(int i) { return "https://www.youtube.com/watch?v=cf" + std::to_string(i); }

class YtdlpConfiguration : public EndToEnd {
 protected:
  // A video whose link names another playlist, and a playlist of five whose
  // first video cannot be downloaded: of equal lengths, the first and the
  // fifth share a run. The titles keep their names under yt-dlp's own rules
  // only: blanks, and a dash in front.
  void addCatalogue() {
    addVideo(kVideo, "Singer", "Single Live", media("tone1.mp3"), cover("/cover.jpg"));
    links_[kVideo]["list"] = kOtherList;
    addPlaylist(kOtherList, "Other", "Elsewhere", {"Not This", "Nor This"}, cover("/cover.jpg"));
    addPlaylist(kPlaylist, "Band", "Listed", kTitles, cover("/cover.jpg"));
    links_[listed(0)]["fail"] = {"download"};
    links_[kIntruder] = {{"title", "Intruder"}, {"audio", media("tone2.mp3")}};
  }
  void configure(const std::string& text) {
    writeFile(work_ + "/" + target().toolFolder() + "/yt-dlp.conf", text);
  }
  // A path of the test's folder as the stand-in reads it in its configuration.
  std::string configured(const std::string& name) const {
    return "'" + target().hostPath(root_ + "/" + name) + "'";
  }
  // Settings a user may keep for other downloads, each changing what a call
  // of a rip does unless set back: an archive of every video, as yt-dlp
  // writes one, a limit on downloads, other places and names for the files,
  // no download at all, a playlist reversed, cut, flattened or taken for the
  // video that names it, the first error ending the run, another audio
  // format, the source kept, names made ASCII or sanitized the old way, the
  // links of another batch file. Options that the stand-in takes without an
  // effect (filters, commands run on the files, subtitles, formats) would
  // prove nothing here.
  std::string hostileConfiguration() {
    std::string archive;
    for (const char* id : {"cfgVideo001", "cf0", "cf1", "cf2", "cf3", "cf4", "er0", "er1"})
      archive += std::string("youtube ") + id + "\n";
    writeFile(root_ + "/archive.txt", archive);
    writeFile(root_ + "/other-links.txt", kIntruder + "\n");
    const std::vector<std::string> lines = {
        "# kept for other downloads",
        "--download-archive " + configured("archive.txt"),
        "--max-downloads 1",
        "-o " + configured("elsewhere/%(title)s.%(ext)s") + "  --paths " + configured("elsewhere"),
        "--simulate",
        "--playlist-reverse --playlist-items 1 --flat-playlist --yes-playlist",
        "--abort-on-error",
        "--audio-format m4a --keep-video",
        "--restrict-filenames --compat-options filename-sanitization",
        "--batch-file " + configured("other-links.txt")};
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }
  // Rips the video and the playlist, and checks what the rips print and file.
  void ripAndExpectEveryTrack() {
    RunResult result = runToEnd(kVideo + " " + kPlaylist + " end");
    std::string progress =
        gathering() + at("Listed", "Band", 30) + "ERROR: No track arrived for " + listed(0) + "\n";
    for (int percent : {40, 50, 60, 70, 80, 80, 95, 100}) progress += at("Listed", "Band", percent);
    EXPECT_EQ(result.out,
              expect("0: 1: 2: \n" + videoRip("Single Live", "Singer") + "\n" + progress + "\n"));

    EXPECT_EQ(sortedNames(album("Singer", "Single Live")),
              (std::vector<std::string>{"Single Live.mp3", "cover.jpg"}));
    expectTrack(album("Singer", "Single Live") / "Single Live.mp3", "Single Live", "Singer",
                "Single Live", "1");
    std::vector<std::string> names = {"cover.jpg"};
    for (size_t i = 1; i < kTitles.size(); ++i) names.push_back(kTitles[i] + ".mp3");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(sortedNames(album("Band", "Listed")), names);
    for (size_t i = 1; i < kTitles.size(); ++i)
      expectTrack(album("Band", "Listed") / (kTitles[i] + ".mp3"), kTitles[i], "Band", "Listed",
                  std::to_string(i));
    EXPECT_EQ(sortedNames(music_), (std::vector<std::string>{"Band", "Singer"}));
    EXPECT_FALSE(fs::exists(root_ + "/elsewhere"));
  }
};

// A hostile configuration files what a harmless one does: every track the
// catalogue can deliver, in playlist order, under its own title.
TEST_F(YtdlpConfiguration, FilesTheSameWhateverTheConfigurationHolds) {
  const struct {
    const char* what;
    bool hostile;
  } cases[] = {{"harmless", false}, {"hostile", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(music_);
    fs::remove_all(work_ + "/tmp");
    addCatalogue();
    configure(c.hostile ? hostileConfiguration() : "# a quality only\n--audio-quality 0\n");
    ripAndExpectEveryTrack();
  }
}

// The configuration is read: its limit of one download, given the
// program's own arguments of a download run less the --max-downloads 0 that
// sets it back, downloads one video of the run; with them, every one.
TEST_F(YtdlpConfiguration, ConfiguredLimitIsUndoneByTheProgramsOwnOption) {
  logArguments_ = true;
  addCatalogue();
  configure("--max-downloads 1\n");
  RunResult rip = runToEnd(kPlaylist + " end");
  ASSERT_NE(rip.out.find(at("Listed", "Band", 100)), std::string::npos) << rip.out;
  EXPECT_EQ(sortedNames(album("Band", "Listed")).size(), kTitles.size());

  std::vector<std::string> args;
  std::istringstream calls(readFile(work_ + "/ytdlp-args.log"));
  for (std::string line; args.empty() && std::getline(calls, line);) {
    const json call = json::parse(line);
    if (call["mode"] == "batch") args = call["args"].get<std::vector<std::string>>();
  }
  ASSERT_FALSE(args.empty());
  auto after = [&args](const std::string& option) {
    const auto at = std::find(args.begin(), args.end(), option);
    return at == args.end() || at + 1 == args.end() ? std::string() : *(at + 1);
  };
  const std::string batch = after("--batch-file");
  std::string notes;
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i].rfind("after_move:", 0) == 0) notes = args[i + 1];
  ASSERT_FALSE(batch.empty());
  ASSERT_FALSE(notes.empty());
  std::vector<std::string> lessTheSetBack = args;
  const auto limit = std::find(lessTheSetBack.begin(), lessTheSetBack.end(), "--max-downloads");
  ASSERT_NE(limit, lessTheSetBack.end());
  ASSERT_EQ(*(limit + 1), "0");
  lessTheSetBack.erase(limit, limit + 2);

  // The Linux stand-in, in a folder of its own, with the same configuration.
  const std::string direct = root_ + "/direct";
  fs::create_directories(direct + "/bin");
  fs::copy_file(PELLORIN_STANDIN, direct + "/bin/yt-dlp");
  writeFile(direct + "/bin/yt-dlp.conf", "--max-downloads 1\n");
  const std::map<std::string, std::string> env = {
      {"PELLORIN_FAKE_CATALOGUE", work_ + "/" + target().toolFolder() + "/ytdlp-catalogue.json"}};
  const struct {
    const char* what;
    std::vector<std::string> args;
    size_t noted;
  } cases[] = {{"less the set-back", lessTheSetBack, 1},
               {"as the program gives them", args, kTitles.size() - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(direct + "/tmp");
    fs::create_directories(fs::path(direct + "/" + batch).parent_path());
    std::string links;
    for (size_t i = 0; i < kTitles.size(); ++i) links += listed(static_cast<int>(i)) + "\n";
    writeFile(direct + "/" + batch, links);
    std::vector<std::string> argv = {direct + "/bin/yt-dlp"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    runCaptured(argv, direct, env, {}, "");
    std::istringstream lines(readFile(direct + "/" + notes));
    size_t noted = 0;
    for (std::string line; std::getline(lines, line);) ++noted;
    EXPECT_EQ(noted, c.noted);
  }
}

}  // namespace
