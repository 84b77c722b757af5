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

// Dumps the link's info record, yt-dlp given `options` before
// "--dump-single-json", and parses it as readInfoRecord does. Returns the
// JSON boolean false when there is none: `asked` false, with the line of why,
// when yt-dlp could not be started (the line says where it goes) or YouTube
// refused the dump for good; otherwise when tmp/data.json cannot be opened or
// holds no JSON document, with an "ERROR: " line unless `reportErrors` is false.
nlohmann::json writeAndReturnDataJson(const std::string& link,
                                      const std::vector<std::string>& options, Pacer& pacer,
                                      bool& asked, bool reportErrors = true);
