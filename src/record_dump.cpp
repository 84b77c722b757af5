#include "record_dump.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "heeding.h"
#include "info_record.h"
#include "links.h"
#include "platform.h"
#include "tool_errors.h"
#include "tools.h"
#include "utils.h"
#include "workspace.h"

namespace {

// Where the last line of `in` that holds more than blanks starts; 0 when that
// is the first line or it cannot be told.
std::streamoff lastLineStart(std::istream& in) {
  in.clear();
  if (!in.seekg(0, std::ios::end)) return 0;
  std::streamoff at = in.tellg();
  bool inLine = false;
  char buffer[65536];
  while (at > 0) {
    const std::streamoff size = std::min<std::streamoff>(at, sizeof buffer);
    at -= size;
    in.clear();
    if (!in.seekg(at) || !in.read(buffer, size)) return 0;
    for (std::streamoff i = size; i-- > 0;) {
      const char c = buffer[i];
      if (c == '\n' && inLine) return at + i + 1;
      if (c != '\n' && c != '\r' && c != ' ' && c != '\t') inLine = true;
    }
  }
  return 0;
}

// Parses the dump in `file`: yt-dlp writes the record as its last line, after
// whatever a --print of the user's configuration put before it.
bool readDump(std::ifstream& file, nlohmann::json& record) {
  if (readInfoRecord(file, record)) return true;
  const std::streamoff last = lastLineStart(file);
  file.clear();
  return last > 0 && file.seekg(last) && readInfoRecord(file, record);
}

}  // namespace

nlohmann::json writeAndReturnDataJson(const std::string& link,
                                      const std::vector<std::string>& options, Pacer& pacer,
                                      DumpOutcome& outcome, bool reportErrors) {
  outcome = DumpOutcome();
  const std::string id = watchVideoId(link);
  const std::string key = id.empty() ? link : id;
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--dump-single-json", "--", link});
  const std::filesystem::path dataFile = pathFromUtf8(kDataJsonFile);
  for (;;) {
    if (!waitToAsk(pacer)) return false;
    if (std::error_code error = removeTree(dataFile)) {
      printError("%s", failureText("Couldn't remove", dataFile, error).c_str());
      return false;
    }
    ToolErrors errors(kDumpErrorsFile);
    if (!errors.problem().empty()) {
      printError("%s", errors.problem().c_str());
      return false;
    }
    const ProcessResult dump =
        ytdlp(YtdlpCall::kRecord, args, kDataJsonFile, nullptr, errors.file());
    if (!dump.failure.empty()) {
      printError("%s", toolStartFailure(dump.failure, "yt-dlp").c_str());
      return false;
    }
    const std::vector<std::string> lines = errors.lastLines();
    const std::vector<YouTubeAnswer> answers = hearLines(lines);
    // Parsed as it is read: the whole text is never held.
    std::ifstream file(dataFile, std::ios::binary);
    nlohmann::json record;
    const bool dumped = file && readDump(file, record);
    const Pushback answer = weightiest(answers, !dumped);
    if (answer == Pushback::kNone) {
      heedPass(pacer, "");
      outcome.asked = true;
      if (dumped) return record;
      outcome.gone = std::any_of(lines.begin(), lines.end(), tellsGone);
      if (!reportErrors) return false;
      if (!file)
        printError("Couldn't open data.json");
      else
        printError("data.json holds no valid JSON document for %s", link.c_str());
      return false;
    }
    const Refusal refusal = heedRefusal(pacer, key, answer);
    if (refusal.givenUp) {
      printError("YouTube refuses the record of %s, tried %zu times", link.c_str(),
                 pacer.tries(key));
      return false;
    }
  }
}
