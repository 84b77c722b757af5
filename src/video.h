// A link to one video: an album of one track, downloaded by a run of one.
#pragma once

#include <string>

#include "pipeline.h"

class Video : public Item {
 public:
  Video(const std::string& link, Pacer& pacer);

 private:
  const char* kind() const override { return "video"; }
  bool readRecord(std::string& uploader) override;
  int recordProgress() const override { return 50; }
  Listing listVideos() override;
  void settled(const SettledVideo& video, const std::string& link, size_t total,
               const Progress& progress) override;
  bool downloadsEnded(bool allTried, size_t arrived) override;
};
