// A library that already holds an earlier rip of the album "Band/Record" and
// two unrelated albums, and the playlist that rips "Record" again. Whatever
// goes wrong, the album afterwards is either the earlier rip, untouched, or
// the complete new one, and nothing else in the library has changed.
#pragma once

#include <cstdint>
#include <cstdio>

#include "e2e_fixture.h"

class Library : public EndToEnd {
 protected:
  static constexpr const char* kAlbumLink = "https://www.youtube.com/playlist?list=RC";

  void SetUp() override {
    EndToEnd::SetUp();
    earlier_ = album("Band", "Record");
    writeFiles(earlier_, {{"Old One.mp3", "the earlier first track"},
                          {"Old Two.mp3", "the earlier second track"},
                          {"cover.jpg", "the earlier cover"}});
    writeFiles(album("Band", "Other"), {{"keep.mp3", "another album"}});
    writeFiles(album("Someone", "Else"), {{"x.mp3", "someone else's"}});
    before_ = snapshot(music_);
  }

  static void writeFiles(const fs::path& folder,
                         const std::vector<std::pair<std::string, std::string>>& files) {
    fs::create_directories(folder);
    for (const auto& file : files) writeFile((folder / file.first).string(), file.second);
  }

  // The playlist "Record" by "Band" whose k-th video (from 0) is video(k).
  void addAlbum(const std::vector<std::string>& titles, int sleepMs = 0) {
    addPlaylist(kAlbumLink, "Band", "Record", titles, cover("/cover.jpg"), sleepMs);
  }
  static std::string video(int index) {
    return "https://www.youtube.com/watch?v=RC" + std::to_string(index);
  }
  // The progress lines of the album's rip up to 95 %, with `lines` printed
  // before each video's step (empty for a video that arrived).
  static std::string albumProgress(const std::vector<std::string>& lines) {
    std::string progress = gathering() + at("Record", "Band", 30);
    for (size_t done = 1; done <= lines.size(); ++done)
      progress +=
          lines[done - 1] + at("Record", "Band", 30 + static_cast<int>(50 * done / lines.size()));
    return progress + at("Record", "Band", 80) + at("Record", "Band", 95);
  }

  // The 64-bit FNV-1a hash of `text` in hex, as the program names its
  // journals and hidden folders.
  static std::string hexHash(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
      hash ^= c;
      hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
  }
  // The name of a hidden folder that filing "<artist>/<album>" uses ("new" or
  // "old"), as an earlier version named it: no working folder in it.
  static std::string hiddenFolderName(const char* kind, const std::string& album) {
    return std::string(".pellorin-") + kind + "-" + hexHash(album);
  }

  // The library as it was: the earlier rip of the album untouched.
  void expectEarlierAlbum() { EXPECT_EQ(snapshot(music_), before_); }

  // The album holds exactly `names`, and the rest of the library is as it was.
  void expectNewAlbum(const std::vector<std::string>& names) {
    EXPECT_EQ(withoutAlbum(snapshot(music_)), withoutAlbum(before_));
    EXPECT_EQ(sortedNames(earlier_), names);
  }

  // Either of the two, and nothing half-way: what a failure may leave.
  void expectEarlierOrNewAlbum(const std::vector<std::string>& newNames) {
    if (snapshot(music_) == before_) return;
    SCOPED_TRACE("the album was replaced");
    expectNewAlbum(newNames);
  }

  static std::map<std::string, std::string> withoutAlbum(std::map<std::string, std::string> files) {
    for (auto it = files.begin(); it != files.end();)
      it = it->first.rfind("Band/Record", 0) == 0 ? files.erase(it) : std::next(it);
    return files;
  }

  // The folders of tmp/unfiled, each with the names it holds.
  std::map<std::string, std::vector<std::string>> unfiled() const {
    std::map<std::string, std::vector<std::string>> kept;
    std::error_code error;
    for (fs::directory_iterator it(work_ + "/tmp/unfiled", error), end; !error && it != end;
         it.increment(error))
      kept[it->path().filename().string()] = sortedNames(it->path());
    return kept;
  }

  fs::path earlier_;
  std::map<std::string, std::string> before_;
};
