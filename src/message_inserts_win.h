// The words Windows has for its error codes may hold inserts ("%1" for the
// file they are about). Plain text, so that every system can test it; only the
// Windows side of the platform uses it.
#pragma once

#include <string>

// A system message with its insert sequences filled: "%1" (with a format such
// as "%1!s!" or not) by `subject`, every other "%<n>" dropped.
std::string fillMessageInserts(const std::string& message, const std::string& subject);
