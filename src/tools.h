// Starting the outside tools: yt-dlp (told to use deno) and ffmpeg, from
// their fixed places under bin/ (see findTool). Nothing here prints: a tool
// that could not be started comes back with the reason, for the caller's
// "ERROR: " line.
#pragma once

#include <string>
#include <vector>

#include "process.h"

// Runs `program` with `args` as runProcess does, after the checks every
// system needs: an argument holding a NUL byte would be cut short on its way
// to the tool, so the tool is then not started.
ProcessResult runTool(const std::string& program, const std::vector<std::string>& args,
                      const std::string& stdoutFile = "", const ProcessLimits& limits = {});

// Runs yt-dlp with the JavaScript runtime pair in front of `args`; with
// `outputFile`, the tool's standard output goes there. Once `*stop` is set,
// the run is ended.
ProcessResult ytdlp(const std::vector<std::string>& args, const std::string& outputFile = "",
                    const std::atomic<bool>* stop = nullptr);

// Where ffmpeg is started from.
const std::string& ffmpegPath();
