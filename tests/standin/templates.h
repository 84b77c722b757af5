// yt-dlp's output templates as the stand-in evaluates them: for the file
// names of -o and --print-to-file, and for the lines --print-to-file writes.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// How the fields of a file name are made safe, as yt-dlp's settings say.
struct NameRules {
  bool restricted = false;   // --restrict-filenames
  bool oldRules = false;     // --compat-options filename-sanitization
  bool windowsNames = true;  // false after --no-windows-filenames: only "/" is replaced
};

// What yt-dlp's sanitize_filename makes of a field's text in a file name;
// `isId` tells, under the old rules, a field named as an id.
std::string sanitizedField(const std::string& text, const NameRules& rules, bool isId);

// The value as Python's json.dumps writes it: ASCII, with \uXXXX escapes,
// ", " between items and ": " after keys.
std::string pythonJson(const nlohmann::ordered_json& value);

// Evaluates `tmpl` for `record`: "%(field)s", "%(field)d", "%(field)j" and
// "%(.{a,b,c})j" (the fields the record has, in that order), "NA" for a
// field it lacks, "%%" for "%". With `rules`, as a file name: each field's
// text made safe. False, with `error`, for a form of template the stand-in
// does not model.
bool evaluateTemplate(const std::string& tmpl, const nlohmann::ordered_json& record,
                      const NameRules* rules, std::string& text, std::string& error);
