// Handle operations on Win32 file handles behind C runtime descriptors.
// Every read and write gives its offset (OVERLAPPED): a synchronous Win32
// handle has one file pointer for all threads, which a worker's read at an
// offset would move under the main thread. So the position of a handle is
// the platform's own, kept per descriptor, and only the main thread moves it.
#include <io.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/windows/win32.h"

namespace {

std::mutex positionsLock;
std::vector<uint64_t> positions;  // by descriptor

void SetPosition(Handle h, uint64_t position) {
  const std::lock_guard lock(positionsLock);
  if (positions.size() <= static_cast<size_t>(h)) positions.resize(static_cast<size_t>(h) + 64, 0);
  positions[static_cast<size_t>(h)] = position;
}

uint64_t Position(Handle h) {
  const std::lock_guard lock(positionsLock);
  return static_cast<size_t>(h) < positions.size() ? positions[static_cast<size_t>(h)] : 0;
}

bool Seekable(HANDLE handle) { return ::GetFileType(handle) == FILE_TYPE_DISK; }

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// One Win32 call moves at most a DWORD's worth.
DWORD Piece(size_t count) { return static_cast<DWORD>(count < 0x40000000u ? count : 0x40000000u); }

long ReadAt(Handle h, void* buffer, size_t count, uint64_t offset, bool positioned) {
  HANDLE handle = Win32HandleOf(h);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  const bool disk = positioned && Seekable(handle);
  size_t done = 0;
  while (done < count) {
    DWORD got = 0;
    OVERLAPPED at = At(offset + done);
    if (!::ReadFile(handle, static_cast<char*>(buffer) + done, Piece(count - done), &got, disk ? &at : nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) break;  // the end of a file or pipe
      errno = ErrnoFor(error);
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<long>(done);
}

long WriteAt(Handle h, const void* data, size_t count, uint64_t offset, bool positioned) {
  HANDLE handle = Win32HandleOf(h);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  const bool disk = positioned && Seekable(handle);
  size_t done = 0;
  while (done < count) {
    DWORD put = 0;
    OVERLAPPED at = At(offset + done);
    if (!::WriteFile(handle, static_cast<const char*>(data) + done, Piece(count - done), &put, disk ? &at : nullptr)) {
      errno = ErrnoFor(::GetLastError());
      return done > 0 ? static_cast<long>(done) : -1;
    }
    done += put;
  }
  return static_cast<long>(done);
}

void NoteHandleFailure(Host& host, const char* operation, Handle h) {
  const int error = errno;
  wchar_t path[MAX_PATH + 1];
  const DWORD length = ::GetFinalPathNameByHandleW(Win32HandleOf(h), path, MAX_PATH, FILE_NAME_NORMALIZED);
  host.failure.Note(operation, length > 0 && length <= MAX_PATH ? Narrow({path, length}) : std::string(), error);
}

}  // namespace

long ReadFile(Handle h, void* buffer, size_t count) {
  if (h < 0) return -1;  // the failure is the open's or create's
  const uint64_t position = Position(h);
  const long got = ReadAt(h, buffer, count, position, true);
  if (got > 0) SetPosition(h, position + static_cast<uint64_t>(got));
  return got;
}

long WriteFile(Handle h, const void* buffer, size_t count) {
  if (h < 0) return -1;  // the failure is the open's or create's
  if (count == 0) {
    TruncateFile(h);
    return 0;
  }
  const uint64_t position = Position(h);
  const long put = WriteAt(h, buffer, count, position, true);
  if (put > 0) SetPosition(h, position + static_cast<uint64_t>(put));
  return put;
}

long ReadFile(Host& host, Handle h, void* buffer, size_t count) {
  if (h < 0) return -1;  // the failure is the open's or create's
  host.failure.Clear();
  const long got = ReadFile(h, buffer, count);
  if (got < 0) NoteHandleFailure(host, "read", h);
  return got;
}

long WriteFile(Host& host, Handle h, const void* buffer, size_t count) {
  if (h < 0) return -1;  // the failure is the open's or create's
  host.failure.Clear();
  const long put = WriteFile(h, buffer, count);
  if (put < 0 || static_cast<size_t>(put) < count) NoteHandleFailure(host, "write", h);
  return put;
}

void TruncateFile(Handle h) {
  HANDLE handle = Win32HandleOf(h);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(Position(h));
  // Not reported, as on DOS.
  ::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end);
}

void SeekFile(Handle h, uint64_t position) {
  // Beyond what the host can hold there is nothing to read: the end.
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX);
  if (h >= 0) SetPosition(h, position < limit ? position : limit);
}

uint64_t FilePosition(Handle h) { return h < 0 ? 0 : Position(h); }

uint64_t FileLength(Handle h) {
  const uint64_t length = LengthOfOpenFile(h);
  if (h >= 0) SetPosition(h, length);
  return length;
}

long ReadFileAt(Handle h, void* buffer, size_t count, uint64_t offset) {
  if (h < 0) return -1;
  return ReadAt(h, buffer, count, offset, true);
}

long ReadFileAt(Host& host, Handle h, void* buffer, size_t count, uint64_t offset) {
  if (h < 0) return -1;
  host.failure.Clear();
  const long got = ReadFileAt(h, buffer, count, offset);
  if (got < 0) NoteHandleFailure(host, "read", h);
  return got;
}

long WriteFileAt(Handle h, const void* data, size_t count, uint64_t offset) {
  if (h < 0) return -1;
  return WriteAt(h, data, count, offset, true);
}

uint64_t LengthOfOpenFile(Handle h) {
  LARGE_INTEGER size{};
  if (h < 0 || !::GetFileSizeEx(Win32HandleOf(h), &size)) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

void CloseFile(Handle& h) {
  if (h >= 0) {
    SetPosition(h, 0);  // the descriptor's next owner starts at 0
    ::_close(h);
  }
  h = kNoHandle;
}
