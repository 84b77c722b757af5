// How the yt-dlp stand-in reads its arguments: as yt-dlp does, its
// configuration file's words first, each setting taking its last occurrence,
// and an option it does not know refused.
#pragma once

#include <string>
#include <vector>

// Splits a configuration file's text into words as yt-dlp does (Python's
// shlex in POSIX mode, with "#" comments); false, with `error`, when a quote
// or an escape is left open.
bool shellWords(const std::string& text, std::vector<std::string>& words, std::string& error);

// One option as it was given.
struct Given {
  std::string setting;              // what it sets; an option and its --no- form share one
  std::vector<std::string> values;  // the arguments it took
  std::string flag;                 // what an option without arguments sets: "true", "none", ...
};

struct Arguments {
  std::vector<Given> given;        // in the order given
  std::vector<std::string> links;  // the arguments that are no option, and all after "--"
};

// Reads `args` as yt-dlp's option parser does: long options by their name or
// a prefix only one of them has, "--name=value", short options grouped or
// with their value attached. False, with `error`, for an option yt-dlp does
// not have, or one short of its values.
bool parseArguments(const std::vector<std::string>& args, Arguments& parsed, std::string& error);

// A --print-to-file: the template, written to `file` when the video reaches
// `when` ("video", "after_move", ...).
struct PrintToFile {
  std::string when, tmpl, file;
};

// What a call's settings come to, for the effects the stand-in models.
struct Settings {
  bool dumpRecord = false;  // -J
  bool flat = false;        // --flat-playlist
  bool simulate = false;    // --simulate, or implied by -J and the like
  bool skipDownload = false;
  bool noPlaylist = false;  // a video link that names its list stands for the video alone
  bool reverse = false;
  bool abortOnError = false;
  bool extractAudio = false;
  std::string audioFormat = "best";
  bool keepVideo = false;
  bool restrictNames = false;
  bool windowsNames = true;      // false only after --no-windows-filenames
  bool oldSanitization = false;  // --compat-options filename-sanitization
  bool quiet = false;
  int overwrites = 0;          // 1: --force-overwrites, -1: --no-overwrites, 0: neither
  long long maxDownloads = 0;  // 0: no limit
  std::string playlistItems;   // empty: every item
  bool hasArchive = false;
  std::string archive;
  bool hasBatchFile = false;
  std::string batchFile;
  double sleepInterval = 0;  // --sleep-interval, in seconds: the pause before each download
  std::string encoding;      // --encoding: what the messages are written in; empty: the console's
  std::string outputTemplate = "%(title)s [%(id)s].%(ext)s";
  std::string home;  // where the files go: --paths home:
  std::vector<PrintToFile> prints;
  std::vector<std::string> links;
};

// The settings `parsed` comes to; false, with `error`, where yt-dlp refuses a
// value (a --max-downloads that is no number, a --playlist-items it cannot read).
bool readSettings(const Arguments& parsed, Settings& settings, std::string& error);

// The 1-based places of a playlist of `count` entries that `items` picks, in
// the order it names them, each once; every place for an empty list. False
// when yt-dlp cannot read the list.
bool playlistPlaces(const std::string& items, size_t count, std::vector<size_t>& places);
