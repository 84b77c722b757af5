#include "info_record.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "utils.h"

namespace {

// Builds an info record from the parser's events, keeping only what the rips
// read (see readInfoRecord). A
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
             key == "playlist_count" || key == "release_year" || key == "release_date" ||
             key == "duration" || key == "chapters";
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

// Parses a text or a stream into the record; false when it holds no JSON document.
template <typename Input>
bool parseKeptMembers(Input&& input, nlohmann::json& record) {
  record = nlohmann::json();
  InfoRecordReader reader(record);
  return nlohmann::json::sax_parse(std::forward<Input>(input), &reader);
}

}  // namespace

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

// The year a record says the video was released: its release_year, else the
// year of its release_date; empty when it gives neither as a year.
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

}  // namespace

Result<std::string> textMember(const nlohmann::json& record, const std::string& pointer) {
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
    if (!value) return Problem{"Info record has no member " + pointer};
  }
  if (!value->is_string()) return Problem{"Info record member " + pointer + " is not text"};
  return value->get<std::string>();
}

namespace {

// The entry's uploader when it is an object that names one as text.
const nlohmann::json* uploaderOf(const nlohmann::json& entry) {
  if (!entry.is_object()) return nullptr;
  auto found = entry.find("uploader");
  return found != entry.end() && found->is_string() ? &*found : nullptr;
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Appends the text urls of `thumbnails` (when it is a list), last first.
void addThumbnails(const nlohmann::json* thumbnails, std::vector<std::string>& urls) {
  if (!thumbnails || !thumbnails->is_array()) return;
  for (auto it = thumbnails->rbegin(); it != thumbnails->rend(); ++it) {
    const nlohmann::json* url = member(*it, "url");
    if (!url || !url->is_string()) continue;
    const std::string text = url->get<std::string>();
    if (std::find(urls.begin(), urls.end(), text) == urls.end()) urls.push_back(text);
  }
}

std::string textOf(const nlohmann::json& object, const char* key) {
  const nlohmann::json* found = member(object, key);
  return found && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

Result<std::string> videoUploader(const nlohmann::json& record) {
  return textMember(record, "/uploader");
}

Result<std::string> playlistUploader(const nlohmann::json& record) {
  const nlohmann::json* entries = member(record, "entries");
  if (!entries || !entries->is_array()) return Problem{"Info record has no list of entries"};
  for (const nlohmann::json& entry : *entries)
    if (const nlohmann::json* found = uploaderOf(entry)) return found->get<std::string>();
  return Problem{"No entry of the info record names its uploader"};
}

bool firstEntryNamesUploader(const nlohmann::json& record) {
  const nlohmann::json* entries = member(record, "entries");
  return entries && entries->is_array() && !entries->empty() && uploaderOf(entries->front());
}

size_t expectedVideos(const nlohmann::json& record, bool resolvedAll) {
  const nlohmann::json* count = member(record, "playlist_count");
  if (count && count->is_number_unsigned()) return count->get<size_t>();
  const nlohmann::json* entries = member(record, "entries");
  if (resolvedAll && entries && entries->is_array()) return entries->size();
  return 0;
}

std::vector<std::string> coverCandidates(const nlohmann::json& record) {
  std::vector<std::string> urls;
  addThumbnails(member(record, "thumbnails"), urls);
  const nlohmann::json* entries = member(record, "entries");
  if (entries && entries->is_array()) {
    auto first = std::find_if(entries->begin(), entries->end(),
                              [](const nlohmann::json& entry) { return entry.is_object(); });
    if (first != entries->end()) addThumbnails(member(*first, "thumbnails"), urls);
  }
  return urls;
}

std::string artistOfUploader(const std::string& uploader) {
  return removeAll(uploader, " - Topic");
}

bool trackFieldsOf(const nlohmann::json& record, TrackFields& fields) {
  fields.year = releaseYear(record);
  const nlohmann::json* title = member(record, "title");
  if (!title || !title->is_string()) return false;
  fields.title = title->get<std::string>();
  // As yt-dlp makes "artist" of them: a comma inside a name becomes a
  // full-width one, so that the names can be told apart again.
  fields.artist.clear();
  const nlohmann::json* artists = member(record, "artists");
  if (artists && artists->is_array()) {
    for (const nlohmann::json& artist : *artists) {
      if (!artist.is_string()) continue;
      if (!fields.artist.empty()) fields.artist += ", ";
      const std::string name = artist.get<std::string>();
      for (char c : name)
        fields.artist += c == ',' ? std::string("\xEF\xBC\x8C") : std::string(1, c);
    }
  }
  if (fields.artist.empty()) fields.artist = artistOfUploader(textOf(record, "uploader"));
  return true;
}

bool readDownloadNote(const std::string& line, std::string& link, std::string& file,
                      TrackFields& fields, bool& described) {
  const nlohmann::json note = nlohmann::json::parse(line, nullptr, false);
  const nlohmann::json* url = member(note, "original_url");
  const nlohmann::json* path = member(note, "filepath");
  if (!url || !path || !url->is_string() || !path->is_string()) return false;
  link = url->get<std::string>();
  file = path->get<std::string>();
  described = trackFieldsOf(note, fields);
  return true;
}

namespace {

// The title, uploader and length of a video's record or listing entry.
ListedVideo describedVideo(const nlohmann::json& entry, const std::string& link) {
  ListedVideo video;
  video.link = link;
  video.title = textOf(entry, "title");
  video.uploader = textOf(entry, "uploader");
  const nlohmann::json* duration = member(entry, "duration");
  if (duration && duration->is_number()) {
    const double seconds = duration->get<double>();
    if (seconds > 0 && seconds < 1e7) video.duration = seconds;
  }
  return video;
}

}  // namespace

ListedVideo listedVideoOfRecord(const nlohmann::json& record, const std::string& link) {
  return describedVideo(record, link);
}

ListedVideo listedVideo(const std::string& line) {
  const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
  if (!entry.is_object()) return ListedVideo();
  return describedVideo(entry, textOf(entry, "webpage_url"));
}
