/*
 * Looks at, opens, creates, replaces and removes single entries of a folder held open. Entries are
 * reached by the full path EntryPath builds from the held folder and the name; IdentityOfPath
 * takes a host path instead. The status calls get a handle from OpenForStatus and let
 * StatusOfHandle read kind, identity, size and times from it. Failures are given as errno values,
 * in errno itself or, for OpenEntryForReading, in its error argument.
 */
#include "platform/folder_entries.h"

#include <cerrno>

#include "platform/windows/win32.h"

namespace {

constexpr uint64_t kUnixEpoch = 116444736000000000;  // 1970-01-01 in ticks since 1601

// Times before 1970 become 0. 15000000 ticks of 100 ns past the epoch give 1 second and 500000000
// ns.
struct timespec TimeOf(uint64_t ticks) {
  struct timespec time {};
  const uint64_t since = ticks > kUnixEpoch ? ticks - kUnixEpoch : 0;
  time.tv_sec = static_cast<time_t>(since / 10000000);
  time.tv_nsec = static_cast<long>(since % 10000000 * 100);
  return time;
}

}  // namespace

HANDLE OpenForStatus(const std::wstring& path, bool follow) {
  // FILE_READ_ATTRIBUTES alone is not held to other openers' share modes, so a file in exclusive
  // use can still be looked at; backup semantics let folders open too.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE handle = OpenPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, flags);
  if (handle == INVALID_HANDLE_VALUE) errno = ErrnoFor(::GetLastError());
  return handle;
}

bool StatusOfHandle(HANDLE handle, EntryStatus& status) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO times{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    errno = ErrnoFor(::GetLastError());
    return false;
  }
  const bool basic = ::GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times);
  // The reparse bit is tested first because a junction carries the directory bit as well. A handle
  // opened by following a link shows the target's kind.
  status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::Link
                : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)   ? EntryKind::Folder
                : ::GetFileType(handle) == FILE_TYPE_DISK              ? EntryKind::File
                                                                       : EntryKind::Other;
  // Volume serial and file index must be put together as IdentityOf does it, since identities from
  // both are compared. An index of high 1 and low 2 gives 0x100000002.
  status.stamp.identity = {info.dwVolumeSerialNumber,
                           (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
  status.stamp.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status.stamp.modified = TimeOf(Ticks(info.ftLastWriteTime));
  // ChangeTime also moves on a rename or a change of attributes, which the last write time misses;
  // when it cannot be read, the write time is used for both.
  status.stamp.changed = basic ? TimeOf(static_cast<uint64_t>(times.ChangeTime.QuadPart)) : status.stamp.modified;
  status.links = info.nNumberOfLinks;
  return true;
}

bool LookAtEntry(const FolderHandle& folder, const std::string& name, EntryStatus& status, bool follow) {
  HANDLE handle = OpenForStatus(EntryPath(folder.fd(), name), follow);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = StatusOfHandle(handle, status);
  ::CloseHandle(handle);
  return known;
}

FileIdentity IdentityOfPath(const std::string& hostPath) {
  HANDLE handle = OpenForStatus(Wide(hostPath), true);
  if (handle == INVALID_HANDLE_VALUE) return {};
  EntryStatus status;
  const bool known = StatusOfHandle(handle, status);
  ::CloseHandle(handle);
  return known ? status.stamp.identity : FileIdentity{};
}

Handle OpenEntryForReading(const FolderHandle& folder, const std::string& name, int& error) {
  HANDLE handle = OpenPath(EntryPath(folder.fd(), name), GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) {
    error = ErrnoFor(::GetLastError());
    return kNoHandle;
  }
  EntryStatus status;
  // Backup semantics let a folder open so that it is refused by kind here; a link was followed, so
  // the kind is its target's. An unreadable status gives EISDIR too.
  if (!StatusOfHandle(handle, status) || status.kind != EntryKind::File) {
    ::CloseHandle(handle);
    error = EISDIR;
    return kNoHandle;
  }
  const Handle h = DescriptorFor(handle);
  if (h < 0) error = EMFILE;
  return h < 0 ? kNoHandle : h;
}

bool RemoveEntry(const FolderHandle& folder, const std::string& name, bool otherNames, HostStamp& after) {
  const std::wstring path = EntryPath(folder.fd(), name);
  // Kept across the removal, to read what it did to a file of other names.
  HANDLE file = otherNames ? OpenForStatus(path, false) : INVALID_HANDLE_VALUE;
  after = HostStamp{};
  if (!::DeleteFileW(path.c_str())) {
    // The error is taken before CloseHandle, which may overwrite it.
    const int error = ErrnoFor(::GetLastError());
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    errno = error;
    return false;
  }
  if (file != INVALID_HANDLE_VALUE) {
    EntryStatus status;
    if (StatusOfHandle(file, status)) after = status.stamp;
    ::CloseHandle(file);
  }
  return true;
}

bool MakeFolderIn(const FolderHandle& folder, const std::string& name) {
  if (::CreateDirectoryW(EntryPath(folder.fd(), name).c_str(), nullptr)) return true;
  errno = ErrnoFor(::GetLastError());
  return false;
}

FolderHandle OpenFolderIn(const FolderHandle& folder, const std::string& name, bool followLink) {
  // EnterFolderBeneath refuses links and leaves a failed entered closed with errno set; the other
  // way opens the plain path and lets Windows follow the link.
  if (!followLink) {
    FolderWalk walk;
    FolderHandle entered;
    EnterFolderBeneath(walk, folder, name, entered);
    return entered;
  }
  const std::wstring path = EntryPath(folder.fd(), name);
  return OpenFolderPath(Narrow(path));
}

Handle CreateNewFileIn(const FolderHandle& folder, const std::string& name) {
  // CREATE_NEW fails on any entry of the name, a link included.
  HANDLE handle = OpenPath(EntryPath(folder.fd(), name), GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoFor(::GetLastError());
    return kNoHandle;
  }
  const Handle h = DescriptorFor(handle);
  if (h < 0) errno = EMFILE;
  return h < 0 ? kNoHandle : h;
}

// A new file has the folder's inherited rights; a read-only attribute is
// given from the member afterwards.
void GiveDataRights(Handle, const EntryStatus*, uint32_t) {}

// A file open under the target's name keeps MoveFileExW from replacing it,
// whatever sharing the handle allows.
bool HostReplacesOpenFiles() { return false; }

bool ReplaceEntry(const FolderHandle& fromFolder, const std::string& from, const FolderHandle& toFolder,
                  const std::string& to) {
  // Without MOVEFILE_COPY_ALLOWED a file does not cross volumes: the call fails and errno is
  // EXDEV. Write-through holds the return until the move is on disk.
  if (::MoveFileExW(EntryPath(fromFolder.fd(), from).c_str(), EntryPath(toFolder.fd(), to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  errno = ErrnoFor(::GetLastError());
  return false;
}
