/*
 * Turns each given name into a host path and acts on it with plain system calls, or on an open
 * handle where one is passed. Attributes are read from the file's type and its owner's write bit.
 * Both setters share AttributeMode, so a path and a handle lead to the same permission bits.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos_time.h"
#include "platform/file_services.h"
#include "platform/host_name_cache.h"

// Operations on files by name: delete, rename, attributes, directories.
// The host's permission bits stand in for the read-only attribute.

bool DeleteFile(Host& host, std::string_view name) {
  const std::string path = HostPath(host, name);
  // Taken before the unlink, since the cache amends its listing only if that was current just
  // before the change.
  const FolderStamp before = StampFolderOf(path);
  if (::unlink(path.c_str()) == 0) {
    host.names.Removed(before, path);
    return true;
  }
  // A file that is already gone counts as deleted, and no failure is noted.
  if (errno == ENOENT) return true;
  host.failure.Note("delete", path, errno);
  return false;
}

bool RenameFile(Host& host, std::string_view from, std::string_view to) {
  return ::rename(HostPath(host, from).c_str(), HostPath(host, to).c_str()) == 0;
}

bool GetAttributes(Host& host, std::string_view name, uint8_t& attributes) {
  struct stat info {};
  if (::stat(HostPath(host, name).c_str(), &info) != 0) return false;
  // A regular file with mode 0444 gives archive and read-only, a folder with 0755 gives directory
  // alone.
  attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= kAttrDirectory;
  if (S_ISREG(info.st_mode)) attributes |= kAttrArchive;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  return true;
}

namespace {

// Read-only removes every write permission, its absence gives the owner
// write permission back.
mode_t AttributeMode(mode_t mode, uint8_t attributes) {
  // 0664 becomes 0444 here; clearing the attribute later gives 0644, as the group's write bit is
  // not remembered.
  if (attributes & kAttrReadOnly) return mode & static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  return mode | S_IWUSR;
}

}  // namespace

void SetAttributes(Host& host, std::string_view name, uint8_t attributes) {
  const std::string path = HostPath(host, name);
  struct stat info {};
  // Folders are left alone: without write permission no entry could be made or removed in them.
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return;
  const mode_t mode = AttributeMode(info.st_mode & 07777, attributes);
  if (mode != (info.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0) {
    // Ignored, as on DOS.
  }
}

void SetFileAttributes(Handle h, uint8_t attributes) {
  struct stat info {};
  if (h < 0 || ::fstat(h, &info) != 0 || !S_ISREG(info.st_mode)) return;
  const mode_t mode = AttributeMode(info.st_mode & 07777, attributes);
  if (mode != (info.st_mode & 07777) && ::fchmod(h, mode) != 0) {
    // Ignored, as on DOS.
  }
}

bool FileExists(Host& host, std::string_view name) {
  uint8_t attributes = 0;
  return GetAttributes(host, name, attributes);
}
