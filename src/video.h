// A link to one video: an album of one track, downloaded by a run of one.
#pragma once

#include <string>

#include "pipeline.h"

class Video : public Item {
 public:
  explicit Video(const std::string& link);

 private:
  const char* kind() const override { return "video"; }
  bool readRecord(std::string& uploader) override;
  int recordProgress() const override { return 50; }
  Listing listVideos() override;
  void settled(const std::string&, bool, size_t, size_t, const Progress&) override {}
  bool downloadsEnded(bool allTried, size_t arrived) override;
};
