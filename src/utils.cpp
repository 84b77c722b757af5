#include "utils.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "filing.h"
#include "platform.h"

namespace fs = std::filesystem;

const char* const kDataJsonFile = "tmp/data.json";
const char* const kUrlsFile = "tmp/urls.txt";
const char* const kDownloadFolder = "tmp/download";
const char* const kCoverFileName = "cover.jpg";
const char* const kUnfiledFolder = "tmp/unfiled";

namespace {

const std::string kDownloadPrefix = std::string(kDownloadFolder) + "/";
const std::string kCoverPath = kDownloadPrefix + kCoverFileName;

// A tool found nowhere is still started from its local path, so that the
// error line says where it was expected.
std::string toolPath(const std::string& name) {
  std::string found = findTool(name);
  return found.empty() ? localToolPath(name) : found;
}

const std::string& ytdlpPath() {
  static const std::string path = toolPath("yt-dlp");
  return path;
}

const std::string& denoArgument() {
  static const std::string argument = [] {
    std::string found = findTool("deno");
    return found.empty() ? std::string("deno") : "deno:" + found;
  }();
  return argument;
}

const std::string& ffmpegPath() {
  static const std::string path = toolPath("ffmpeg");
  return path;
}

// Windows opens a device for these names whatever follows the first dot, so
// "nul.txt" is NUL too.
bool isWindowsDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$")
    return true;
  if (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0) return false;
  // The digits 1 to 9 and the superscripts 1, 2 and 3 (in UTF-8).
  const std::string number = stem.substr(3);
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Removes a file or folder tree; a missing entry is no error.
bool removeEntry(const fs::path& entry) {
  std::error_code error;
  fs::remove_all(entry, error);
  if (error) {
    printf("ERROR: Couldn't remove %s: %s\n", utf8FromPath(entry).c_str(), error.message().c_str());
    return false;
  }
  return true;
}

// The entries of a folder, listed in full before anything changes it.
bool listFolder(const fs::path& folder, std::vector<fs::path>& entries) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error))
    entries.push_back(it->path());
  if (error) {
    printf("ERROR: Couldn't list %s: %s\n", utf8FromPath(folder).c_str(), error.message().c_str());
    return false;
  }
  return true;
}

bool fileStartsWith(const std::string& path, const char* magic, size_t length) {
  std::ifstream file(pathFromUtf8(path), std::ios::binary);
  char head[8] = {};
  file.read(head, static_cast<std::streamsize>(length));
  return file && std::memcmp(head, magic, length) == 0;
}

bool isJpegOrPng(const std::string& path) {
  return fileStartsWith(path, "\xFF\xD8\xFF", 3) || fileStartsWith(path, "\x89PNG\r\n\x1A\n", 8);
}

// "RIFF", the size, "WEBP".
bool isWebp(const std::string& path) {
  std::ifstream file(pathFromUtf8(path), std::ios::binary);
  char head[12] = {};
  file.read(head, sizeof head);
  return file && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

// ffmpeg refuses to attach a WebP picture, so such a cover is turned into a
// JPEG first. ffmpeg is told the input's format: left to guess, it would
// follow whatever a text posing as a cover names (an HLS playlist, say).
bool convertWebpToJpeg() {
  const std::string converted = "tmp/cover-converted.jpg";
  if (!removeEntry(pathFromUtf8(converted))) return false;
  int status = runProcess(
      ffmpegPath(), {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "webp_pipe", "-i",
                     kCoverPath, "-frames:v", "1", "-c:v", "mjpeg", "-f", "image2", converted});
  std::error_code error;
  if (status == 0 && isJpegOrPng(converted))
    fs::rename(pathFromUtf8(converted), pathFromUtf8(kCoverPath), error);
  fs::remove(pathFromUtf8(converted), error);
  return isJpegOrPng(kCoverPath);
}

// One ffmpeg tagging run; a run that failed leaves no partial output behind.
bool tagTrack(const std::string& trackFile, const std::string& output, const std::string& title,
              const std::string& artist, const std::string& album, std::uint64_t trackNumber,
              bool withCover) {
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel",
                                   "error",    "-i",           trackFile};
  if (withCover) {
    args.insert(args.end(), {"-i", kCoverPath, "-map", "0:0", "-map", "1:0"});
  }
  args.insert(args.end(), {"-c", "copy", "-id3v2_version", "3"});
  if (withCover) {
    args.insert(args.end(),
                {"-metadata:s:v", "title=Album cover", "-metadata:s:v", "comment=Cover (front)"});
  }
  args.insert(args.end(),
              {"-metadata", "title=" + title, "-metadata", "artist=" + artist, "-metadata",
               "album=" + album, "-metadata", "track=" + std::to_string(trackNumber), output});
  int status = runProcess(ffmpegPath(), args);
  std::error_code error;
  bool written = status == 0 && fs::file_size(pathFromUtf8(output), error) > 0 && !error;
  if (!written) fs::remove(pathFromUtf8(output), error);
  return written;
}

