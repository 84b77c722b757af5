// powercut-fs: an in-memory file system, mounted with FUSE, that behaves like a
// disk whose power can be cut. The tests run the program on it and cut the
// power at chosen moments to see what a real power cut would leave.
//
//   powercut-fs MOUNTPOINT
//
// Each file and folder has a live state, which every call sees, and a durable
// state, which is what the disk holds. fsync or fdatasync of a file (on any
// descriptor, also a read-only one) makes its content, size and mode durable;
// fsync of a folder makes its entries durable. Nothing else does: a new file
// is durably empty, a new entry, a removal or a rename lives only in its
// folder's live state until that folder is fsynced.
//
// Standard input takes commands, one a line: "cut" turns every live state
// back into the durable one (files and folders that no durable entry reaches
// any more are gone) and then answers "cut" on standard output. At the end of
// standard input the file system unmounts and the program ends. Errors go to
// standard error.
//
// Linux only. Runs single-threaded, in the foreground; the kernel caches no
// entries, attributes or file content, so nothing stale is seen after a cut,
// and handles flock() itself.

#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a fsync makes durable besides the content or the entries.
struct Attributes {
  mode_t mode = 0;  // the type and the permission bits
  uid_t uid = 0;
  gid_t gid = 0;
  timespec mtime{};
};

struct Inode {
  Attributes live, durable;
  std::string data, durableData;  // a file's content; a symlink's target (always durable)
  std::map<std::string, uint64_t> entries, durableEntries;  // a folder's names
  timespec ctime{};
  int links = 0;         // live entries that name it
  int durableLinks = 0;  // durable entries that name it
  int opens = 0;         // open handles (fh is the inode's number)
};

const uint64_t kRoot = 1;

// The model. Every operation and the cut hold `modelLock`. Never destroyed:
// the command thread may still hold it while the program ends.
std::mutex& modelLock = *new std::mutex;
std::map<uint64_t, Inode>& inodes = *new std::map<uint64_t, Inode>;
// Numbers are never reused, so a handle whose inode a cut dropped finds nothing.
uint64_t nextNumber = kRoot + 1;

timespec now() {
  timespec time{};
  clock_gettime(CLOCK_REALTIME, &time);
  return time;
}

Inode* find(uint64_t number) {
  auto it = inodes.find(number);
  return it == inodes.end() ? nullptr : &it->second;
}

// Drops `number` once nothing names it, live or durably, and nothing has it open.
void dropIfUnused(uint64_t number) {
  Inode* inode = find(number);
  if (!inode || number == kRoot || inode->links > 0 || inode->durableLinks > 0 || inode->opens > 0)
    return;
  std::vector<uint64_t> released;
  for (const auto& entry : inode->entries) {
    if (Inode* child = find(entry.second)) child->links--;
    released.push_back(entry.second);
  }
  for (const auto& entry : inode->durableEntries) {
    if (Inode* child = find(entry.second)) child->durableLinks--;
    released.push_back(entry.second);
  }
  inodes.erase(number);
  for (uint64_t child : released) dropIfUnused(child);
}

// A new inode of type and permissions `mode`, named by no entry yet.
uint64_t makeInode(mode_t mode) {
  const uint64_t number = nextNumber++;
  Inode& inode = inodes[number];
  fuse_context* context = fuse_get_context();
  inode.live.mode = mode;
  inode.live.uid = context ? context->uid : getuid();
  inode.live.gid = context ? context->gid : getgid();
  inode.live.mtime = inode.ctime = now();
  // An inode's first attributes are on the disk as soon as an entry names it.
  inode.durable = inode.live;
  return number;
}

void touch(Inode& inode) { inode.live.mtime = inode.ctime = now(); }

// The inode at `path` (absolute, as FUSE gives it), or nullptr with `error` set.
Inode* resolve(const char* path, int& error, uint64_t* number = nullptr) {
  uint64_t current = kRoot;
  std::string text = path ? path : "";
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('/', begin);
    if (end == std::string::npos) end = text.size();
    if (end > begin) {
      const Inode& folder = inodes.at(current);
      if (!S_ISDIR(folder.live.mode)) {
        error = -ENOTDIR;
        return nullptr;
      }
      auto entry = folder.entries.find(text.substr(begin, end - begin));
      if (entry == folder.entries.end()) {
        error = -ENOENT;
        return nullptr;
      }
      current = entry->second;
    }
    begin = end + 1;
  }
  if (number) *number = current;
  return &inodes.at(current);
}

