// Titles, uploaders and playlist titles made to look like options, shell
// commands, printf formats, paths or device names. Each reaches ffmpeg as the
// one argument it is (the tags read back say so), is printed literally, and
// every file lands inside Music/<artist>/<album>/ and nowhere else.
#include "e2e_fixture.h"

namespace {

struct Hostile {
  std::string name;    // title, uploader and album at once
  std::string folder;  // the artist and album folder made of it
  std::string stem;    // the track's file name less ".mp3", the title as yt-dlp names it
                       // ("": the name itself)
  std::string shown;   // what the progress line shows of it
};

const std::string kE = "\xC3\xA9";  // é

std::string repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// Every file under `root`, relative to it.
std::set<std::string> allFiles(const fs::path& root) {
  std::set<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_directory()) files.insert(it->path().lexically_relative(root).generic_string());
  }
  return files;
}

class HostileNames : public EndToEnd {};

TEST_F(HostileNames, StayOneArgumentOneTagAndOneFolderEach) {
  const std::vector<Hostile> cases = {
      {"Quote \"double\" 'single'", "Quote _double_ 'single'",
       "Quote \xEF\xBC\x82"
       "double\xEF\xBC\x82 'single'",
       ""},
      {"back\\slash\\", "back_slash_", "back\xE2\xA7\xB9slash\xE2\xA7\xB9", ""},
      {"-leading dash", "-leading dash", "", ""},
      {"--exec rm -rf ~", "--exec rm -rf ~", "", ""},
      {"$(touch pwned); `id` ${HOME}", "$(touch pwned); `id` ${HOME}", "", ""},
      {"%s %n %x %%", "%s %n %x %%", "", ""},
      {"../..", ".._", "..\xE2\xA7\xB8..", ""},
      {"CON", "CON_", "CON_", ""},
      {"nul.txt", "nul_.txt", "nul_.txt", ""},
      {"Trailing dots...", "Trailing dots", "", ""},
      {"Trailing blanks  ", "Trailing blanks", "", ""},
      // 300 bytes; folder names stop at 255 bytes without splitting a character.
      {repeat(kE, 150), repeat(kE, 127), "", ""},
      {"", "", "NA", "Finding..."},
      // Control characters would steer the console.
      {"Bell\a Clear\x1B[2J", "Bell_ Clear_[2J", "Bell Clear[2J", "Bell? Clear?[2J"},
  };
  std::string input, expected = "0: ";
  std::vector<std::string> links;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Hostile& c = cases[i];
    // A link may look like an option too; it reaches yt-dlp after "--".
    std::string link =
        (i == 3 ? "--exec=youtube.com/watch?v=" : "youtube.com/watch?v=") + std::to_string(i);
    addVideo(link, c.name + " - Topic", "Album - " + c.name, media("tone1.mp3"),
             cover("/cover.jpg"));
    links_[link]["title"] = c.name;
    input += link + "\n";
    expected += std::to_string(i + 1) + ": ";
    links.push_back(link);
  }
  // A 300-byte title makes a file name longer than any file system takes; yt-dlp
  // cannot write it either, so the longest title here is 240 bytes.
  links_[links[11]]["title"] = repeat(kE, 120);

  const std::string playlist = "https://www.youtube.com/playlist?list=HP";
  addPlaylist(playlist, "-rf \"q\" $(x) - Topic", "Album - --exec %n ../CON.",
              {"-", "--", "\"; rm -rf / #"}, cover("/cover.jpg"));
  input += playlist + "\nend\n";
  expected += std::to_string(cases.size() + 1) + ": \n";

  RunResult result = run(input);
  ASSERT_EQ(result.exitCode, 0);

  auto inRoot = [this](const fs::path& path) {
    return path.lexically_relative(root_).generic_string();
  };
  std::set<std::string> files = {
      "work/bin/linux/yt-dlp", "work/bin/linux/ffmpeg", "work/bin/linux/ytdlp-catalogue.json",
      "work/ytdlp.log",        "work/tmp/data.json",    "work/tmp/urls.txt",
      "work/tmp/pellorin.lock"};
  for (size_t i = 0; i < cases.size(); ++i) {
    const Hostile& c = cases[i];
    const std::string shown = c.shown.empty() ? c.name : c.shown;
    for (int percent : {50, 80, 95, 100}) {
      if (percent == 50) expected += gathering();
      expected += at(shown, shown, percent);
    }
    expected += "\n";

    const std::string title = i == 11 ? repeat(kE, 120) : c.name;
    const fs::path folder = fs::path(music_) / (c.folder.empty() ? "Unknown Artist" : c.folder) /
                            (c.folder.empty() ? "Unknown Album" : c.folder);
    const fs::path track = folder / ((c.stem.empty() ? title : c.stem) + ".mp3");
    SCOPED_TRACE(track.string());
    expectTrack(track, title, c.name, c.name, "1");
    files.insert(inRoot(track));
    files.insert(inRoot(folder / "cover.jpg"));
  }
  const std::string artist = "-rf \"q\" $(x)", albumName = "--exec %n ../CON.";
  expected += gathering();
  for (int percent : {30, 46, 63, 80, 80, 95, 100}) expected += at(albumName, artist, percent);
  expected += "\n";
  const fs::path folder = fs::path(music_) / "-rf _q_ $(x)" / "--exec %n .._CON";
  const struct {
    const char* file;
    const char* title;
  } tracks[] = {
      {"-", "-"}, {"--", "--"}, {"\xEF\xBC\x82; rm -rf \xE2\xA7\xB8 #", "\"; rm -rf / #"}};
  for (const auto& t : tracks) {
    const std::string title = t.title;
    Tags tags = probeTags((folder / (std::string(t.file) + ".mp3")).string());
    EXPECT_EQ(tags.title, title);
    EXPECT_EQ(tags.artist, artist);
    EXPECT_EQ(tags.album, albumName);
    files.insert(inRoot(folder / (std::string(t.file) + ".mp3")));
  }
  files.insert(inRoot(folder / "cover.jpg"));

  EXPECT_EQ(result.out, expect(expected));
  EXPECT_EQ(allFiles(root_), files);
  EXPECT_TRUE(fs::is_empty(work_ + "/tmp/download"));
}

}  // namespace