// A file yt-dlp left that is a whole track: an MP3, and not the temporary
// file of an unfinished conversion.
bool isCompleteTrack(const fs::path& entry) {
  const std::string name = utf8FromPath(entry.filename());
  auto endsWith = [&name](const std::string& end) {
    return name.size() >= end.size() &&
           name.compare(name.size() - end.size(), end.size(), end) == 0;
  };
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(entry, error)) && endsWith(".mp3") &&
         !endsWith(".temp.mp3");
}

// A track file name that Windows does not take for a device: "CON" becomes "CON_".
std::string deviceSafe(std::string name) {
  if (isWindowsDeviceName(name)) name.insert(std::min(name.find('.'), name.size()), "_");
  return name;
}

// Keeps a track that could not be tagged as it came, at the top of the
// download folder under a name of its own.
void keepUntagged(const fs::path& source, std::vector<std::string>& taken) {
  std::string stem = utf8FromPath(source.filename());
  const std::string extension = ".mp3";
  stem.erase(stem.size() - extension.size());
  const std::string kept = kDownloadPrefix + freeFileName(stem, extension, taken);
  std::error_code error;
  fs::rename(source, pathFromUtf8(kept), error);
  const std::string shown = error ? utf8FromPath(source) : kept;
  printf("ERROR: Couldn't tag %s; the track is kept untagged\n", shown.c_str());
}

// Thumbnails are well under a megabyte; a cover this large is not one, and
// would be copied into every track's tags.
const size_t kMaxCoverBytes = 10 * 1024 * 1024;

struct CoverDownload {
  FILE* file = nullptr;
  size_t written = 0;
  bool tooLarge = false;
};

size_t writeToFile(char* data, size_t size, size_t count, void* target) {
  CoverDownload* cover = static_cast<CoverDownload*>(target);
  const size_t bytes = size * count;
  if (bytes > kMaxCoverBytes - cover->written) {
    cover->tooLarge = true;
    return 0;
  }
  cover->written += bytes;
  return std::fwrite(data, 1, bytes, cover->file);
}

