#include "templates.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using json = nlohmann::ordered_json;

namespace {

// The marker yt-dlp puts before a substitute character, so that runs of them
// can be told from the title's own characters.
const char32_t kMarker = 0;

// The text's characters; a byte that starts none is taken as U+FFFD.
std::u32string decodeUtf8(const std::string& text) {
  std::u32string chars;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80         ? 1
                       : (lead >> 5) == 6  ? 2
                       : (lead >> 4) == 14 ? 3
                       : (lead >> 3) == 30 ? 4
                                           : 0;
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = c << 6 | (next & 0x3F);
    }
    chars.push_back(valid ? c : 0xFFFD);
    i += valid ? length : 1;
  }
  return chars;
}

std::string encodeUtf8(const std::u32string& chars) {
  std::string text;
  for (char32_t c : chars) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | c >> 6);
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text += static_cast<char>(0xE0 | c >> 12);
      text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | c >> 18);
      text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

bool isOneOf(char32_t c, const char* set) {
  return c != 0 && c < 0x80 && std::strchr(set, static_cast<char>(c)) != nullptr;
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

// A time in the title ("12:30", "1:02:03") keeps its digits apart with "_".
void markTimestamps(std::u32string& chars) {
  size_t i = 0;
  while (i < chars.size()) {
    if (!isDigit(chars[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < chars.size() && isDigit(chars[end])) ++end;
    size_t time = end;
    while (time + 1 < chars.size() && chars[time] == ':' && isDigit(chars[time + 1])) {
      ++time;
      while (time < chars.size() && isDigit(chars[time])) ++time;
    }
    for (size_t k = end; k < time; ++k)
      if (chars[k] == ':') chars[k] = '_';
    i = time;
  }
}

// Whether the character at `i` belongs to a run of substitutes: a marker,
// the character after one, or one of " _-".
bool inSubstituteRun(const std::u32string& chars, size_t i) {
  return chars[i] == kMarker || (i > 0 && chars[i - 1] == kMarker) || isOneOf(chars[i], " _-");
}

// Under yt-dlp's own rules: a run of one substitute becomes one, and the
// substitutes at either end go with the blanks, "_" and "-" beside them.
void tidySubstitutes(std::u32string& chars) {
  std::u32string tidy;
  for (size_t i = 0; i < chars.size(); ++i) {
    tidy += chars[i];
    if (chars[i] != kMarker || i + 1 >= chars.size()) continue;
    tidy += chars[++i];
    while (i + 2 < chars.size() && chars[i + 1] == kMarker && chars[i + 2] == chars[i]) i += 2;
  }
  size_t start = 0;
  if (!tidy.empty() && tidy[0] == kMarker)
    while (start < tidy.size() && inSubstituteRun(tidy, start)) ++start;
  size_t end = tidy.size();
  if (end >= start + 2 && tidy[end - 2] == kMarker)
    while (end > start && inSubstituteRun(tidy, end - 1)) --end;
  chars = tidy.substr(start, end - start);
}

// The text as a JSON string that json.dumps writes: ASCII, lowercase \u escapes.
std::string pythonString(const std::string& text) {
  std::string quoted = "\"";
  char escape[16];
  for (char32_t c : decodeUtf8(text)) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\r') {
      quoted += "\\r";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (c == '\b') {
      quoted += "\\b";
    } else if (c == '\f') {
      quoted += "\\f";
    } else if (c >= 0x20 && c < 0x7F) {
      quoted += static_cast<char>(c);
    } else if (c < 0x10000) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      quoted += escape;
    } else {
      const unsigned value = static_cast<unsigned>(c) - 0x10000;
      std::snprintf(escape, sizeof escape, "\\u%04x\\u%04x", 0xD800 + (value >> 10),
                    0xDC00 + (value & 0x3FF));
      quoted += escape;
    }
  }
  return quoted + "\"";
}

// The value as Python's str() writes it, for "%(field)s".
std::string pythonText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  return value.is_primitive() ? value.dump() : pythonJson(value);
}

// A field the old rules keep as it is: "id", or a name ending in "_id".
bool isIdField(const std::string& field) {
  return field == "id" || (field.size() > 3 && field.compare(field.size() - 3, 3, "_id") == 0);
}

// The record's field `key` names ("title", or ".{a,b}" for an object of
// those it has); null when there is none. False for another form of key.
bool fieldValue(const std::string& key, const json& record, json& value, std::string& last) {
  auto plain = [](const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
  };
  auto member = [&record](const std::string& name) {
    auto found = record.is_object() ? record.find(name) : record.end();
    return found == record.end() ? json() : *found;
  };
  value = json();
  if (plain(key)) {
    value = member(key);
    last = key;
    return true;
  }
  if (key.size() < 4 || key.compare(0, 2, ".{") != 0 || key.back() != '}') return false;
  json object = json::object();
  const std::string names = key.substr(2, key.size() - 3);
  for (size_t from = 0; from <= names.size();) {
    size_t end = names.find(',', from);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(from, end - from);
    if (!plain(name)) return false;
    const json found = member(name);
    if (!found.is_null() && found != json::object()) object[name] = found;
    last = name;
    from = end + 1;
  }
  if (!object.empty()) value = object;
  return true;
}

}  // namespace

