#include "journal.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>

#include "platform.h"
#include "utils.h"
#include "workspace.h"

namespace fs = std::filesystem;

const char* const kStarted = "started";
const char* const kStaged = "staged";
const char* const kSwapped = "swapped";

namespace {

std::string hexHash(const std::string& text) {
  // Names on disk are made from this hash, so its result must stay the same from one release to
  // the next: with another one, readJournal would no longer recognise the folders of a journal
  // already written. The bytes are taken as unsigned, as a negative char would change the upper
  // bits too. An empty text gives the starting value, "cbf29ce484222325".
  std::uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// The hidden folder of `destination`'s filing for `kind` ("new" or "old"),
// as an earlier version named it; stagingFolder adds the working folder.
// The album's own name may already be as long as a name can be.
fs::path hiddenFolder(const fs::path& destination, const char* kind) {
  return destination.parent_path() / pathFromUtf8(std::string(".pellorin-") + kind + "-" +
                                                  hexHash(utf8FromPath(destination.filename())));
}

// Moves a journal that cannot be trusted out of the way, changing nothing else.
void setJournalAside(const fs::path& journal, const char* why) {
  fs::path aside = journal;
  // The name then ends in ".json.damaged", whose extension is no longer ".json", so
  // journalsToSettle does not list it again. An older copy is removed first, since it could stand
  // in the way of the rename.
  aside += ".damaged";
  std::error_code error;
  fs::remove_all(aside, error);
  fs::rename(journal, aside, error);
  printError("%s %s; it is kept as %s and nothing was changed", utf8FromPath(journal).c_str(), why,
             utf8FromPath(error ? journal : aside).c_str());
}

}  // namespace

// True when `path` is one of the names `destination`'s filing may use for
// `kind`: this working folder's, or an earlier version's (no working folder in it).
bool isHiddenFolderOf(const fs::path& path, const fs::path& destination, const char* kind) {
  return path == stagingFolder(destination, kind) || path == hiddenFolder(destination, kind);
}

bool isAsideName(const std::string& name) {
  // ".pellorin-old-<hash of the album>", then this working folder's hash.
  const std::string prefix = ".pellorin-old-";
  if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + 16) return false;
  const std::string rest = name.substr(prefix.size() + 16);
  std::error_code error;
  return rest.empty() || rest == "-" + hexHash(utf8FromPath(fs::absolute(".", error)));
}

fs::path stagingFolder(const fs::path& destination, const char* kind) {
  // Runs from other working folders file through names of their own, so that
  // none clears another's.
  std::error_code error;
  // The second hash depends on the current directory, so the program must run in the same working
  // folder when a journal is written and when it is read; otherwise the names differ and
  // readJournal sets the journal aside.
  fs::path folder = hiddenFolder(destination, kind);
  folder += pathFromUtf8("-" + hexHash(utf8FromPath(fs::absolute(".", error))));
  return folder;
}

Filing newFiling(const fs::path& destination) {
  Filing filing;
  // Hashes the whole path, so that albums of the same name by two artists get journals of their
  // own. The hidden folders need only the album's name, as they lie in its parent folder.
  filing.journal = pathFromUtf8(std::string(kJournalFolder) + "/" +
                                hexHash(utf8FromPath(destination)) + ".json");
  filing.destination = destination;
  filing.staging = stagingFolder(destination, "new");
  filing.aside = stagingFolder(destination, "old");
  return filing;
}

void markWaitingTracks(Filing& filing) {
  std::random_device random;
  const auto now = std::chrono::system_clock::now().time_since_epoch().count();
  filing.mark = hexHash(std::to_string(random()) + "-" + std::to_string(random()) + "-" +
                        std::to_string(now) + "-" + utf8FromPath(filing.destination));
  std::string reason;
  // The result is not needed here: marksWaitingTracks reads the file back and compares it. The
  // journal holds the new mark only once writeJournal is called.
  writeFileAtomically(pathFromUtf8(kFilingMarkFile), filing.mark, reason);
}

bool marksWaitingTracks(const Filing& filing) {
  // A journal without a mark gives nothing to compare, so the waiting tracks count as its own.
  if (filing.mark.empty()) return true;
  std::string mark;
  return readWholeFile(kFilingMarkFile, mark) && mark == filing.mark;
}