// Builds an info record from the parser's events, keeping only what the rips
// read: the top-level title, uploader, thumbnails (each one's url) and entries
// (each one's uploader). A playlist's record holds every format of every video
// and can run to hundreds of megabytes, several times that as a full tree.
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
      keep = key == "title" || key == "uploader" || key == "thumbnails" || key == "entries";
    } else if (depth == 3 && section_ == "thumbnails") {
      keep = key == "url";
    } else if (depth == 3 && section_ == "entries") {
      keep = key == "uploader";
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
    if (skipped_ > 0 || dropNext_)
      ++skipped_;
    else
      open_.push_back(place(std::move(container)));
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

std::string musicFolder() {
  std::string profile;
  if (environmentVariable("USERPROFILE", profile)) return profile + "/Music";
  return defaultMusicFolder();
}

int ytdlp(const std::vector<std::string>& args, const std::string& outputFile) {
  std::vector<std::string> all = {"--js-runtimes", denoArgument()};
  all.insert(all.end(), args.begin(), args.end());
  return runProcess(ytdlpPath(), all, outputFile);
}

nlohmann::json writeAndReturnDataJson(const std::string& link) {
  const fs::path dataFile = pathFromUtf8(kDataJsonFile);
  if (!removeEntry(dataFile)) return false;
  ytdlp({"--dump-single-json", "--", link}, kDataJsonFile);

  std::ifstream file(dataFile, std::ios::binary);
  if (!file) {
    printf("ERROR: Couldn't open data.json\n");
    return false;
  }
  // Parsed as it is read: the whole text is never held.
  nlohmann::json record;
  if (!readInfoRecord(file, record)) {
    printf("ERROR: data.json holds no valid JSON document for %s\n", link.c_str());
    return false;
  }
  return record;
}

bool readInfoRecord(std::istream& in, nlohmann::json& record) {
  return parseKeptMembers(in, record);
}

bool parseInfoRecord(const std::string& text, nlohmann::json& record) {
  return parseKeptMembers(text, record);
}

bool cleanTmpDownloadFolder() {
  // The folder is made again should it have been removed since start-up.
  const fs::path downloads = pathFromUtf8(kDownloadFolder);
  std::error_code error;
  fs::create_directories(downloads, error);
  std::vector<fs::path> entries;
  if (!listFolder(downloads, entries)) return false;
  bool removed = true;
  for (const fs::path& entry : entries) removed = removeEntry(entry) && removed;
  return removed;
}

std::string videoFolder(size_t number) { return kDownloadPrefix + std::to_string(number); }

bool downloadVideo(const std::string& link, size_t number, int& exitStatus) {
  if (link.empty()) {
    printf("ERROR: Cannot download video with empty url\n");
    return false;
  }
  // yt-dlp makes the folder too; made here, it is there whatever yt-dlp does.
  const std::string folder = videoFolder(number);
  std::error_code error;
  fs::create_directories(pathFromUtf8(folder), error);
  exitStatus = ytdlp({"--quiet", "-f", "bestaudio/best", "-x", "--audio-format", "mp3", "-o",
                      folder + "/_%(title)s.%(ext)s", "--", link});
  return true;
}

bool keepDownloadedTrack(size_t number, int exitStatus) {
  const fs::path folder = pathFromUtf8(videoFolder(number));
  std::vector<fs::path> entries;
  std::error_code error;
  if (fs::is_directory(folder, error) && !listFolder(folder, entries)) return false;
  std::sort(entries.begin(), entries.end());
  bool kept = false;
  for (const fs::path& entry : entries) {
    if (!kept && exitStatus == 0 && isCompleteTrack(entry)) {
      kept = true;
      continue;
    }
    removeEntry(entry);
  }
  if (!kept) removeEntry(folder);
  return kept;
}

bool downloadFolderHasTracks() {
  std::vector<fs::path> entries;
  if (!listFolder(pathFromUtf8(kDownloadFolder), entries)) return false;
  std::error_code error;
  for (const fs::path& entry : entries)
    if (utf8FromPath(entry.filename()) != kCoverFileName &&
        fs::is_regular_file(fs::symlink_status(entry, error)))
      return true;
  return false;
}

bool downloadImageToTmpFolder(const std::string& url) {
  CURL* curl = curl_easy_init();
  if (!curl) {
    printf("ERROR: Failed to initialize curl.\n");
    return false;
  }
  const fs::path coverPath = pathFromUtf8(kCoverPath);
#ifdef _WIN32
  FILE* file = _wfopen(coverPath.c_str(), L"wb");
#else
  FILE* file = std::fopen(coverPath.c_str(), "wb");
#endif
  CoverDownload cover;
  cover.file = file;
  if (!file) {
    curl_easy_cleanup(curl);
    printf("ERROR: Failed to create cover file.\n");
    return false;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &cover);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 30L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
  CURLcode result = curl_easy_perform(curl);
  bool closed = std::fclose(file) == 0;
  curl_easy_cleanup(curl);

  if (result != CURLE_OK || !closed) {
    if (cover.tooLarge)
      printf("ERROR: Cover is larger than %d MB\n", static_cast<int>(kMaxCoverBytes >> 20));
    else
      printf("ERROR: %s\n",
             result != CURLE_OK ? curl_easy_strerror(result) : "Couldn't write the cover file");
    std::error_code error;
    fs::remove(coverPath, error);
    return false;
  }
  if (isJpegOrPng(kCoverPath) || (isWebp(kCoverPath) && convertWebpToJpeg())) return true;
  printf("ERROR: Cover image is neither JPEG nor PNG and couldn't be converted\n");
  std::error_code error;
  fs::remove(coverPath, error);
  return false;
}

void writeMetadataToTmpFolder(const std::string& artist, const std::string& album,
                              const std::string& coverUrl) {
  downloadImageToTmpFolder(coverUrl);

  // The names given so far in the download folder, compared as Windows and
  // macOS compare them; the cover's among them.
  std::vector<std::string> taken = {foldCase(kCoverFileName)};
  std::uint64_t trackNumber = 1;
  for (const fs::path& source : downloadedTracks()) {
    const std::string stem = trackName(utf8FromPath(source.filename()));
    const std::string tagged = kDownloadPrefix + freeFileName(deviceSafe(stem), ".mp3", taken);
    if (metadata(utf8FromPath(source), tagged, artist, album, trackNumber))
      removeEntry(source);
    else
      keepUntagged(source, taken);
    ++trackNumber;
  }
  // The numbered folders are empty now.
  std::vector<fs::path> entries;
  listFolder(pathFromUtf8(kDownloadFolder), entries);
  std::error_code error;
  for (const fs::path& entry : entries)
    if (fs::is_directory(fs::symlink_status(entry, error))) fs::remove(entry, error);
}

bool metadata(const std::string& trackFile, const std::string& taggedFile,
              const std::string& artist, const std::string& album, std::uint64_t trackNumber) {
  const std::string name = trackName(utf8FromPath(pathFromUtf8(trackFile).filename()));
  std::error_code error;
  // Never write over another file.
  if (fs::exists(pathFromUtf8(taggedFile), error) || error) {
    printf("ERROR: Couldn't tag %s: %s already exists; the track is kept untagged\n",
           trackFile.c_str(), taggedFile.c_str());
    return false;
  }
  bool hasCover = fs::is_regular_file(pathFromUtf8(kCoverPath), error);
  if (hasCover && tagTrack(trackFile, taggedFile, name, artist, album, trackNumber, true))
    return true;
  return tagTrack(trackFile, taggedFile, name, artist, album, trackNumber, false);
}

std::filesystem::path destinationFolder(const std::string& musicFolder, const std::string& artist,
                                        const std::string& album) {
  return pathFromUtf8(musicFolder) / pathFromUtf8(folderName(artist, "Unknown Artist")) /
         pathFromUtf8(folderName(album, "Unknown Album"));
}

bool moveAndSortTmpFilesToFolder(const std::string& musicFolder, const std::string& artist,
                                 const std::string& album) {
  const fs::path destination = destinationFolder(musicFolder, artist, album);
  const std::string shown = utf8FromPath(destination);
  if (touchesWorkspace(destination)) {
    printf("ERROR: Won't file into %s: it is, holds or lies inside this folder's tmp/ or bin/\n",
           shown.c_str());
    return false;
  }
  std::error_code error;
  fs::create_directories(destination.parent_path(), error);
  if (error) {
    printf("ERROR: Couldn't create %s: %s\n", shown.c_str(), error.message().c_str());
    return false;
  }
  return replaceAlbum(destination);
}

bool keepUnfiledTracks(std::string& keptFolder) {
  const fs::path downloads = pathFromUtf8(kDownloadFolder);
  std::error_code error;
  fs::create_directories(pathFromUtf8(kUnfiledFolder), error);
  for (unsigned number = 1; !error; ++number) {
    keptFolder = std::string(kUnfiledFolder) + "/" + std::to_string(number);
    if (fs::exists(pathFromUtf8(keptFolder), error) || error) continue;
    fs::rename(downloads, pathFromUtf8(keptFolder), error);
    if (error) break;
    fs::create_directories(downloads, error);
    return true;
  }
  printf("ERROR: Couldn't keep the unfiled tracks out of %s: %s\n", kDownloadFolder,
         error.message().c_str());
  return false;
}

std::string trackName(const std::string& fileName) {
  std::string name = fileName;
  const std::string extension = ".mp3";
  if (name.size() >= extension.size() &&
      name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
    name.erase(name.size() - extension.size());
  if (!name.empty() && name[0] == '_') name.erase(0, 1);
  return name;
}

namespace {

// Cuts the text to at most `maxBytes` without splitting a UTF-8 character.
void cutToBytes(std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return;
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.erase(cut);
}

// Cuts the name to at most `maxBytes`, then drops the trailing dots and
// blanks that Windows would drop.
void cutName(std::string& name, size_t maxBytes) {
  cutToBytes(name, maxBytes);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
}

}  // namespace

std::string folderName(const std::string& name, const std::string& fallback) {
  const size_t kMaxBytes = 255;
  std::string folder;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    bool forbidden = byte < 0x20 || byte == 0x7F || std::strchr("<>:\"/\\|?*", c) != nullptr;
    folder += forbidden ? '_' : c;
  }
  cutName(folder, kMaxBytes);
  if (folder.empty() || folder == "." || folder == "..") return fallback;
  if (isWindowsDeviceName(folder)) {
    // Right after the device name, so that no extension brings it back.
    folder.insert(std::min(folder.find('.'), folder.size()), "_");
    cutName(folder, kMaxBytes);
  }
  return folder;
}

std::vector<fs::path> downloadedTracks() {
  std::vector<fs::path> entries;
  if (!listFolder(pathFromUtf8(kDownloadFolder), entries)) return {};
  std::vector<std::pair<unsigned long, fs::path>> numbered;
  for (const fs::path& entry : entries) {
    const std::string name = utf8FromPath(entry.filename());
    if (name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    numbered.emplace_back(std::stoul(name), entry);
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<fs::path> tracks;
  for (const auto& folder : numbered) {
    std::vector<fs::path> files;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder.second, error)) ||
        !listFolder(folder.second, files))
      continue;
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      if (!isCompleteTrack(file)) continue;
      tracks.push_back(file);
      break;
    }
  }
  return tracks;
}

