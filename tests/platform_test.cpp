/*
 * Checks that errorText gives one line with no insert left in it, on Windows and elsewhere.
 */
#include "platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace {

TEST(ErrorText, NamesTheSubjectAndShowsNoInsert) {
#ifdef _WIN32
  const std::string text = errorText(ERROR_BAD_EXE_FORMAT, "bin/windows/yt-dlp.exe");
  EXPECT_NE(text.find("bin/windows/yt-dlp.exe"), std::string::npos) << text;
#else
  // This system text has no place for a subject, so the path passed in doesn't appear.
  const std::string text = errorText(ENOENT, "bin/linux/yt-dlp");
  EXPECT_EQ(text, "No such file or directory");
#endif
  EXPECT_EQ(text.find('%'), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

}  // namespace
