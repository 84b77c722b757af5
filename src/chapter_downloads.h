// The downloads of a video of chapters filed as an album: the video's audio
// downloaded once, as YouTube serves it (or taken where a stopped rip kept
// that download), then cut into its chapters' tracks (cutChapters) on a
// thread of its own; each track comes back as a video's download does.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "chapter_cut.h"
#include "chapters.h"
#include "video_downloads.h"

class ChapterDownloads : public ItemDownloads {
 public:
  // The tracks at `places` of the `listing` of the video `video`'s chapters
  // (`tracks`, in the listing's order), each tagged with the year `year`.
  ChapterDownloads(const ListedVideo& video, const std::vector<ListedVideo>& listing,
                   const std::vector<ChapterTrack>& tracks, const std::vector<size_t>& places,
                   const std::string& year, Pacer& pacer);
  // Ends the download or the cut and waits for it.
  ~ChapterDownloads() override;
  ChapterDownloads(const ChapterDownloads&) = delete;
  ChapterDownloads& operator=(const ChapterDownloads&) = delete;

  bool started() const override { return !source_ || source_->started(); }
  // The tracks once the cut has made them, or, when the video brought no
  // audio or the cut failed, each track missing with why.
  std::vector<DownloadEvent> poll() override;
  void wait() override;

 private:
  void startCut(const std::filesystem::path& audio);
  std::vector<DownloadEvent> tracksCut();

  std::vector<ListedVideo> listing_;
  std::vector<ChapterTrack> tracks_;
  std::vector<size_t> places_;
  std::string year_;
  std::unique_ptr<VideoDownloads> source_;  // until the audio is in
  std::atomic<bool> stop_{false};
  std::future<Result<std::vector<std::filesystem::path>>> cut_;
  bool done_ = false;
};