std::string foldCase(const std::string& text) {
  std::string folded;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 0;
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) length = 0;
    if (length == 0 || i + length > text.size()) {
      folded += text[i++];  // four-byte and broken sequences stay as they are
      continue;
    }
    unsigned code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) code = (code << 6) | (text[i + k] & 0x3F);
    // Upper case to lower case: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic.
    if ((code >= 'A' && code <= 'Z') || (code >= 0xC0 && code <= 0xDE && code != 0xD7) ||
        (code >= 0x391 && code <= 0x3AB && code != 0x3A2) || (code >= 0x410 && code <= 0x42F))
      code += 0x20;
    else if (code >= 0x400 && code <= 0x40F)
      code += 0x50;
    else if (code == 0x178)  // Ÿ
      code = 0xFF;
    else if (((code >= 0x100 && code <= 0x137) || (code >= 0x14A && code <= 0x177)) &&
             code % 2 == 0)
      code += 1;
    else if (((code >= 0x139 && code <= 0x148) || (code >= 0x179 && code <= 0x17E)) &&
             code % 2 == 1)
      code += 1;
    if (code < 0x80) {
      folded += static_cast<char>(code);
    } else if (code < 0x800) {
      folded += static_cast<char>(0xC0 | (code >> 6));
      folded += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      folded += static_cast<char>(0xE0 | (code >> 12));
      folded += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      folded += static_cast<char>(0x80 | (code & 0x3F));
    }
    i += length;
  }
  return folded;
}

