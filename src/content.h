// One typed link on its way into the music folder: a video or a playlist.
#pragma once

#include <functional>
#include <string>

// Called with the percentage a rip has reached; only on the ripping thread.
using Progress = std::function<void(int)>;

class Content {
 public:
  virtual ~Content() = default;
  // Downloads, tags and files the item under musicFolder; false when a stage failed.
  virtual bool rip(const std::string& musicFolder, Progress progress) = 0;
  // The artist and album found so far, each "Finding..." while unknown.
  virtual void info(std::string& artist, std::string& album) = 0;
  // After a rip that failed: true when it failed for a reason another rip
  // would not change (YouTube says the video or playlist is gone).
  virtual bool failedForGood() const { return false; }
};
