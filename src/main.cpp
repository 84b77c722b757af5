#include <cstdio>
#include <filesystem>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "content_for_link.h"
#include "cover.h"
#include "finished_downloads.h"
#include "links.h"
#include "music_folder.h"
#include "pacing.h"
#include "platform.h"
#include "process.h"
#include "repair.h"
#include "utils.h"
#include "workspace.h"

namespace {

// Reads links up to the word "end", or up to the end of the input.
std::queue<std::string> readLinks() {
  std::queue<std::string> links;
  int promptNumber = 0;
  std::string token;
  for (;;) {
    printText("%d: ", promptNumber);
    std::fflush(stdout);
    if (!readToken(token) || token == "end") break;
    links.push(token);
    ++promptNumber;
  }
  return links;
}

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

}  // namespace

int main() {
  prepareCoverTransfers();
  prepareProcess();
  prepareConsole();
  printText(
      "Welcome to Pellorin! You can use playlists or videos from youtube or youtube music "
      "(youtube music is better).\n");
  printText("Type \"end\" when your finished.\n");

  std::queue<std::string> links = readLinks();
  const std::string music = musicFolder();
  printText("\n");
  std::vector<std::string> problems;
  const bool opened = openWorkspace(problems);
  printErrors(problems);
  if (!opened) return 1;
  finishInterruptedFiling(music);
  printErrors(tidyFinishedDownloads());

  // What YouTube's answers teach holds for every link of the run.
  Pacer pacer(usableCores());
  while (!links.empty()) {
    const std::string refusal = linkRefusal(links.front());
    if (!refusal.empty()) {
      printError("Won't rip %s: %s", shownLink(links.front()).c_str(), refusal.c_str());
      links.pop();
      continue;
    }
    std::unique_ptr<Content> item = contentForLink(links.front(), pacer);
    if (!item) {
      printError("Failed to create content object");
      links.pop();
      continue;
    }
    // The workspace is made again should it have been removed since start-up;
    // what cannot be made is reported by the step that needs it.
    std::error_code error;
    std::filesystem::create_directories(pathFromUtf8(kDownloadFolder), error);
    Content& current = *item;
    if (!item->rip(music, [&current](int percent) { showProgress(current, percent); }))
      printText("Failed to rip content\n");
    printText("\n");
    links.pop();
  }
  return 0;
}
