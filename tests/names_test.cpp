#include "names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every filed track is named as yt-dlp names a download of its title.
TEST(FileNameForTitle, IsTheNameYtdlpGivesTheTitle) {
  const struct {
    const char* title;
    const char* name;
  } cases[] = {
      {"Song", "Song"},
      {"Track 2: What? / Why \"Not\" (live 12:30)",
       "Track 2\uFF1A What\uFF1F \u29F8 Why \uFF02Not\uFF02 (live 12_30)"},
      {"1:2:3 and 4:a", "1_2_3 and 4\uFF1Aa"},
      {"a\\b*c<d>e|f", "a\u29F9b\uFF0Ac\uFF1Cd\uFF1Ee\uFF5Cf"},
      {"a\n\nb", "a b"},
      {"\n- x \n", "x"},
      {" _\n", "_"},
      {"tab\there\x7f", "tabhere"},
      {"-lead and ..dots", "-lead and ..dots"},
      {"\t", "_"},
      {"", "NA"},
      {"Ünïcødé ♫", "Ünïcødé ♫"},
  };
  for (const auto& c : cases) EXPECT_EQ(fileNameForTitle(c.title), c.name) << c.title;
}

TEST(FolderName, GivesOneComponentThatEverySystemAccepts) {
  const std::string longName = std::string(254, 'a') + "é";  // 256 bytes, é split at 255
  const struct {
    std::string name;
    std::string folder;
  } cases[] = {
      {"Artist", "Artist"},
      {"../..", ".._"},  // trailing dots go too
      {"a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j"},
      {"tab\there\nnew\x7f", "tab_here_new_"},
      {"Name. . ", "Name"},
      {"", "Unknown Artist"},
      {".", "Unknown Artist"},
      {"..", "Unknown Artist"},
      {" ... ", "Unknown Artist"},
      {"../..", ".._"},  // trailing dots go too
      {"CON", "CON_"},
      // A device name stays one whatever follows its first dot, so the "_" goes before it.
      {"nul.txt", "nul_.txt"},
      {"Com1", "Com1_"},
      {"lpt9.tar.gz", "lpt9_.tar.gz"},
      {"CON .txt", "CON _.txt"},
      {"COM\xC2\xB9", "COM\xC2\xB9_"},
      {"conout$", "conout$_"},
      {"NUL." + std::string(300, 'a'), "NUL_." + std::string(250, 'a')},
      {"CONSOLE", "CONSOLE"},
      {"COM0", "COM0"},
      {"Mötley Crüe ⧸ ＂", "Mötley Crüe ⧸ ＂"},
      {longName, std::string(254, 'a')},
      {std::string(300, 'b'), std::string(255, 'b')},
      // The names of the hidden folders an album is filed through, in any case.
      {".pellorin-new-0123456789abcdef", "_.pellorin-new-0123456789abcdef"},
      {".PELLORIN-old-x", "_.PELLORIN-old-x"},
      {".pellorin-" + std::string(300, 'c'), "_.pellorin-" + std::string(244, 'c')},
      {".pellorinx", ".pellorinx"},
  };
  for (const auto& c : cases) EXPECT_EQ(folderName(c.name, "Unknown Artist"), c.folder) << c.name;
}

TEST(FreeFileName, GivesEachTrackANameOfItsOwnIgnoringCase) {
  std::unordered_set<std::string> taken = {foldCase("cover.jpg")};
  const struct {
    std::string stem;
    std::string name;
  } cases[] = {
      {"Intro", "Intro.mp3"},
      {"intro", "intro (2).mp3"},
      {"INTRO", "INTRO (3).mp3"},
      {"Intro (2)", "Intro (2) (2).mp3"},
      {"Ärger", "Ärger.mp3"},
      {"ärger", "ärger (2).mp3"},
      {"ΣΟΦΙΑ", "ΣΟΦΙΑ.mp3"},
      {"σοφια", "σοφια (2).mp3"},
      {"Ёлка", "Ёлка.mp3"},
      {"ёлка", "ёлка (2).mp3"},
      {"Łódź", "Łódź.mp3"},
      {"łódź", "łódź (2).mp3"},
      {"cover.jpg", "cover.jpg.mp3"},
      // Cut to 255 bytes with the mark, never in the middle of a character.
      {std::string(300, 'x'), std::string(251, 'x') + ".mp3"},
      {std::string(300, 'X'), std::string(247, 'X') + " (2).mp3"},
      {std::string(250, 'a') + "é", std::string(250, 'a') + ".mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(freeFileName(c.stem, ".mp3", taken), c.name) << c.stem;
  // Names are folded the same way each time, and other letters are left as they are.
  EXPECT_EQ(foldCase("ABC xyz ÀÉÎ × Ω Я Ѐ Ÿ ☃ 𝄞"), "abc xyz àéî × ω я ѐ ÿ ☃ 𝄞");
  EXPECT_EQ(foldCase("\xFF\xC3 \xC3\x41"),
            "\xFF\xC3 \xC3"
            "a");
}

}  // namespace