bool writeJournal(const Filing& filing) {
  const nlohmann::json journal = {{"destination", utf8FromPath(filing.destination)},
                                  {"staging", utf8FromPath(filing.staging)},
                                  {"aside", utf8FromPath(filing.aside)},
                                  {"staged", filing.staged},
                                  {"phase", filing.phase},
                                  {"mark", filing.mark}};
  std::string text;
  try {
    text = journal.dump() + "\n";
  } catch (const nlohmann::json::exception&) {
    // A path of the system's that is no UTF-8 (a music folder named in
    // another encoding) cannot be written down, so the album is not filed.
    printError("Couldn't write %s: the album's path %s is not UTF-8 text",
               utf8FromPath(filing.journal).c_str(),
               printable(utf8FromPath(filing.destination)).c_str());
    return false;
  }
  std::error_code error;
  fs::create_directories(filing.journal.parent_path(), error);
  std::string reason;
  if (!writeFileAtomically(filing.journal, text, reason)) {
    printError("Couldn't write %s: %s", utf8FromPath(filing.journal).c_str(), reason.c_str());
    return false;
  }
  return true;
}

void closeJournal(Filing filing, bool settled) {
  if (settled) {
    std::error_code error;
    fs::remove(filing.journal, error);
    if (error) printError("%s", failureText("Couldn't remove", filing.journal, error).c_str());
    return;
  }
  // The journal stays on disk, so journalsToSettle lists it again. `filing` is a copy, so the
  // caller's own `staged` is left as it was.
  filing.staged.clear();
  writeJournal(filing);
}

std::vector<fs::path> journalsToSettle() {
  std::vector<fs::path> journals;
  if (entryType(pathFromUtf8(kLegacyJournal)) != fs::file_type::not_found)
    journals.push_back(pathFromUtf8(kLegacyJournal));
  const fs::path folder = pathFromUtf8(kJournalFolder);
  std::vector<fs::path> found;
  if (entryType(folder) != fs::file_type::directory) return journals;
  if (std::error_code error = listEntries(folder, found)) {
    printError("%s", failureText("Couldn't list", folder, error).c_str());
    return journals;
  }
  std::sort(found.begin(), found.end());
  for (const fs::path& journal : found) {
    if (journal.extension() == ".json") {
      journals.push_back(journal);
    } else if (journal.extension() == ".new") {
      std::error_code error;
      fs::remove_all(journal, error);  // a draft never written in full
    }
  }
  return journals;
}

bool readJournal(const fs::path& path, Filing& filing) {
  if (entryType(path) != fs::file_type::regular) {
    setJournalAside(path, "is no file");
    return false;
  }
  std::string text;
  if (!readWholeFile(utf8FromPath(path), text)) {
    setJournalAside(path, "cannot be read");
    return false;
  }
  const nlohmann::json journal = nlohmann::json::parse(text, nullptr, false);
  const char* keys[] = {"destination", "staging", "aside", "staged"};
  bool readable = journal.is_object();
  for (const char* key : keys) {
    auto found = readable ? journal.find(key) : journal.end();
    readable = readable && found != journal.end() && found->is_string();
  }
  if (!readable) {
    setJournalAside(path, "is unreadable");
    return false;
  }
  filing.journal = path;
  filing.destination = pathFromUtf8(journal["destination"].get<std::string>());
  filing.staging = pathFromUtf8(journal["staging"].get<std::string>());
  filing.aside = pathFromUtf8(journal["aside"].get<std::string>());
  filing.staged = journal["staged"].get<std::string>();
  auto phase = journal.find("phase");
  filing.phase = phase != journal.end() && phase->is_string() ? phase->get<std::string>() : "";
  auto mark = journal.find("mark");
  filing.mark = mark != journal.end() && mark->is_string() ? mark->get<std::string>() : "";
  const std::string album = utf8FromPath(filing.destination.filename());
  if (album.empty() || album == "." || album == ".." ||
      !isHiddenFolderOf(filing.staging, filing.destination, "new") ||
      !isHiddenFolderOf(filing.aside, filing.destination, "old")) {
    setJournalAside(path, "names folders that are not its album's own");
    return false;
  }
  return true;
}
