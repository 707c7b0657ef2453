// Folders held by Win32 handles. Win32 has no open relative to a folder
// handle, so an entry below a held folder is opened by the folder's own
// path as the system reports it for the handle, never through a link: each
// folder is opened with FILE_FLAG_OPEN_REPARSE_POINT and refused when it
// is a reparse point (a symbolic link or a junction), or when the path the
// system reports for the opened folder is not the one asked for (a
// redirection of any other kind). A folder is held without FILE_SHARE_DELETE:
// while the run holds it, nobody renames or removes it, so the path that
// reaches its entries stays its own.
#include "platform/folder_handle.h"

#include <io.h>

#include <cerrno>

#include "platform/folder_entries.h"
#include "platform/windows/win32.h"

namespace {

constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

HANDLE OpenFolder(const std::wstring& path, DWORD flags) {
  return ::CreateFileW(path.c_str(), kFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// A folder that did not open keeps errno, as FolderHandle expects.
FolderHandle Failed(int error) {
  errno = error;
  return FolderHandle(-1);
}

}  // namespace

FileIdentity IdentityOf(int fd) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (fd < 0 || !::GetFileInformationByHandle(Win32HandleOf(fd), &info)) return {};
  return {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

FolderHandle FolderHandle::Duplicate() const {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (fd_ < 0 || !::DuplicateHandle(::GetCurrentProcess(), Win32HandleOf(fd_), ::GetCurrentProcess(), &copy, 0,
                                    FALSE, DUPLICATE_SAME_ACCESS))
    return Failed(EBADF);
  const int fd = DescriptorFor(copy);
  return fd < 0 ? Failed(EMFILE) : FolderHandle(fd);
}

void FolderHandle::Close() {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = -1;
}

FolderHandle OpenFolderPath(const std::string& hostPath) {
  HANDLE handle = OpenFolder(Wide(hostPath.empty() ? "." : hostPath), 0);
  if (handle == INVALID_HANDLE_VALUE) return Failed(ErrnoFor(::GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(handle);
    return Failed(ENOTDIR);
  }
  const int fd = DescriptorFor(handle);
  return fd < 0 ? Failed(EMFILE) : FolderHandle(fd);
}

namespace {

EnterResult EnterOne(const FolderHandle& parent, const std::string& name, FolderHandle& folder) {
  const std::wstring path = EntryPath(parent.fd(), name);
  HANDLE handle = OpenFolder(path, FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = ErrnoFor(::GetLastError());
    folder = Failed(error);
    return error == ENOENT ? EnterResult::Missing : EnterResult::Refused;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(handle, &info);
  const bool redirected = known && !SamePath(PathOfHandle(handle), path);
  if (!known || redirected || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(handle);
    const bool link = known && (redirected || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT));
    folder = Failed(link ? ELOOP : ENOTDIR);
    return link ? EnterResult::Link : EnterResult::NotAFolder;
  }
  const int fd = DescriptorFor(handle);
  folder = fd < 0 ? Failed(EMFILE) : FolderHandle(fd);
  return fd < 0 ? EnterResult::Refused : EnterResult::Entered;
}

}  // namespace

EnterResult EnterFolderBeneath(FolderWalk&, const FolderHandle& parent, const std::string& relative,
                               FolderHandle& folder) {
  if (!parent.IsOpen()) {
    folder = Failed(EBADF);
    return EnterResult::Refused;
  }
  FolderHandle current;
  const FolderHandle* at = &parent;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string name = relative.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    if (name == "." || name == ".." || name.find_first_of("\\:") != std::string::npos) {
      folder = Failed(EXDEV);
      return EnterResult::Link;
    }
    FolderHandle next;
    const EnterResult result = EnterOne(*at, name, next);
    if (result != EnterResult::Entered) {
      folder = std::move(next);
      return result;
    }
    current = std::move(next);
    at = &current;
  }
  if (!current.IsOpen()) {
    folder = Failed(ENOENT);
    return EnterResult::Missing;
  }
  folder = std::move(current);
  return EnterResult::Entered;
}

bool RenameToFreeName(const FolderHandle& fromFolder, const std::string& from, const FolderHandle& toFolder,
                      const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the rename fails on a name taken.
  if (::MoveFileExW(EntryPath(fromFolder.fd(), from).c_str(), EntryPath(toFolder.fd(), to).c_str(),
                    MOVEFILE_WRITE_THROUGH))
    return true;
  errno = ErrnoFor(::GetLastError());
  return false;
}

// MOVEFILE_WRITE_THROUGH has flushed the rename itself.
void SyncFolder(const FolderHandle&) {}