// The inode an operation is about: the open handle's when there is one, else the path's.
Inode* target(const char* path, fuse_file_info* fi, int& error) {
  if (fi) {
    Inode* inode = find(fi->fh);
    if (!inode) error = -EIO;  // a cut dropped it while it was open
    return inode;
  }
  return resolve(path, error);
}

// The folder that holds `path` and the last component's name, or nullptr with `error` set.
Inode* parentOf(const char* path, std::string& name, int& error) {
  std::string text = path;
  const size_t slash = text.rfind('/');
  if (slash == std::string::npos || slash + 1 == text.size()) {
    error = -EINVAL;
    return nullptr;
  }
  name = text.substr(slash + 1);
  Inode* parent = resolve(slash == 0 ? "/" : text.substr(0, slash).c_str(), error);
  if (parent && !S_ISDIR(parent->live.mode)) {
    error = -ENOTDIR;
    parent = nullptr;
  }
  return parent;
}

void addEntry(Inode& folder, const std::string& name, uint64_t number) {
  folder.entries[name] = number;
  inodes.at(number).links++;
  touch(folder);
}

// Removes the entry `name` (which exists) and drops its inode when nothing else holds it.
void removeEntry(Inode& folder, const std::string& name) {
  const uint64_t number = folder.entries.at(name);
  folder.entries.erase(name);
  inodes.at(number).links--;
  touch(folder);
  dropIfUnused(number);
}

void fillStat(uint64_t number, const Inode& inode, struct stat* st) {
  memset(st, 0, sizeof *st);
  st->st_ino = number;
  st->st_mode = inode.live.mode;
  st->st_uid = inode.live.uid;
  st->st_gid = inode.live.gid;
  if (S_ISDIR(inode.live.mode)) {
    st->st_nlink = 2;
    for (const auto& entry : inode.entries)
      if (S_ISDIR(inodes.at(entry.second).live.mode)) st->st_nlink++;
  } else {
    st->st_nlink = static_cast<nlink_t>(inode.links);
  }
  st->st_size = static_cast<off_t>(inode.data.size());
  st->st_blksize = 4096;
  st->st_blocks = static_cast<blkcnt_t>((inode.data.size() + 511) / 512);
  st->st_atim = inode.live.mtime;
  st->st_mtim = inode.live.mtime;
  st->st_ctim = inode.ctime;
}

// Runs `body` holding the model's lock; an exception becomes an error code.
template <typename Body>
int guarded(Body body) {
  try {
    std::lock_guard<std::mutex> hold(modelLock);
    return body();
  } catch (const std::bad_alloc&) {
    return -ENOMEM;
  } catch (...) {
    return -EIO;
  }
}

// The power cut: the disk's state becomes the live one, and what it no
// longer reaches is gone.
void cutPower() {
  for (auto& pair : inodes) {
    Inode& inode = pair.second;
    inode.live = inode.durable;
    inode.ctime = inode.live.mtime;
    inode.data = inode.durableData;
    inode.entries = inode.durableEntries;
    inode.links = inode.durableLinks = 0;
  }
  std::set<uint64_t> reached = {kRoot};
  std::vector<uint64_t> pending = {kRoot};
  while (!pending.empty()) {
    const Inode& folder = inodes.at(pending.back());
    pending.pop_back();
    for (const auto& entry : folder.entries)
      if (reached.insert(entry.second).second) pending.push_back(entry.second);
  }
  for (auto it = inodes.begin(); it != inodes.end();)
    it = reached.count(it->first) ? std::next(it) : inodes.erase(it);
  for (auto& pair : inodes) {
    for (const auto& entry : pair.second.entries) {
      Inode& child = inodes.at(entry.second);
      child.links++;
      child.durableLinks++;
    }
  }
}

void* fsInit(fuse_conn_info* conn, fuse_config* cfg) {
  cfg->use_ino = 1;
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->direct_io = 1;  // no page cache: a read after a cut sees the cut's content
  cfg->kernel_cache = 0;
  cfg->auto_cache = 0;
  cfg->hard_remove = 1;  // no hidden files for removed ones still open
  cfg->nullpath_ok = 1;  // calls on handles find their inode by fh
  conn->want &= ~(FUSE_CAP_WRITEBACK_CACHE | FUSE_CAP_READDIRPLUS | FUSE_CAP_CACHE_SYMLINKS);
  return nullptr;
}

int fsGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
  return guarded([&] {
    int error = 0;
    uint64_t number = fi ? fi->fh : 0;
    Inode* inode = fi ? find(number) : resolve(path, error, &number);
    if (!inode) return fi ? -EIO : error;
    fillStat(number, *inode, st);
    return 0;
  });
}

int fsAccess(const char* path, int) {
  return guarded([&] {
    int error = 0;
    return resolve(path, error) ? 0 : error;
  });
}

int fsReadlink(const char* path, char* buffer, size_t size) {
  return guarded([&] {
    int error = 0;
    Inode* inode = resolve(path, error);
    if (!inode) return error;
    if (!S_ISLNK(inode->live.mode)) return -EINVAL;
    if (size == 0) return -EINVAL;
    const size_t count = std::min(size - 1, inode->data.size());
    memcpy(buffer, inode->data.data(), count);
    buffer[count] = '\0';
    return 0;
  });
}

// Makes a new inode of `mode` named `path`, which must not exist yet.
int makeEntry(const char* path, mode_t mode, const std::string& data, uint64_t* made) {
  int error = 0;
  std::string name;
  Inode* parent = parentOf(path, name, error);
  if (!parent) return error;
  if (parent->entries.count(name)) return -EEXIST;
  const uint64_t number = makeInode(mode);
  Inode& inode = inodes.at(number);
  inode.data = inode.durableData = data;
  addEntry(*parent, name, number);
  if (made) *made = number;
  return 0;
}

int fsMkdir(const char* path, mode_t mode) {
  return guarded([&] { return makeEntry(path, S_IFDIR | (mode & 07777), "", nullptr); });
}

int fsSymlink(const char* to, const char* path) {
  return guarded([&] { return makeEntry(path, S_IFLNK | 0777, to, nullptr); });
}

int fsUnlink(const char* path) {
  return guarded([&] {
    int error = 0;
    std::string name;
    Inode* parent = parentOf(path, name, error);
    if (!parent) return error;
    auto entry = parent->entries.find(name);
    if (entry == parent->entries.end()) return -ENOENT;
    if (S_ISDIR(inodes.at(entry->second).live.mode)) return -EISDIR;
    inodes.at(entry->second).ctime = now();
    removeEntry(*parent, name);
    return 0;
  });
}

int fsRmdir(const char* path) {
  return guarded([&] {
    int error = 0;
    std::string name;
    Inode* parent = parentOf(path, name, error);
    if (!parent) return error;
    auto entry = parent->entries.find(name);
    if (entry == parent->entries.end()) return -ENOENT;
    const Inode& folder = inodes.at(entry->second);
    if (!S_ISDIR(folder.live.mode)) return -ENOTDIR;
    if (!folder.entries.empty()) return -ENOTEMPTY;
    removeEntry(*parent, name);
    return 0;
  });
}

int fsLink(const char* from, const char* path) {
  return guarded([&] {
    int error = 0;
    uint64_t number = 0;
    Inode* inode = resolve(from, error, &number);
    if (!inode) return error;
    if (S_ISDIR(inode->live.mode)) return -EPERM;
    std::string name;
    Inode* parent = parentOf(path, name, error);
    if (!parent) return error;
    if (parent->entries.count(name)) return -EEXIST;
    addEntry(*parent, name, number);
    inode->ctime = now();
    return 0;
  });
}

// True when `inside` is `folder` itself or a path under it.
bool isWithin(const std::string& inside, const std::string& folder) {
  return inside.compare(0, folder.size(), folder) == 0 &&
         (inside.size() == folder.size() || inside[folder.size()] == '/');
}

