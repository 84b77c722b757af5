// Running programs the way a user would, and the files and media the tests
// need around them. POSIX only.
#pragma once

#include <map>
#include <string>
#include <vector>

struct RunResult {
  bool started = false;   // false: the program could not be found or executed
  int exitCode = -1;      // the exit status, when it exited by itself
  int signal = 0;         // the signal that ended it, when one did
  bool timedOut = false;  // it (or something still holding its output) outlived the timeout
  std::string out;        // everything written to standard output
};

// Runs argv[0] with `argv` in the folder `cwd`, in the current environment
// changed by `setEnv` (name -> value) and without the names in `unsetEnv`.
// A bare argv[0] is looked up on the PATH of that environment; a relative one
// with a slash is taken from the caller's working directory, not from `cwd`.
// `stdinText` is fed on standard input, which is then closed; standard output
// is captured, standard error goes where the caller's goes. The child leads a
// process group of its own, which is killed after `timeoutSeconds`.
RunResult runCaptured(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::map<std::string, std::string>& setEnv,
                      const std::vector<std::string>& unsetEnv, const std::string& stdinText,
                      int timeoutSeconds = 120);

struct ProcessInfo {
  int pid = 0;
  std::vector<std::string> argv;  // as /proc shows it (under Wine: the Windows command line)
};

// The live processes (zombies left out) whose working directory is `folder`.
// Linux only: reads /proc.
std::vector<ProcessInfo> processesIn(const std::string& folder);

// The last component of a program path, with '/' or '\' as separator.
std::string programName(const std::string& path);

// Text typed at a terminal once the output so far holds `after` (1.5 s later).
struct Typing {
  std::string after;
  std::string keys;
};

// Runs `argv` as runCaptured does, but on a pseudo-terminal: standard input,
// output and error are the terminal, and `out` holds everything the terminal
// showed, escape sequences included. Each of `typing` is typed in turn.
RunResult runOnTerminal(const std::vector<std::string>& argv, const std::string& cwd,
                        const std::map<std::string, std::string>& setEnv,
                        const std::vector<std::string>& unsetEnv, const std::vector<Typing>& typing,
                        int timeoutSeconds = 120);

// The whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
// Creates or replaces the file.
bool writeFile(const std::string& path, const std::string& data);
// A new empty folder under $TMPDIR (or /tmp), as an absolute path; empty on
// failure. The caller removes it.
std::string makeTempDir(const std::string& prefix);

// Makes, with the ffmpeg found on PATH, in `dir`: tone1.mp3, tone2.mp3 and
// tone3.mp3 (about a second of different sine tones, mono, 64 kbit/s) and a
// 64x64 cover.jpg, cover.png and cover.webp. False, with a message on
// standard error, when any of them could not be made.
bool makeTestMedia(const std::string& dir);

struct Tags {
  std::string title, artist, album, track;
  std::string albumArtist;     // TPE2
  std::string compilation;     // TCMP ("1" for a compilation); empty for none
  // ReplayGain's user texts; empty for none.
  std::string trackGain, trackPeak, albumGain, albumPeak;
  std::string year;            // TYER (ffprobe's "date"); empty for none
  std::string purl, comment;   // the source link, as user text "purl" and as the comment
  bool hasPicture = false;     // the file carries an attached picture
  std::string pictureComment;  // its picture type as ffprobe names it, e.g. "Cover (front)"
  std::string pictureTitle;    // its description
  bool ok = false;             // ffprobe ran and its answer could be read
};

// The tags of an MP3 file as the ffprobe on PATH reads them.
Tags probeTags(const std::string& mp3Path);
