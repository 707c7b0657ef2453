/*
 * Each call here turns a DOS name into a host path through HostPath and then makes one POSIX call
 * on it, or works on an open handle. DeleteFile and MakeDirectory also stamp the parent folder
 * first and report the changed entry afterwards. A failed delete is kept for WriteLastHostFailure,
 * attribute changes fail silently, and only MakeDirectory ends the program.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos_time.h"
#include "platform/file_services.h"
#include "platform/host_name_cache.h"
#include "platform/io_error.h"

// Operations on files by name: delete, rename, attributes, directories.
// The host's permission bits stand in for the read-only attribute.

bool DeleteFile(std::string_view name) {
  const std::string host = HostPath(name);
  // Taken before the unlink, since NoteEntryRemoved needs the folder as it stood before the
  // change.
  const FolderStamp before = StampFolderOf(host);
  if (::unlink(host.c_str()) == 0) {
    NoteEntryRemoved(before, host);
    return true;
  }
  // An entry already gone counts as deleted, and no failure is recorded.
  if (errno == ENOENT) return true;
  NoteHostOperation("delete", host, errno);
  return false;
}

bool RenameFile(std::string_view from, std::string_view to) {
  return ::rename(HostPath(from).c_str(), HostPath(to).c_str()) == 0;
}

bool GetAttributes(std::string_view name, uint8_t& attributes) {
  struct stat info {};
  if (::stat(HostPath(name).c_str(), &info) != 0) return false;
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
  // For example, 0664 becomes 0444; clearing read-only then gives 0644, as only the owner's bit
  // returns.
  if (attributes & kAttrReadOnly) return mode & static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  return mode | S_IWUSR;
}

}  // namespace

void SetAttributes(std::string_view name, uint8_t attributes) {
  std::string host = HostPath(name);
  struct stat info {};
  if (::stat(host.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return;
  const mode_t mode = AttributeMode(info.st_mode & 07777, attributes);
  // An unchanged mode skips the chmod, which would otherwise move the file's change time.
  if (mode != (info.st_mode & 07777) && ::chmod(host.c_str(), mode) != 0) {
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

bool FileExists(std::string_view name) {
  uint8_t attributes = 0;
  return GetAttributes(name, attributes);
}

void MakeDirectory(std::string_view name) {
  std::string host = HostPath(name);
  const FolderStamp before = StampFolderOf(host);
  if (::mkdir(host.c_str(), 0777) == 0) {
    NoteEntryAdded(before, host);
    return;
  }
  // Saved because the stat below may overwrite errno, which is put back before the error exit. A
  // directory that already exists, also one reached through a link, counts as success.
  int reason = errno;
  struct stat info {};
  if (reason == EEXIST && ::stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
  errno = reason;
  IoErrorExit("make directory", name);
}
