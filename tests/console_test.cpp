// The program at a real console, as a user types at it: a pseudo-terminal. A
// Windows program under Wine gets a console of its own there (Wine's console
// on the terminal), so the console set-up runs: UTF-8 and the erase-in-line
// sequence going out, typed text coming in.
#include "e2e_fixture.h"

namespace {

// The text a terminal shows, its control sequences left out ("ESC [ n C",
// the cursor moved right, stands for n blanks).
std::string shownText(const std::string& output) {
  std::string text;
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] != '\x1b') {
      if (output[i] != '\r') text += output[i];
      continue;
    }
    if (i + 1 < output.size() && output[i + 1] == '[') {
      size_t end = i + 2;
      while (end < output.size() && !(output[end] >= 0x40 && output[end] <= 0x7E)) ++end;
      if (end < output.size() && output[end] == 'C')
        text.append(static_cast<size_t>(std::max(1, std::atoi(output.c_str() + i + 2))), ' ');
      i = end;
    } else if (i + 1 < output.size() && output[i + 1] == ']') {
      size_t end = output.find('\a', i);
      i = end == std::string::npos ? output.size() : end;
    } else {
      ++i;
    }
  }
  return text;
}

TEST_F(EndToEnd, TypedAtAConsoleWithNamesBeyondAscii) {
  const std::string link = "https://www.youtube.com/watch?v=ñ日本";
  addVideo(link, "Mötley Crüe - Topic", "Album - Ünïcødé ♫", media("tone1.mp3"),
           cover("/cover.jpg"));
  links_[link]["title"] = "Ünïcødé ♫";
  writeCatalogue();
  std::map<std::string, std::string> env = {{"USERPROFILE", target().hostPath(root_ + "/home")}};
  if (target().windows) env["LANG"] = "C.UTF-8";
  RunResult result = runOnTerminal(target().command(env["USERPROFILE"]), work_, env,
                                   {"XDG_MUSIC_DIR"}, {{"0:", link + "\r"}, {"1:", "end\r"}}, 300);

  ASSERT_TRUE(result.started);
  EXPECT_FALSE(result.timedOut) << result.out;
  EXPECT_EQ(result.exitCode, 0);
  // The typed link reached yt-dlp as the same characters.
  EXPECT_GT(logTime("start", "dump", link), 0) << result.out;
  const std::string shown = shownText(result.out);
  EXPECT_NE(shown.find("Welcome to Pellorin!"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Ünïcødé ♫ by Mötley Crüe at 100%"), std::string::npos) << shown;
  // The progress line is rewritten in place: each step erases the line first.
  EXPECT_NE(result.out.find("\x1b[K"), std::string::npos);
  expectTrack(album("Mötley Crüe", "Ünïcødé ♫") / "Ünïcødé ♫.mp3", "Ünïcødé ♫", "Mötley Crüe",
              "Ünïcødé ♫", "1");
}

}  // namespace
