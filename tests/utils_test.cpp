/*
 * Checks readLines on files written into a fresh working folder, and removeAll on plain strings.
 */
#include "utils.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace {

using ReadLines = InTempFolder;

TEST_F(ReadLines, SplitsOnLfAndCrLfKeepingEmptyLines) {
  // A line feed ends a line rather than starting another, so "\n" gives one empty line and ""
  // none.
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"last without end", {"last without end"}},
      {"", {}},
      {"\n", {""}},
      {"a\rb\n", {"a\rb"}},
  };
  for (const auto& c : cases) {
    write("list.txt", c.text);
    std::vector<std::string> lines;
    ASSERT_TRUE(readLines("list.txt", lines));
    EXPECT_EQ(lines, c.lines) << c.text;
  }
  std::vector<std::string> lines;
  EXPECT_FALSE(readLines("missing.txt", lines));
}

TEST(RemoveAll, RemovesEveryLiteralOccurrence) {
  EXPECT_EQ(removeAll("a.b.c", "."), "abc");
  EXPECT_EQ(removeAll("aaaa", "aa"), "");
  // An empty pattern must leave the text unchanged.
  EXPECT_EQ(removeAll("abc", ""), "abc");
}

}  // namespace