int fsRename(const char* from, const char* to, unsigned int flags) {
  return guarded([&] {
    if (flags & ~static_cast<unsigned int>(RENAME_NOREPLACE | RENAME_EXCHANGE)) return -EINVAL;
    if ((flags & RENAME_NOREPLACE) && (flags & RENAME_EXCHANGE)) return -EINVAL;
    int error = 0;
    std::string fromName, toName;
    Inode* fromParent = parentOf(from, fromName, error);
    if (!fromParent) return error;
    Inode* toParent = parentOf(to, toName, error);
    if (!toParent) return error;
    auto source = fromParent->entries.find(fromName);
    if (source == fromParent->entries.end()) return -ENOENT;
    const uint64_t moved = source->second;
    const bool movedIsFolder = S_ISDIR(inodes.at(moved).live.mode);
    auto existing = toParent->entries.find(toName);
    const bool replaces = existing != toParent->entries.end();

    if (flags & RENAME_EXCHANGE) {
      if (!replaces) return -ENOENT;
      if (isWithin(to, from) || isWithin(from, to)) return -EINVAL;
      std::swap(source->second, existing->second);
      touch(*fromParent);
      touch(*toParent);
      return 0;
    }
    if (movedIsFolder && isWithin(to, from)) return -EINVAL;
    if (replaces) {
      if (flags & RENAME_NOREPLACE) return -EEXIST;
      if (existing->second == moved) return 0;
      const Inode& replaced = inodes.at(existing->second);
      const bool replacedIsFolder = S_ISDIR(replaced.live.mode);
      if (movedIsFolder && !replacedIsFolder) return -ENOTDIR;
      if (!movedIsFolder && replacedIsFolder) return -EISDIR;
      if (replacedIsFolder && !replaced.entries.empty()) return -ENOTEMPTY;
    }
    // Hold the moved inode while no entry names it.
    Inode& inode = inodes.at(moved);
    inode.opens++;
    removeEntry(*fromParent, fromName);
    if (replaces) removeEntry(*toParent, toName);
    addEntry(*toParent, toName, moved);
    inode.opens--;
    inode.ctime = now();
    return 0;
  });
}

int fsChmod(const char* path, mode_t mode, fuse_file_info* fi) {
  return guarded([&] {
    int error = 0;
    Inode* inode = target(path, fi, error);
    if (!inode) return error;
    inode->live.mode = (inode->live.mode & S_IFMT) | (mode & 07777);
    inode->ctime = now();
    return 0;
  });
}

int fsChown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  return guarded([&] {
    int error = 0;
    Inode* inode = target(path, fi, error);
    if (!inode) return error;
    if (uid != static_cast<uid_t>(-1)) inode->live.uid = uid;
    if (gid != static_cast<gid_t>(-1)) inode->live.gid = gid;
    inode->ctime = now();
    return 0;
  });
}

int fsTruncate(const char* path, off_t size, fuse_file_info* fi) {
  return guarded([&] {
    int error = 0;
    Inode* inode = target(path, fi, error);
    if (!inode) return error;
    if (S_ISDIR(inode->live.mode)) return -EISDIR;
    if (!S_ISREG(inode->live.mode)) return -EINVAL;
    if (size < 0) return -EINVAL;
    inode->data.resize(static_cast<size_t>(size));
    touch(*inode);
    return 0;
  });
}

int fsUtimens(const char* path, const timespec times[2], fuse_file_info* fi) {
  return guarded([&] {
    int error = 0;
    Inode* inode = target(path, fi, error);
    if (!inode) return error;
    // Only the modification time is kept: the access time reads as it.
    if (times[1].tv_nsec == UTIME_NOW)
      inode->live.mtime = now();
    else if (times[1].tv_nsec != UTIME_OMIT)
      inode->live.mtime = times[1];
    inode->ctime = now();
    return 0;
  });
}

// Opens the regular file `number` for the handle `fi`.
int openHandle(uint64_t number, fuse_file_info* fi) {
  Inode& inode = inodes.at(number);
  if (S_ISDIR(inode.live.mode)) return -EISDIR;
  // As on Linux, O_TRUNC empties the file whatever the access mode.
  if ((fi->flags & O_TRUNC) && !inode.data.empty()) {
    inode.data.clear();
    touch(inode);
  }
  inode.opens++;
  fi->fh = number;
  return 0;
}

int fsCreate(const char* path, mode_t mode, fuse_file_info* fi) {
  return guarded([&] {
    int error = 0;
    uint64_t number = 0;
    if (resolve(path, error, &number)) {
      if (fi->flags & O_EXCL) return -EEXIST;
      return openHandle(number, fi);
    }
    error = makeEntry(path, S_IFREG | (mode & 07777), "", &number);
    return error ? error : openHandle(number, fi);
  });
}

int fsOpen(const char* path, fuse_file_info* fi) {
  return guarded([&] {
    int error = 0;
    uint64_t number = 0;
    if (!resolve(path, error, &number)) return error;
    return openHandle(number, fi);
  });
}

int fsRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  return guarded([&] {
    Inode* inode = find(fi->fh);
    if (!inode) return -EIO;
    if (offset < 0) return -EINVAL;
    const size_t start = static_cast<size_t>(offset);
    if (start >= inode->data.size()) return 0;
    const size_t count = std::min(size, inode->data.size() - start);
    memcpy(buffer, inode->data.data() + start, count);
    return static_cast<int>(count);
  });
}