std::string sanitizedField(const std::string& text, const NameRules& rules, bool isId) {
  if (text.empty()) return text;
#ifndef _WIN32
  if (!rules.restricted && !rules.windowsNames) {
    std::u32string chars;
    for (char32_t c : decodeUtf8(text))
      if (c != 0) chars += c == '/' ? U'\u29F8' : c;
    return encodeUtf8(chars);
  }
#endif
  const bool restricted = rules.restricted;
  const bool newRules = !rules.oldRules;
  std::u32string chars = decodeUtf8(text);
  markTimestamps(chars);
  std::u32string safe;
  for (char32_t c : chars) {
    if (!restricted && c == '\n') {
      safe += {kMarker, U' '};
    } else if (newRules && !restricted && isOneOf(c, "\"*:<>?|/\\")) {
      safe += c == '/' ? U'\u29F8' : c == '\\' ? U'\u29F9' : c + 0xFEE0;
    } else if (c == '?' || c < 32 || c == 127) {
    } else if (c == '"') {
      if (!restricted) safe += U'\'';
    } else if (c == ':') {
      safe += restricted ? std::u32string{kMarker, U'_', kMarker, U'-'}
                         : std::u32string{kMarker, U' ', kMarker, U'-'};
    } else if (isOneOf(c, "\\/|*<>")) {
      safe += {kMarker, U'_'};
    } else if (restricted && (isOneOf(c, "!&'()[]{}$;`^,# \t\n\r\v\f") || c > 127)) {
      safe += {kMarker, U'_'};
    } else {
      safe += c;
    }
  }
  if (newRules) tidySubstitutes(safe);
  std::u32string result;
  for (char32_t c : safe)
    if (c != kMarker) result += c;
  // One character, not a literal: GCC 12 warns of a copy it makes up there.
  if (result.empty()) result.assign(1, U'_');
  if (!newRules && !isId) {
    for (size_t at; (at = result.find(U"__")) != std::u32string::npos;) result.erase(at, 1);
    const size_t first = result.find_first_not_of(U'_');
    result = first == std::u32string::npos ? std::u32string() : result.substr(first);
    result.erase(result.find_last_not_of(U'_') + 1);
    if (restricted && result.compare(0, 2, U"-_") == 0) result.erase(0, 2);
    if (!result.empty() && result[0] == '-') result[0] = '_';
    result.erase(0, result.find_first_not_of(U'.') == std::u32string::npos
                        ? result.size()
                        : result.find_first_not_of(U'.'));
    if (result.empty()) result.assign(1, U'_');
  }
  return encodeUtf8(result);
}

std::string pythonJson(const json& value) {
  if (value.is_string()) return pythonString(value.get<std::string>());
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_array()) {
    std::string text = "[";
    for (const json& item : value) text += (text.size() > 1 ? ", " : "") + pythonJson(item);
    return text + "]";
  }
  if (value.is_object()) {
    std::string text = "{";
    for (auto member = value.begin(); member != value.end(); ++member)
      text += (text.size() > 1 ? ", " : "") + pythonString(member.key()) + ": " +
              pythonJson(member.value());
    return text + "}";
  }
  return value.dump();
}

bool evaluateTemplate(const std::string& tmpl, const json& record, const NameRules* rules,
                      std::string& text, std::string& error) {
  text.clear();
  size_t i = 0;
  while (i < tmpl.size()) {
    if (tmpl[i] != '%' || i + 1 >= tmpl.size() || (tmpl[i + 1] != '%' && tmpl[i + 1] != '(')) {
      text += tmpl[i++];
      continue;
    }
    if (tmpl[i + 1] == '%') {
      text += '%';
      i += 2;
      continue;
    }
    const size_t close = tmpl.find(')', i + 2);
    const char type = close == std::string::npos || close + 1 >= tmpl.size() ? 0 : tmpl[close + 1];
    json value;
    std::string last;
    if ((type != 's' && type != 'd' && type != 'j') ||
        !fieldValue(tmpl.substr(i + 2, close - i - 2), record, value, last)) {
      error = "the stand-in does not model the template " + tmpl;
      return false;
    }
    i = close + 2;
    std::string field;
    if (type == 'd' && !value.is_null()) {
      const std::string number = value.is_string() ? value.get<std::string>() : value.dump();
      char* end = nullptr;
      const double parsed = std::strtod(number.c_str(), &end);
      if (number.empty() || *end != '\0' || value.is_array() || value.is_object())
        value = json();
      else
        field = std::to_string(static_cast<long long>(std::trunc(parsed)));
    }
    // An empty field of a file name is a missing one there, as in yt-dlp.
    if (rules && value.is_string() && value.get<std::string>().empty()) value = json();
    if (value.is_null())
      field = "NA";
    else if (type == 'j')
      field = pythonJson(value);
    else if (type == 's')
      field = pythonText(value);
    if (rules && type != 'j' && type != 'd') field = sanitizedField(field, *rules, isIdField(last));
    text += field;
  }
  return true;
}
