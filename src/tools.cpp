#include "tools.h"

#include "platform.h"

namespace {

// A tool found nowhere is still started from its local path, so that the
// error line says where it was expected.
std::string toolPath(const std::string& name) {
  std::string found = findTool(name);
  return found.empty() ? localToolPath(name) : found;
}

const std::string& ytdlpPath() {
  static const std::string path = toolPath("yt-dlp");
  return path;
}

const std::string& denoArgument() {
  // A deno found at bin/deno gives "deno:bin/deno", which names the runtime and its place; the
  // bare name leaves the search to yt-dlp.
  static const std::string argument = [] {
    std::string found = findTool("deno");
    return found.empty() ? std::string("deno") : "deno:" + found;
  }();
  return argument;
}

}  // namespace

ProcessResult runTool(const std::string& program, const std::vector<std::string>& args,
                      const std::string& stdoutFile, const ProcessLimits& limits,
                      const std::string& stderrFile) {
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos) {
      ProcessResult refused;
      refused.failure = "Argument for " + program + " holds a NUL byte";
      return refused;
    }
  }
  return runProcess(program, args, stdoutFile, limits, stderrFile);
}

std::vector<std::string> contractOptions(YtdlpCall call) {
  // Each restores yt-dlp's own default, or is neutral for these calls. A
  // download run's --batch-file, given later, wins over --no-batch-file.
  std::vector<std::string> options = {"--no-download-archive",
                                      "--no-batch-file",
                                      "--no-match-filters",
                                      "--no-break-match-filters",
                                      "--max-downloads",
                                      "0",
                                      "--no-abort-on-error",
                                      "--paths",
                                      "home,temp:",
                                      "--trim-filenames",
                                      "0",
                                      "--no-exec",
                                      "--no-update",
                                      "--quiet",
                                      "--encoding",
                                      "utf-8"};
  switch (call) {
    case YtdlpCall::kRecord:
      options.insert(options.end(), {"--simulate", "--no-flat-playlist", "--no-playlist-reverse",
                                     "-f", "bestaudio/best", "-o", "%(title)s [%(id)s].%(ext)s"});
      break;
    case YtdlpCall::kListing:
      options.insert(options.end(), {"--simulate", "--flat-playlist", "--yes-playlist",
                                     "--playlist-items", "1:", "--no-playlist-reverse"});
      break;
    case YtdlpCall::kDownload:
    case YtdlpCall::kSource:
      options.insert(options.end(),
                     {"--no-simulate", "--no-playlist", "--force-overwrites", "-f",
                      "bestaudio/best", "-x", "--no-keep-video", "--no-split-chapters",
                      "--no-write-subs", "--no-write-auto-subs", "--no-embed-subs",
                      "--no-restrict-filenames", "--compat-options", "-filename-sanitization"});
      // The source is the audio stream as it came ("best" takes it out of its
      // video without converting it); a rule that maps nothing to anything
      // else keeps a configuration's remuxing and recoding off it.
      if (call == YtdlpCall::kSource)
        options.insert(options.end(), {"--audio-format", "best", "--remux-video", "mka>mka",
                                       "--recode-video", "mka>mka"});
      else
        options.insert(options.end(), {"--audio-format", "mp3", "--recode-video", "mp3"});
      break;
  }
  return options;
}

ProcessResult ytdlp(YtdlpCall call, const std::vector<std::string>& args,
                    const std::string& outputFile, const std::atomic<bool>* stop,
                    const std::string& errorFile) {
  std::vector<std::string> all = {"--js-runtimes", denoArgument()};
  const std::vector<std::string> contract = contractOptions(call);
  all.insert(all.end(), contract.begin(), contract.end());
  all.insert(all.end(), args.begin(), args.end());
  ProcessLimits limits;
  limits.stop = stop;
  return runTool(ytdlpPath(), all, outputFile, limits, errorFile);
}

std::string toolStartFailure(const std::string& failure, const std::string& name) {
  return failure + "; " + name + " goes at " + localToolPath(name) + " (" + toolFetchCommand() +
         " puts it there)";
}

const std::string& ffmpegPath() {
  static const std::string path = toolPath("ffmpeg");
  return path;
}
