// Windows refuses paths of MAX_PATH (260) characters or more, and folders of
// 248 or more, unless they are given in the extended-length form: "\\?\"
// before an absolute path with backslashes only ("\\?\UNC\" for a share),
// which the system takes as it is. Music\<artist>\<album>\<title>.mp3 easily
// gets that long. The conversion is plain text, so that every system can
// test it; only the Windows side of the platform uses it.
#pragma once

#include <string>

// `path` (UTF-8, / or \ as separators) in the extended-length form when it is
// an absolute path ("C:\..." or "\\server\share\...") that long; otherwise as
// it is. Separators become backslashes and runs of them one, and "." and ".."
// components are resolved, since the system no longer does that then.
std::string extendedLengthPath(const std::string& path);

// A path as the program prints it: without the extended-length prefix, in
// either separator ("\\?\C:\x" or "//?/C:/x" gives "C:\x" or "C:/x",
// "\\?\UNC\server\share" gives "\\server\share").
std::string withoutExtendedLengthPrefix(const std::string& path);
