// What a kept download keeps beside it (track.json), as any file may hold it
// after a crash, a disk's damage or a hand's edit: read without a crash, and
// what passes names one file of its own folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "finished_downloads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Result<KeptFields> kept = readKeptFields(text);
  if (!kept) return 0;
  const std::filesystem::path name(kept->file);
  if (kept->file.empty() || name != name.filename() || name == "." || name == "..") std::abort();
  return 0;
}
