// A folder that behaves like a disk whose power can be cut, for tests: the
// powercut-fs file system (FUSE) mounted on it. Linux only.
//
// What a cut keeps: a file's content, size and mode as they were at its last
// fsync or fdatasync (through any descriptor, a read-only one too), empty for
// a file never synced; a folder's entries as they were at its last fsync. So
// a new file, folder, link or rename target lasts only once its folder was
// fsynced afterwards, and a removal or a rename's source comes back unless
// its folder was. What no kept entry reaches any more is gone, whatever was
// synced inside it. Descriptors stay open across a cut: those on a file that
// survived it see the file as kept, the others fail with EIO, and all close
// as usual.
#pragma once

#include <sys/types.h>

#include <string>

class PowerCutDisk {
 public:
  PowerCutDisk() = default;
  // Unmounts, as unmount() does.
  ~PowerCutDisk();
  PowerCutDisk(const PowerCutDisk&) = delete;
  PowerCutDisk& operator=(const PowerCutDisk&) = delete;

  // True when a disk can be mounted here: /dev/fuse opens, fusermount3 is
  // installed and the file system was built. Otherwise `why` says what is missing.
  static bool available(std::string& why);

  // Mounts an empty disk on `folder`, an existing empty folder, and returns
  // once the folder is the disk. False, with error() saying why, otherwise.
  bool mount(const std::string& folder);
  // Cuts the power and returns once the disk holds only what a cut keeps.
  // False, with error() saying why, when the file system did not answer.
  bool cut();
  // Unmounts and waits until the file system has ended (lazily through
  // fusermount3 when it does not end by itself). False, with error() saying
  // why, when the folder stays a mount or the file system did not end
  // cleanly (an error, a sanitizer's finding). True when nothing was mounted.
  bool unmount();

  const std::string& error() const { return error_; }

 private:
  std::string folder_;
  dev_t folderDevice_ = 0;  // the device of the folder itself, before the mount
  pid_t daemon_ = -1;
  int commands_ = -1;  // the file system's standard input
  int answers_ = -1;   // its standard output
  std::string answered_;
  std::string error_;
};
