#include "pushback.h"

namespace {

bool startsWith(const std::string& text, size_t at, const char* start) {
  return text.compare(at, std::char_traits<char>::length(start), start) == 0;
}

bool holds(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The bot check's message: "Sign in to confirm you’re not a bot", its
// apostrophe in whatever the console's encoding made of it.
bool isBotCheck(const std::string& message) {
  const char* const kStart = "Sign in to confirm you";
  if (!startsWith(message, 0, kStart)) return false;
  size_t at = std::char_traits<char>::length(kStart);
  for (const char* apostrophe : {"\xE2\x80\x99", "'", "\x92", ""}) {
    if (startsWith(message, at, apostrophe) &&
        startsWith(message, at + std::char_traits<char>::length(apostrophe), "re not a bot"))
      return true;
  }
  return false;
}

// A message ending in `end`, blanks after it aside.
bool endsWithText(const std::string& message, const std::string& end) {
  const size_t last = message.find_last_not_of(" \t\r");
  return last != std::string::npos && last + 1 >= end.size() &&
         message.compare(last + 1 - end.size(), end.size(), end) == 0;
}

Pushback pushbackOfMessage(const std::string& message) {
  if (isBotCheck(message) ||
      endsWithText(message, "YouTube is requiring a captcha challenge before playback"))
    return Pushback::kBotCheck;
  // YouTube's reason, which yt-dlp follows with its own words of the limit.
  if ((startsWith(message, 0, "Video unavailable") || startsWith(message, 0, "This content isn")) &&
      holds(message, "has been rate-limited by YouTube"))
    return Pushback::kLimit;
  if (startsWith(message, 0, "All player responses are invalid. Your IP is likely being blocked"))
    return Pushback::kLimit;
  // "<what was being downloaded>: HTTP Error 429: Too Many Requests": the
  // note is yt-dlp's own and holds no colon.
  const size_t note = message.find(": ");
  if (note != std::string::npos && startsWith(message, note + 2, "HTTP Error 429") &&
      message.find_first_of("'\"[", 0) > note)
    return Pushback::kLimit;
  return Pushback::kNone;
}

// Where the message of one of yt-dlp's own lines begins, after its level
// ("ERROR: " or "WARNING: ") and the extractor's prefix ("[extractor] <id>: ",
// whose name and id hold no blank), and that id; false for no such line.
bool messageOf(const std::string& line, size_t& at, std::string& id) {
  if (startsWith(line, 0, "ERROR: "))
    at = 7;
  else if (startsWith(line, 0, "WARNING: "))
    at = 9;
  else
    return false;
  if (startsWith(line, at, "[")) {
    const size_t close = line.find("] ", at);
    if (close == std::string::npos || line.find(' ', at) < close) return false;
    at = close + 2;
    const size_t colon = line.find(": ", at);
    if (colon != std::string::npos && colon > at && line.find(' ', at) > colon) {
      id = line.substr(at, colon - at);
      at = colon + 2;
    }
  }
  return true;
}

}  // namespace

YouTubeAnswer youTubeAnswerOf(const std::string& line) {
  YouTubeAnswer answer;
  size_t at = 0;
  std::string id;
  if (!messageOf(line, at, id)) return answer;
  answer.pushback = pushbackOfMessage(line.substr(at));
  if (answer.pushback == Pushback::kNone) return answer;
  answer.id = id;
  answer.warning = line[0] == 'W';
  return answer;
}

Pushback pushbackOf(const std::string& line) { return youTubeAnswerOf(line).pushback; }

bool tellsGone(const std::string& line) {
  size_t at = 0;
  std::string id;
  if (!startsWith(line, 0, "ERROR: ") || !messageOf(line, at, id) ||
      pushbackOfMessage(line.substr(at)) != Pushback::kNone)
    return false;
  for (const char* gone :
       {"Video unavailable", "This video is not available", "This video has been removed",
        "This video is no longer available", "The playlist does not exist",
        "This playlist does not exist", "The channel/playlist does not exist"})
    if (startsWith(line, at, gone)) return true;
  return false;
}
