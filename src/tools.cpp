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
  static const std::string argument = [] {
    std::string found = findTool("deno");
    return found.empty() ? std::string("deno") : "deno:" + found;
  }();
  return argument;
}

}  // namespace

ProcessResult runTool(const std::string& program, const std::vector<std::string>& args,
                      const std::string& stdoutFile, const ProcessLimits& limits) {
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos) {
      ProcessResult refused;
      refused.failure = "Argument for " + program + " holds a NUL byte";
      return refused;
    }
  }
  return runProcess(program, args, stdoutFile, limits);
}

ProcessResult ytdlp(const std::vector<std::string>& args, const std::string& outputFile,
                    const std::atomic<bool>* stop) {
  std::vector<std::string> all = {"--js-runtimes", denoArgument()};
  all.insert(all.end(), args.begin(), args.end());
  ProcessLimits limits;
  limits.stop = stop;
  return runTool(ytdlpPath(), all, outputFile, limits);
}

const std::string& ffmpegPath() {
  static const std::string path = toolPath("ffmpeg");
  return path;
}
