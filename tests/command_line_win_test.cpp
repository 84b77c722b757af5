#include "command_line_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Splits a command line the way the Microsoft C runtime documents it, written
// from those rules alone so that it checks the quoting instead of mirroring it:
// - the program name ends at the first blank or tab, or, when it starts with a
//   double quote, at the next double quote; backslashes mean nothing in it;
// - arguments are separated by blanks and tabs outside double quotes;
// - 2n backslashes before a double quote give n backslashes, and the quote
//   starts or ends a quoted part;
// - 2n+1 backslashes before a double quote give n backslashes and a quote;
// - inside a quoted part, two double quotes give one literal double quote;
// - backslashes anywhere else are literal.
std::vector<std::string> splitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  size_t i = 0;
  std::string program;
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') program += line[i++];
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') program += line[i++];
  }
  args.push_back(program);

  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return args;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (backslashes == 0) arg += line[i++];
      }
    }
    args.push_back(arg);
  }
}

TEST(CommandLine, QuotesOnlyWhatTheSplittingRulesRequire) {
  struct Case {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"", "\"\""},
      {"plain", "plain"},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\"b", "\"a\\\"b\""},
      // Backslashes not before a quote stay as they are, quoted or not.
      {"C:\\dir\\file", "C:\\dir\\file"},
      {"C:\\dir\\", "C:\\dir\\"},
      {"C:\\my dir\\sub", "\"C:\\my dir\\sub\""},
      // Before the closing quote they are doubled.
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"end \\\\", "\"end \\\\\\\\\""},
      // Before a literal quote: 2n+1 of them.
      {"\\\"", "\"\\\\\\\"\""},
      {"\\\\\"x", "\"\\\\\\\\\\\"x\""},
      {"ä ö 日本", "\"ä ö 日本\""},
      {"ünïcödé", "ünïcödé"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.quoted, quoteWindowsArgument(c.argument)) << "argument: " << c.argument;
}

TEST(CommandLine, JoinsProgramAndArgumentsWithBlanks) {
  EXPECT_EQ("bin/windows/yt-dlp.exe -x \"a b\" \"\" ü",
            windowsCommandLine("bin/windows/yt-dlp.exe", {"-x", "a b", "", "ü"}));
  EXPECT_EQ("\"C:\\Program Files\\tool.exe\"",
            windowsCommandLine("C:\\Program Files\\tool.exe", {}));
}

TEST(CommandLine, SplitsBackIntoTheSameArguments) {
  const std::vector<std::string> programs = {"bin/windows/ffmpeg.exe",
                                             "C:\\Program Files\\tool.exe"};
  const std::vector<std::string> tricky = {"",
                                           " ",
                                           "\t",
                                           "\"",
                                           "\"\"",
                                           "\\",
                                           "\\\\",
                                           "\\\"",
                                           "a\\\"b\\\\",
                                           "x \"y\" \\z\\",
                                           "C:\\Users\\Jürgen\\Music\\",
                                           "-metadata",
                                           "title=Ein \"Lied\" \\ Teil 2",
                                           "日本 語\\"};
  for (const std::string& program : programs) {
    std::vector<std::string> expected = {program};
    expected.insert(expected.end(), tricky.begin(), tricky.end());
    EXPECT_EQ(expected, splitCommandLine(windowsCommandLine(program, tricky)));
  }

  // Every short text over the characters that matter.
  const std::string alphabet = "a \t\"\\";
  std::vector<std::string> texts = {""};
  for (size_t start = 0, length = 0; length < 5; ++length) {
    size_t end = texts.size();
    for (size_t i = start; i < end; ++i)
      for (char c : alphabet) texts.push_back(texts[i] + c);
    start = end;
  }
  for (const std::string& text : texts) {
    std::vector<std::string> expected = {"p.exe", text, "next"};
    ASSERT_EQ(expected, splitCommandLine(windowsCommandLine("p.exe", {text, "next"})))
        << "argument: " << text;
  }
}

}  // namespace
