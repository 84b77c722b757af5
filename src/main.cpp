#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "content_for_link.h"
#include "cover.h"
#include "finished_downloads.h"
#include "heeding.h"
#include "link_queue.h"
#include "links.h"
#include "music_folder.h"
#include "pacing.h"
#include "platform.h"
#include "process.h"
#include "repair.h"
#include "utils.h"
#include "workspace.h"

namespace {

// Shows the links a run that stopped left as the first entries of the queue.
void showLeftLinks(const std::vector<std::string>& left) {
  if (left.empty()) return;
  printText(left.size() == 1 ? "%zu link left by a run that stopped is ripped first:\n"
                             : "%zu links left by a run that stopped are ripped first:\n",
            left.size());
  for (size_t n = 0; n < left.size(); ++n)
    printText("%zu: %s\n", n, printable(shownLink(left[n])).c_str());
}

// A link of the run, and its number in the queue on disk (none when it is
// not kept there).
struct Entry {
  std::string link;
  bool kept = false;
  size_t number = 0;
};

// Reads links up to the word "end", or up to the end of the input, after
// the `entries` already queued; each is kept in `queue` (when there is one)
// as it is read. What could not be kept goes to `problems`, once.
void readLinks(std::vector<Entry>& entries, LinkQueue* queue, std::vector<std::string>& problems) {
  int promptNumber = static_cast<int>(entries.size());
  std::string token;
  bool kept = true;
  for (;;) {
    printText("%d: ", promptNumber);
    std::fflush(stdout);
    if (!readToken(token) || token == "end") break;
    entries.push_back({token, false, 0});
    ++promptNumber;
    // A token that is no link is never ripped, and not kept.
    if (!queue || !linkRefusal(token).empty()) continue;
    const Result<size_t> added = queue->add(token);
    if (!added && kept) problems.push_back(added.problem() + "; the links typed are not kept");
    kept = kept && added.ok();
    if (added) entries.back() = {token, true, *added};
  }
}

// Each call redraws one line: \r returns to its start and \x1b[K clears it, so a shorter text
// leaves no remains.
void showProgress(Content& item, int percent) {
  if (percent == 0) {
    printText("\r\x1b[KGathering info... (this may take a while)");
  } else {
    std::string artist, album;
    item.info(artist, album);
    printText("\r\x1b[K%s by %s at %d%%", printable(album).c_str(), printable(artist).c_str(),
              percent);
  }
  std::fflush(stdout);
}

// Rips `link`; true when its rip has ended for good: filed, or failed for a
// reason another rip would not change (no link it takes, a video gone).
bool ripLink(const std::string& link, const std::string& music, Pacer& pacer) {
  const std::string refusal = linkRefusal(link);
  if (!refusal.empty()) {
    printError("Won't rip %s: %s", shownLink(link).c_str(), refusal.c_str());
    return true;
  }
  std::unique_ptr<Content> item = contentForLink(link, pacer);
  if (!item) {
    printError("Failed to create content object");
    return true;
  }
  // The workspace is made again should it have been removed since start-up;
  // what cannot be made is reported by the step that needs it.
  std::error_code error;
  std::filesystem::create_directories(pathFromUtf8(kDownloadFolder), error);
  Content& current = *item;
  const bool ripped = item->rip(music, [&current](int percent) { showProgress(current, percent); });
  if (!ripped) printText("Failed to rip content\n");
  printText("\n");
  return ripped || item->failedForGood();
}

}  // namespace

int main() {
  prepareCoverTransfers();
  prepareProcess();
  prepareConsole();
  printText(
      "Welcome to Pellorin! You can use playlists or videos from youtube or youtube music "
      "(youtube music is better).\n");
  printText("Type \"end\" when your finished.\n");

  // The workspace is this run's before a link is read, so that each is kept
  // there as it is typed; another run's is not touched.
  std::vector<std::string> problems;
  const bool opened = openWorkspace(problems);
  LinkQueue queue;
  std::vector<Entry> entries;
  if (opened) {
    const Status reopened = queue.open();
    if (!reopened) problems.push_back(reopened.problem());
    showLeftLinks(queue.left());
    for (size_t n = 0; n < queue.left().size(); ++n) entries.push_back({queue.left()[n], true, n});
  }
  readLinks(entries, opened ? &queue : nullptr, problems);
  const std::string music = musicFolder();
  printText("\n");
  printErrors(problems);
  if (!opened) return 1;
  finishInterruptedFiling(music);
  printErrors(tidyFinishedDownloads());

  // What YouTube's answers teach holds for every link of the run, and for an
  // hour after it.
  Pacer pacer(usableCores());
  takeWhatWasLearned(pacer);
  for (size_t n = 0; n < entries.size(); ++n) {
    const bool ended = ripLink(entries[n].link, music, pacer);
    keepWhatWasLearned(pacer);
    // A bot check ends the asking for every link: this one, cut short, and
    // the rest stay queued.
    if (pacer.stopped()) {
      const size_t left = entries.size() - n;
      printError(
          "YouTube asks to sign in to confirm this is no bot: %zu %s left in the queue for "
          "the next start; sign yt-dlp in with --cookies-from-browser in its configuration "
          "(the README says how) and start the program again",
          left, left == 1 ? "link is" : "links are");
      break;
    }
    if (ended && entries[n].kept) {
      const Status done = queue.done(entries[n].number);
      if (!done) printError("%s", done.problem().c_str());
    }
  }
  queue.removeWhenEmpty();
  return 0;
}
