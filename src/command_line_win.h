// Building a Windows command line from an argument vector. Windows hands a
// child one string, which the child's C runtime splits back into arguments;
// this quoting makes every argument come back exactly as given.
#pragma once

#include <string>
#include <vector>

// One argument quoted so that the C runtime's splitting rules give it back
// unchanged (the empty text, blanks, tabs, double quotes and backslashes).
std::string quoteWindowsArgument(const std::string& argument);

// The program path followed by every argument, quoted and joined by blanks.
std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args);