int fsWrite(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  return guarded([&] {
    Inode* inode = find(fi->fh);
    if (!inode) return -EIO;
    if (offset < 0) return -EINVAL;
    const size_t start = (fi->flags & O_APPEND) ? inode->data.size() : static_cast<size_t>(offset);
    if (inode->data.size() < start + size) inode->data.resize(start + size);
    memcpy(&inode->data[start], buffer, size);
    touch(*inode);
    return static_cast<int>(size);
  });
}

// Closing a descriptor keeps nothing more: only fsync does.
int fsFlush(const char*, fuse_file_info*) {
  return guarded([] { return 0; });
}

int fsRelease(const char*, fuse_file_info* fi) {
  return guarded([&] {
    if (Inode* inode = find(fi->fh)) {
      inode->opens--;
      dropIfUnused(fi->fh);
    }
    return 0;
  });
}

int fsFsync(const char*, int, fuse_file_info* fi) {
  return guarded([&] {
    Inode* inode = find(fi->fh);
    if (!inode) return -EIO;
    inode->durable = inode->live;
    inode->durableData = inode->data;
    return 0;
  });
}

int fsOpendir(const char* path, fuse_file_info* fi) {
  return guarded([&] {
    int error = 0;
    uint64_t number = 0;
    Inode* inode = resolve(path, error, &number);
    if (!inode) return error;
    if (!S_ISDIR(inode->live.mode)) return -ENOTDIR;
    inode->opens++;
    fi->fh = number;
    return 0;
  });
}

int fsReaddir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi,
              fuse_readdir_flags) {
  return guarded([&] {
    Inode* folder = find(fi->fh);
    if (!folder) return -EIO;
    struct stat st;
    fillStat(fi->fh, *folder, &st);
    fill(buffer, ".", &st, 0, static_cast<fuse_fill_dir_flags>(0));
    // Folders keep no parent, so ".." is listed with the number libfuse
    // gives an unknown inode (0 would hide it from readdir).
    memset(&st, 0, sizeof st);
    st.st_ino = 0xffffffff;
    st.st_mode = S_IFDIR;
    fill(buffer, "..", &st, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const auto& entry : folder->entries) {
      memset(&st, 0, sizeof st);
      st.st_ino = entry.second;
      st.st_mode = inodes.at(entry.second).live.mode & S_IFMT;
      if (fill(buffer, entry.first.c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0)))
        return -ENOMEM;
    }
    return 0;
  });
}

int fsFsyncdir(const char*, int, fuse_file_info* fi) {
  return guarded([&] {
    Inode* folder = find(fi->fh);
    if (!folder) return -EIO;
    const std::map<std::string, uint64_t> before = folder->durableEntries;
    folder->durableEntries = folder->entries;
    folder->durable = folder->live;
    for (const auto& entry : folder->durableEntries) inodes.at(entry.second).durableLinks++;
    for (const auto& entry : before) {
      if (Inode* child = find(entry.second)) child->durableLinks--;
    }
    for (const auto& entry : before) dropIfUnused(entry.second);
    return 0;
  });
}

int fsReleasedir(const char*, fuse_file_info* fi) { return fsRelease(nullptr, fi); }

int fsStatfs(const char*, struct statvfs* st) {
  return guarded([&] {
    uint64_t used = 0;
    for (const auto& pair : inodes) used += (pair.second.data.size() + 4095) / 4096;
    const uint64_t blocks = uint64_t(1) << 20;  // 4 GiB
    memset(st, 0, sizeof *st);
    st->f_bsize = st->f_frsize = 4096;
    st->f_blocks = blocks;
    st->f_bfree = st->f_bavail = used < blocks ? blocks - used : 0;
    st->f_files = 1 << 20;
    st->f_ffree = st->f_favail = st->f_files - std::min<uint64_t>(inodes.size(), st->f_files);
    st->f_namemax = 255;
    return 0;
  });
}

