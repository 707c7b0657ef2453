// What a file is, whatever name reaches it, and the host's record of its
// last change: the checks that a name still holds the file a run saw.
#pragma once
#include <cstdint>
#include <ctime>

struct stat;  // the POSIX host's record of a file

// A file's device and inode (on Windows: its volume serial number and file
// index).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool known = false;

  bool operator==(const FileIdentity& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
  static FileIdentity Of(const struct stat& info);
};

// A file's identity, size and the host's times of its last write and last
// change (of its data, mode, links or name), far finer than the DOS time:
// any write, chmod, rename or link of the file changes it.
struct HostStamp {
  FileIdentity identity;
  uint64_t size = 0;
  struct timespec modified {};
  struct timespec changed {};

  static HostStamp Of(const struct stat& info);
  bool SameData(const HostStamp& other) const {
    return identity == other.identity && size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
  bool operator==(const HostStamp& other) const {
    return SameData(other) && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};
