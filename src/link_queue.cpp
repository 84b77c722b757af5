#include "link_queue.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "links.h"
#include "platform.h"
#include "utils.h"
#include "workspace.h"

namespace {

// A link as the queue keeps it: a typed token, never one that is refused.
bool isQueuedLink(const std::string& link) {
  return !link.empty() && linkRefusal(link).empty() &&
         link.find_first_of(" \t\r\n\v\f") == std::string::npos;
}

}  // namespace

std::vector<std::string> linksLeftIn(const std::string& text) {
  std::vector<std::string> queued;
  std::set<size_t> ended;
  // Only whole lines count: what follows the last line end was cut short.
  const size_t end = text.rfind('\n');
  for (const std::string& line :
       linesFromText(end == std::string::npos ? "" : text.substr(0, end + 1))) {
    if (line.compare(0, 2, "+ ") == 0) {
      // A link that is no token the queue keeps still takes its number.
      queued.push_back(isQueuedLink(line.substr(2)) ? line.substr(2) : std::string());
    } else if (line.compare(0, 2, "- ") == 0 && line.size() > 2 && line.size() <= 11 &&
               line.find_first_not_of("0123456789", 2) == std::string::npos) {
      ended.insert(std::stoul(line.substr(2)));
    }
  }
  std::vector<std::string> left;
  for (size_t n = 0; n < queued.size(); ++n)
    if (!queued[n].empty() && !ended.count(n)) left.push_back(queued[n]);
  return left;
}

Status LinkQueue::open() {
  std::string text;
  std::ignore = readWholeFile(kQueueFile, text);  // none yet: nothing was left
  left_ = linksLeftIn(text);
  entries_ = left_.size();
  std::string kept;
  for (const std::string& link : left_) kept += "+ " + link + "\n";
  std::string reason;
  if (!writeFileAtomically(pathFromUtf8(kQueueFile), kept, reason)) {
    broken_ = true;
    return Problem{std::string("Couldn't write ") + kQueueFile + ": " + reason};
  }
  file_ = openFile(kQueueFile, "ab");
  if (!file_) {
    broken_ = true;
    return Problem{std::string("Couldn't open ") + kQueueFile + ": " +
                   std::error_code(errno, std::generic_category()).message()};
  }
  return {};
}

LinkQueue::~LinkQueue() {
  if (file_) std::fclose(file_);
}

Status LinkQueue::append(const std::string& line) {
  // Once a line may not have been written whole, the numbers of the lines
  // after it could name other links: the queue is left as it is.
  if (broken_ || !file_) return {};
  broken_ = true;
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || !flushStream(file_))
    return Problem{std::string("Couldn't write ") + kQueueFile + " to the disk"};
  broken_ = false;
  return {};
}

// Each line begins with a line end of its own, so that one a power cut left
// without its end stands apart.
Result<size_t> LinkQueue::add(const std::string& link) {
  const Status added = append("\n+ " + link + "\n");
  if (!added) return Problem{added.problem()};
  return entries_++;
}

Status LinkQueue::done(size_t number) {
  const Status done = append("\n- " + std::to_string(number) + "\n");
  if (done) ++ended_;
  return done;
}

void LinkQueue::removeWhenEmpty() {
  if (broken_ || !file_ || ended_ < entries_) return;
  std::fclose(file_);
  file_ = nullptr;
  std::error_code error;
  // One left behind holds no link, and is read as such.
  std::filesystem::remove(pathFromUtf8(kQueueFile), error);
}
