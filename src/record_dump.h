// The info record of a typed link, dumped by yt-dlp: its standard output into
// tmp/data.json, its standard error into tmp/data.err, printed and heard
// (heeding.h). When YouTube refuses the dump for a limit, the pacer's wait is
// waited out and the record dumped again, until YouTube answers or the pacer
// gives the link up; at a bot check nothing more is asked.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pacing.h"

// What a dump came to besides its record.
struct DumpOutcome {
  // yt-dlp ran and YouTube answered: false when yt-dlp could not be started,
  // or YouTube refused the dump for good (a bot check; given up).
  bool asked = false;
  // YouTube said the video or playlist is gone (tellsGone): no record, and
  // another rip would bring none either.
  bool gone = false;
};

// Dumps the link's info record, yt-dlp given `options` before
// "--dump-single-json", and parses it as readInfoRecord does. Returns the
// JSON boolean false when there is none: not `asked`, with the line of why
// (for yt-dlp that could not be started, where it goes); otherwise when
// tmp/data.json cannot be opened or holds no JSON document, with an "ERROR: "
// line unless `reportErrors` is false.
nlohmann::json writeAndReturnDataJson(const std::string& link,
                                      const std::vector<std::string>& options, Pacer& pacer,
                                      DumpOutcome& outcome, bool reportErrors = true);
