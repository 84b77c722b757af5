/*
 * Checks fillMessageInserts against a table of message texts, each filled with the same subject.
 */
#include "message_inserts_win.h"

#include <gtest/gtest.h>

namespace {

// An insert goes together with its whole number and any !format! part, so "%12!d!" leaves nothing,
// while "%0" and "%%" stay.
TEST(FillMessageInserts, PutsTheSubjectForTheFirstInsertAndDropsTheOthers) {
  const struct {
    const char* message;
    const char* filled;
  } cases[] = {
      {"Bad EXE format for %1.", "Bad EXE format for bin/x.exe."},
      {"%1 is not a valid Win32 application.", "bin/x.exe is not a valid Win32 application."},
      {"%1!s! and %2 and %12!d!", "bin/x.exe and  and "},
      {"100% sure, %0 %% %a", "100% sure, %0 %% %a"},
      {"ends with %", "ends with %"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fillMessageInserts(c.message, "bin/x.exe"), c.filled) << c.message;
}

}  // namespace
