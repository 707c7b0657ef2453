// Folders held by handle, and files known by identity. Once a folder is
// open, what is done through its handle happens in that folder, whatever
// another user of the file system does meanwhile to the names that led to
// it; a folder below one held is only ever entered through the handle of
// the one above, never through a symbolic link.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <string>

#include "platform/file_identity.h"

// The identity of an open file; unknown when it cannot be asked.
FileIdentity IdentityOf(int fd);

// An open folder (a path handle: it serves to reach entries, not to read).
// Move-only; the handle is closed with the object.
class FolderHandle {
 public:
  FolderHandle() = default;
  // A handle that did not open keeps why (errno).
  explicit FolderHandle(int fd) : fd_(fd), error_(fd < 0 ? errno : 0) {}
  FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_), error_(other.error_) { other.fd_ = -1; }
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle() { Close(); }

  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Why the folder could not be opened (errno); 0 when it is open.
  int error() const { return error_; }
  FolderHandle Duplicate() const;
  void Close();

 private:
  int fd_ = -1;
  int error_ = EBADF;
};

// Opens the folder a host path names ("" or "." is the current folder).
// Links on the way are followed: this is a path the user gave.
FolderHandle OpenFolderPath(const std::string& hostPath);

// Why a folder below a held one could not be entered.
enum class EnterResult {
  Entered,
  Missing,     // no entry of that name (errno ENOENT)
  Link,        // a symbolic link on the way, or a way out of the held folder
  NotAFolder,  // an entry that is no folder
  Refused,     // the host refused (no permission, ...): errno tells
};

// Enters `relative` (host names joined by "/", no "." or ".."; one or more
// components) below `parent`, never through a symbolic link and never out
// of it: with openat2 (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) where the
// kernel has it, else one openat with O_NOFOLLOW per component. On failure
// `folder` is a handle that did not open, keeping why.
EnterResult EnterFolderBeneath(const FolderHandle& parent, const std::string& relative, FolderHandle& folder);

// For the tests: take the per-component walk even where openat2 exists.
void UsePerComponentWalk(bool always);

// Flushes the folder's entries to the disk (after a rename into it); some
// file systems cannot, which changes nothing.
void SyncFolder(const FolderHandle& folder);

// The entry `name` of the folder as it is, a link not followed (or, with
// `follow`, what a link leads to); false when there is none.
bool StatEntry(const FolderHandle& folder, const std::string& name, struct stat& info, bool follow = false);
