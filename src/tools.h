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
                      const std::string& stdoutFile = "", const ProcessLimits& limits = {},
                      const std::string& stderrFile = "");

// The program's calls of yt-dlp, each with what the program relies on after it.
enum class YtdlpCall {
  kRecord,    // the link's info record: one JSON document on standard output
  kListing,   // the playlist's videos: a line for each in the files --print-to-file names
  kDownload,  // each video's audio as an MP3 where -o says, nothing skipped, nothing that
              // was at that name taken for it
  kSource,    // the same, but the audio as YouTube serves it (taken out of its video, not
              // converted): a video of chapters, cut into its tracks later
};

// yt-dlp reads the user's configuration (yt-dlp.conf beside it, in the
// working folder, in the user's config folder) before the command line, so
// that a user can add a sign-in, a quality, a proxy. The options each call of
// `call` is given after it, which undo whatever of it would break the call's
// contract: an archive or a filter that skips videos, a limit on downloads,
// other paths, output templates and file names, --simulate or downloads where
// none is wanted, a playlist's items picked, reversed or flattened, files
// converted or kept beside the MP3, commands run on them, an update, messages
// in another encoding than UTF-8 (yt-dlp writes them in the console's,
// dropping what it cannot encode); and for a download, a file an earlier run
// left at its name taken for the download.
std::vector<std::string> contractOptions(YtdlpCall call);

// Runs yt-dlp with the JavaScript runtime pair and contractOptions(call) in
// front of `args`; with `outputFile`, the tool's standard output goes there,
// with `errorFile` its standard error. Once `*stop` is set, the run is ended.
ProcessResult ytdlp(YtdlpCall call, const std::vector<std::string>& args,
                    const std::string& outputFile = "", const std::atomic<bool>* stop = nullptr,
                    const std::string& errorFile = "");

// The line for a tool that could not be started (`failure`, as
// ProcessResult has it): the reason, and where the tool `name` goes.
std::string toolStartFailure(const std::string& failure, const std::string& name);

// Where ffmpeg is started from.
const std::string& ffmpegPath();
