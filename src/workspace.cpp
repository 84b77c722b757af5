#include "workspace.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform.h"
#include "utils.h"

namespace fs = std::filesystem;

const char* const kLockFile = "tmp/pellorin.lock";

bool openWorkspace() {
  std::error_code error;
  fs::create_directories(pathFromUtf8("tmp"), error);
  if (error) {
    printf("ERROR: Couldn't create %s: %s\n", kDownloadFolder, error.message().c_str());
    return false;
  }
  std::string reason;
  switch (lockFileForLife(kLockFile, reason)) {
    case LockResult::kBusy:
      printf(
          "ERROR: Another run is using this folder (%s is locked); try again when it has "
          "finished\n",
          kLockFile);
      return false;
    case LockResult::kFailed:
      printf("ERROR: Couldn't lock %s: %s\n", kLockFile, reason.c_str());
      return false;
    case LockResult::kLocked:
      break;
  }
  fs::create_directories(pathFromUtf8(kDownloadFolder), error);
  if (error) {
    printf("ERROR: Couldn't create %s: %s\n", kDownloadFolder, error.message().c_str());
    return false;
  }
  return true;
}
