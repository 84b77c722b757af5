#include "command_line_win.h"

std::string quoteWindowsArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
    return argument;

  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only right before a double quote.
    if (c == '"')
      quoted.append(backslashes * 2 + 1, '\\');
    else
      quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote must not be escaped by trailing backslashes.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = quoteWindowsArgument(program);
  for (const std::string& arg : args) {
    line += ' ';
    line += quoteWindowsArgument(arg);
  }
  return line;
}
