/*
 * Converts between the terms of Win32 and those of the C runtime and DOS: handles and descriptors,
 * error codes and errno, UTF-16 and UTF-8, FILETIME and DOS dates. A path goes through Wide to
 * OpenPath and the handle on to DescriptorFor, after which the descriptor owns it; Win32HandleOf
 * gets the handle back without taking it over. EntryPath makes a full path from a held folder and
 * a name by asking the system for the folder's present path.
 */
#include "platform/windows/win32.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

HANDLE Win32HandleOf(int h) {
  if (h < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(::_get_osfhandle(h));
}

// Takes the handle over whether it succeeds or not: on failure it is closed here, so the caller
// must not close it again. A handle that never opened gives -1.
int DescriptorFor(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return -1;
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

int ErrnoFor(DWORD win32Error) {
  switch (win32Error) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    default: return EIO;
  }
}

std::wstring Wide(std::string_view text) {
  // The call refuses a length of 0, so empty text is answered first. With the size given, no
  // terminating null is counted: the two UTF-8 bytes of é give a length of 1.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

HANDLE OpenPath(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags) {
  // FILE_SHARE_DELETE lets a file be renamed or removed while this handle is open, as PlaceOwnFile
  // does with its descriptor.
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, flags, nullptr);
}

std::wstring PathOfHandle(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return {};
    // On success the length leaves out the null; on a buffer too small it is the size needed, so
    // this test tells the two apart.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length + 1);
  }
  // "\\?\C:\..." back to "C:\...": "." and ".." keep their meaning in it.
  if (path.size() >= 6 && path.compare(0, 4, L"\\\\?\\") == 0 && path[5] == L':') path.erase(0, 4);
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

std::wstring EntryPath(int folder, const std::string& name) {
  return PathOfHandle(Win32HandleOf(folder)) + L"\\" + Wide(name);
}

bool AttributesAt(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return true;
  errno = ErrnoFor(::GetLastError());
  return false;
}

uint64_t Ticks(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

DosDateTime DosDateTimeOf(const FILETIME& written) {
  FILETIME local{};
  WORD date = 0, time = 0;
  // The date word is 33: year 1980 + 0, month 1, day 1.
  if (!::FileTimeToLocalFileTime(&written, &local)) return MakeDosDateTime((0 << 9) | (1 << 5) | 1, 0);
  if (::FileTimeToDosDateTime(&local, &date, &time)) return MakeDosDateTime(date, time);
  // Outside 1980 to 2107: clamped, as the DOS fields hold no more.
  SYSTEMTIME parts{};
  ::FileTimeToSystemTime(&local, &parts);
  // The upper limit is 2107-12-31 23:59:58, as DOS counts seconds in twos and 29 means 58.
  return parts.wYear < 1980 ? MakeDosDateTime((0 << 9) | (1 << 5) | 1, 0)
                            : MakeDosDateTime((127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29);
}
