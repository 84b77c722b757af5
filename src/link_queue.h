// The queue of typed links, kept in the workspace from the moment each link
// is read until its rip has ended, so that no stop (the window closed,
// Ctrl-C, a crash, a power cut) loses one: tmp/queue holds a line for each
// link queued ("+ <link>") and for each rip that ended ("- <n>", n the
// link's place among the file's links, from 0), each flushed to the disk as
// it is written. The next start finds there the links whose rips had not
// ended, in their order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "result.h"

// The links the lines of a queue file leave queued, in their order: each
// "+ " line's link whose number no "- " line names. A line that is neither,
// or not whole (the last, cut by a power cut), is passed over.
std::vector<std::string> linksLeftIn(const std::string& text);

class LinkQueue {
 public:
  LinkQueue() = default;
  ~LinkQueue();
  LinkQueue(const LinkQueue&) = delete;
  LinkQueue& operator=(const LinkQueue&) = delete;

  // Reads what a run that stopped left in tmp/queue (the workspace is this
  // run's, locked), writes the file anew with those links alone, whole on
  // the disk, and keeps it open for what follows. The problem when it cannot
  // be written; the links left are still given then.
  Status open();
  // The links a run that stopped left, in their order; they are the queue's
  // first entries, numbered from 0.
  const std::vector<std::string>& left() const { return left_; }
  // Keeps `link` as the next entry, on the disk before this returns; its
  // number in the queue.
  Result<size_t> add(const std::string& link);
  // The rip of entry `number` has ended: it leaves the queue.
  Status done(size_t number);
  // Removes the file once every entry has left it, so that no empty queue
  // stays in the workspace.
  void removeWhenEmpty();
  // After a line that could not be written the file is left as it is (the
  // numbers of later lines could name other links): these do nothing more.

 private:
  Status append(const std::string& line);

  std::vector<std::string> left_;
  size_t entries_ = 0;    // the links the file holds
  size_t ended_ = 0;      // of them, those whose rips ended
  FILE* file_ = nullptr;  // open for appending, from open() on
  bool broken_ = false;
};