fuse_operations operations() {
  fuse_operations ops{};
  ops.init = fsInit;
  ops.getattr = fsGetattr;
  ops.access = fsAccess;
  ops.readlink = fsReadlink;
  ops.mkdir = fsMkdir;
  ops.symlink = fsSymlink;
  ops.unlink = fsUnlink;
  ops.rmdir = fsRmdir;
  ops.link = fsLink;
  ops.rename = fsRename;
  ops.chmod = fsChmod;
  ops.chown = fsChown;
  ops.truncate = fsTruncate;
  ops.utimens = fsUtimens;
  ops.create = fsCreate;
  ops.open = fsOpen;
  ops.read = fsRead;
  ops.write = fsWrite;
  ops.flush = fsFlush;
  ops.release = fsRelease;
  ops.fsync = fsFsync;
  ops.opendir = fsOpendir;
  ops.readdir = fsReaddir;
  ops.releasedir = fsReleasedir;
  ops.fsyncdir = fsFsyncdir;
  ops.statfs = fsStatfs;
  return ops;
}

std::atomic<bool> loopEnded{false};

// Reads the commands on standard input; at its end, stops the loop on the
// thread `loop` (libfuse's signal handler ends it, and the signal breaks its
// wait on the device).
void readCommands(pthread_t loop) {
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    std::string command = line;
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
      command.pop_back();
    if (command == "cut") {
      bool done = guarded([] {
                    cutPower();
                    return 0;
                  }) == 0;
      if (!done) {
        fprintf(stderr, "powercut-fs: the cut ran out of memory\n");
        continue;
      }
      if (fputs("cut\n", stdout) < 0 || fflush(stdout) != 0)
        fprintf(stderr, "powercut-fs: cannot answer on standard output: %s\n", strerror(errno));
    } else if (!command.empty()) {
      fprintf(stderr, "powercut-fs: unknown command: %s\n", command.c_str());
    }
  }
  // Until the loop has seen it: a signal that comes just before the loop
  // waits again would be missed.
  while (!loopEnded) {
    pthread_kill(loop, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Starts the command thread and runs the loop until standard input's end
// (or an unmount) stops it. False, with a message, when the thread cannot start.
bool runLoop(fuse* fs) {
  // The command thread takes none of the signals meant for the loop.
  sigset_t loopSignals, previous;
  sigemptyset(&loopSignals);
  sigaddset(&loopSignals, SIGHUP);
  sigaddset(&loopSignals, SIGINT);
  sigaddset(&loopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &loopSignals, &previous);
  bool started = true;
  try {
    std::thread(readCommands, pthread_self()).detach();
  } catch (...) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!started) {
    fprintf(stderr, "powercut-fs: cannot start the command thread\n");
    return false;
  }
  // It returns the signal that ended it, which is how standard input's end stops it.
  const int result = fuse_loop(fs);
  loopEnded = true;
  if (result < 0) fprintf(stderr, "powercut-fs: the loop failed: %s\n", strerror(-result));
  return result >= 0;
}

// Mounts an empty file system on `mountpoint` and serves it; the exit status.
int serve(fuse_args& args, const char* mountpoint) {
  const fuse_operations ops = operations();
  fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
  if (!fs) {
    fprintf(stderr, "powercut-fs: cannot set up the file system\n");
    return 1;
  }
  if (fuse_mount(fs, mountpoint) != 0) {
    fprintf(stderr, "powercut-fs: cannot mount on %s\n", mountpoint);
    fuse_destroy(fs);
    return 1;
  }
  fuse_session* session = fuse_get_session(fs);
  bool served = false;
  if (fuse_set_signal_handlers(session) != 0) {
    fprintf(stderr, "powercut-fs: cannot set the signal handlers\n");
  } else {
    served = runLoop(fs);
    fuse_remove_signal_handlers(session);
  }
  fuse_unmount(fs);
  fuse_destroy(fs);
  return served ? 0 : 1;
}

}  // namespace

// libfuse keeps the request it was reading when its loop is stopped by the
// signal, and its buffer; it frees neither. Only leaks of ours are reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfuse3.so\n"; }

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: powercut-fs MOUNTPOINT (commands on standard input: cut)\n");
    return 2;
  }
  {
    std::lock_guard<std::mutex> hold(modelLock);
    Inode& root = inodes[kRoot];
    root.live.mode = S_IFDIR | 0755;
    root.live.uid = getuid();
    root.live.gid = getgid();
    root.live.mtime = root.ctime = now();
    root.durable = root.live;
  }
  // No caching in the kernel (see fsInit), and an unmount by fusermount3
  // however this program ends.
  char program[] = "powercut-fs";
  char option[] = "-o";
  char mountOptions[] = "auto_unmount,default_permissions,fsname=powercut-fs,subtype=powercut-fs";
  char* arguments[] = {program, option, mountOptions, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, arguments);
  const int status = serve(args, argv[1]);
  fuse_opt_free_args(&args);
  return status;
}
