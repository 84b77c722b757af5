// YouTube's pushback, as yt-dlp's error lines tell it. YouTube limits a
// session after a few hundred videos an hour (for up to an hour), and every
// video asked for while it does makes the limit last longer; a bot check is
// lifted by signing in, not by waiting. What the downloads do about it is the
// pacer's (pacing.h).
#pragma once

#include <string>

enum class Pushback {
  kNone,      // nothing of YouTube's: a video that is gone, a network drop, a full disk
  kLimit,     // the session is rate-limited, or a page was answered 429
  kBotCheck,  // YouTube asks to sign in to confirm this is no bot, or for a captcha
};

// What one of yt-dlp's error lines says YouTube answered, counted only where
// yt-dlp itself puts YouTube's answer: a line of its own ("ERROR: " or
// "WARNING: "), after the extractor's prefix ("[youtube] <id>: "), at the
// start of the message (or, for a page answered 429, right after the note of
// what was being downloaded), never in a title or a file name the line
// quotes. The texts are matched as yt-dlp writes them in any console encoding:
// the bot check's apostrophe as UTF-8, cp1252 or dropped.
struct YouTubeAnswer {
  Pushback pushback = Pushback::kNone;
  std::string id;  // what the extractor's prefix names (a video's id, a list's); empty for none
  bool warning = false;  // a "WARNING: " line: yt-dlp went on (with another client, say)
};
YouTubeAnswer youTubeAnswerOf(const std::string& line);

// youTubeAnswerOf(line).pushback.
Pushback pushbackOf(const std::string& line);

// True when one of yt-dlp's error lines says, where it puts YouTube's answer,
// that the video or playlist is gone for good: removed, unavailable for
// another reason than a limit, or never there. Another rip would not change
// that; a private video (which signing in may open) is not gone.
bool tellsGone(const std::string& line);
