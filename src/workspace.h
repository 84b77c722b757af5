// The workspace under tmp/ belongs to one run at a time: a second run started
// in the same folder would empty the first one's download folder and file its
// tracks.
#pragma once

// The lock file, held for the whole run: "tmp/pellorin.lock".
extern const char* const kLockFile;

// Makes tmp/, locks it for this run, and makes the download folder. False,
// with an "ERROR: " line, when another run holds the lock (nothing in tmp/ is
// changed then) or the folders cannot be made.
bool openWorkspace();
