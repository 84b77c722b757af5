#include "info_record.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform.h"
#include "tools.h"
#include "utils.h"
#include "workspace.h"

namespace {

// Builds an info record from the parser's events, keeping only what the rips
// read: the top-level title, uploader, playlist_count, thumbnails (each one's
// url) and entries (each one's uploader, and the first entry's thumbnails). A
// playlist's record holds every format of every video and can run to hundreds
// of megabytes, several times that as a full tree.
class InfoRecordReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit InfoRecordReader(nlohmann::json& record) : record_(record) {}

  bool null() override { return value(nullptr); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t v) override { return value(v); }
  bool number_unsigned(number_unsigned_t v) override { return value(v); }
  bool number_float(number_float_t v, const string_t&) override { return value(v); }
  bool string(string_t& v) override { return value(v); }
  bool binary(binary_t&) override { return value(nullptr); }
  bool start_object(std::size_t) override { return open(nlohmann::json::object()); }
  bool start_array(std::size_t) override { return open(nlohmann::json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool key(string_t& key) override {
    if (skipped_ > 0) return true;
    const size_t depth = open_.size();
    bool keep = true;
    if (depth == 1) {
      section_ = key;
      keep = key == "title" || key == "uploader" || key == "thumbnails" || key == "entries" ||
             key == "playlist_count" || key == "release_year" || key == "release_date";
    } else if (depth == 3 && section_ == "thumbnails") {
      keep = key == "url";
    } else if (depth == 3 && section_ == "entries") {
      // The first entry's pictures stand in for a playlist that has none.
      entryMember_ = key;
      keep = key == "uploader" || (key == "thumbnails" && objectEntries_ == 1);
    } else if (depth == 5 && section_ == "entries" && entryMember_ == "thumbnails") {
      keep = key == "url";
    }
    if (keep)
      member_ = &(*open_.back())[key];
    else
      dropNext_ = true;
    return true;
  }

 private:
  template <typename Value>
  bool value(Value&& v) {
    if (skipped_ == 0 && !dropNext_) place(nlohmann::json(std::forward<Value>(v)));
    dropNext_ = false;
    return true;
  }
  // A container whose member was dropped is skipped whole, however deep.
  bool open(nlohmann::json&& container) {
    if (skipped_ > 0 || dropNext_) {
      ++skipped_;
    } else {
      if (open_.size() == 2 && section_ == "entries" && container.is_object()) ++objectEntries_;
      open_.push_back(place(std::move(container)));
    }
    dropNext_ = false;
    return true;
  }
  bool close() {
    if (skipped_ > 0)
      --skipped_;
    else
      open_.pop_back();
    return true;
  }
  nlohmann::json* place(nlohmann::json&& v) {
    if (open_.empty()) {
      record_ = std::move(v);
      return &record_;
    }
    nlohmann::json& parent = *open_.back();
    if (!parent.is_array()) {
      *member_ = std::move(v);
      return member_;
    }
    parent.push_back(std::move(v));
    return &parent.back();
  }

  nlohmann::json& record_;
  std::vector<nlohmann::json*> open_;  // the containers being filled, outermost first
  nlohmann::json* member_ = nullptr;   // where the next member's value goes
  std::string section_;                // the top-level member being read
  std::string entryMember_;            // the member of an entry being read
  size_t objectEntries_ = 0;           // the entries that are objects, so far
  int skipped_ = 0;                    // depth inside a skipped container
  bool dropNext_ = false;              // the next value's member is not kept
};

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

// Parses a text or a stream into the record; false when it holds no JSON document.
template <typename Input>
bool parseKeptMembers(Input&& input, nlohmann::json& record) {
  record = nlohmann::json();
  InfoRecordReader reader(record);
  return nlohmann::json::sax_parse(std::forward<Input>(input), &reader);
}

}  // namespace

nlohmann::json writeAndReturnDataJson(const std::string& link,
                                      const std::vector<std::string>& options, bool reportErrors) {
  const std::filesystem::path dataFile = pathFromUtf8(kDataJsonFile);
  if (!removeEntry(dataFile)) return false;
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--dump-single-json", "--", link});
  const ProcessResult dump = ytdlp(YtdlpCall::kRecord, args, kDataJsonFile);
  if (!dump.failure.empty()) printError("%s", dump.failure.c_str());

  std::ifstream file(dataFile, std::ios::binary);
  if (!file) {
    if (reportErrors) printError("Couldn't open data.json");
    return false;
  }
  // Parsed as it is read: the whole text is never held. yt-dlp writes the
  // record as its last line, after whatever a --print of the user's
  // configuration put before it.
  nlohmann::json record;
  if (!readInfoRecord(file, record)) {
    const std::streamoff last = lastLineStart(file);
    file.clear();
    if (last <= 0 || !file.seekg(last) || !readInfoRecord(file, record)) {
      if (reportErrors) printError("data.json holds no valid JSON document for %s", link.c_str());
      return false;
    }
  }
  return record;
}

bool readInfoRecord(std::istream& in, nlohmann::json& record) {
  return parseKeptMembers(in, record);
}

bool parseInfoRecord(const std::string& text, nlohmann::json& record) {
  return parseKeptMembers(text, record);
}

namespace {

// Four digits, from 1000 on: a year.
bool isYear(const std::string& text) {
  return text.size() == 4 && text.find_first_not_of("0123456789") == std::string::npos &&
         text[0] != '0';
}

}  // namespace

std::string releaseYear(const nlohmann::json& record) {
  if (!record.is_object()) return "";
  auto year = record.find("release_year");
  if (year != record.end()) {
    const std::string text = year->is_number_unsigned()
                                 ? std::to_string(year->get<unsigned long long>())
                             : year->is_string() ? year->get<std::string>()
                                                 : std::string();
    if (isYear(text)) return text;
  }
  auto date = record.find("release_date");
  if (date != record.end() && date->is_string()) {
    const std::string text = date->get<std::string>().substr(0, 4);
    if (isYear(text)) return text;
  }
  return "";
}

bool textMember(const nlohmann::json& record, const std::string& pointer, std::string& text) {
  const nlohmann::json* value = &record;
  size_t start = 1;
  while (start <= pointer.size()) {
    size_t end = pointer.find('/', start);
    if (end == std::string::npos) end = pointer.size();
    const std::string step = pointer.substr(start, end - start);
    start = end + 1;
    if (value->is_object()) {
      auto it = value->find(step);
      value = it == value->end() ? nullptr : &*it;
    } else if (value->is_array() && !step.empty() &&
               step.find_first_not_of("0123456789") == std::string::npos && step.size() < 10) {
      size_t index = std::stoul(step);
      value = index < value->size() ? &(*value)[index] : nullptr;
    } else {
      value = nullptr;
    }
    if (!value) {
      printError("Info record has no member %s", pointer.c_str());
      return false;
    }
  }
  if (!value->is_string()) {
    printError("Info record member %s is not text", pointer.c_str());
    return false;
  }
  text = value->get<std::string>();
  return true;
}