std::string freeFileName(const std::string& stem, const std::string& extension,
                         std::vector<std::string>& taken) {
  const size_t kMaxBytes = 255;
  for (unsigned copy = 1;; ++copy) {
    const std::string mark = copy == 1 ? "" : " (" + std::to_string(copy) + ")";
    std::string cut = stem;
    cutToBytes(cut, kMaxBytes - std::min(kMaxBytes, mark.size() + extension.size()));
    const std::string name = cut + mark + extension;
    const std::string folded = foldCase(name);
    std::error_code error;
    if (std::find(taken.begin(), taken.end(), folded) != taken.end() ||
        fs::exists(fs::symlink_status(pathFromUtf8(kDownloadPrefix + name), error)))
      continue;
    taken.push_back(folded);
    return name;
  }
}

bool readLines(const std::string& file, std::vector<std::string>& lines) {
  std::ifstream in(pathFromUtf8(file), std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  std::vector<std::string> found = linesFromText(text);
  lines.insert(lines.end(), found.begin(), found.end());
  return true;
}

std::vector<std::string> linesFromText(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    from = end + 1;
  }
  return lines;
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
      printf("ERROR: Info record has no member %s\n", pointer.c_str());
      return false;
    }
  }
  if (!value->is_string()) {
    printf("ERROR: Info record member %s is not text\n", pointer.c_str());
    return false;
  }
  text = value->get<std::string>();
  return true;
}

std::string removeAll(const std::string& text, const std::string& pattern) {
  if (pattern.empty()) return text;
  std::string result;
  size_t from = 0;
  for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, from)) {
    result.append(text, from, at - from);
    from = at + pattern.size();
  }
  result.append(text, from, std::string::npos);
  return result;
}
