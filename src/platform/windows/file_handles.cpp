// Handle operations on Win32 file handles behind C runtime descriptors.
// The main thread reads and writes at the handle's own file pointer. A
// synchronous Win32 handle has one pointer for every thread, and a read at
// an offset moves it, so the reads and writes at an offset of the workers
// go through a second open of the same file (ReOpenFile), whose pointer is
// its own.
#include <io.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/file_services.h"
#include "platform/handle_name.h"
#include "platform/windows/win32.h"

namespace {

// One Win32 call moves at most a DWORD's worth.
DWORD Piece(size_t count) { return static_cast<DWORD>(count < 0x40000000u ? count : 0x40000000u); }

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// Reads until count is done or the file or pipe ends; at an offset when
// `offset` is given.
long ReadAll(HANDLE handle, void* buffer, size_t count, const uint64_t* offset) {
  size_t done = 0;
  while (done < count) {
    DWORD got = 0;
    OVERLAPPED at = At(offset != nullptr ? *offset + done : 0);
    if (!::ReadFile(handle, static_cast<char*>(buffer) + done, Piece(count - done), &got,
                    offset != nullptr ? &at : nullptr)) {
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

long WriteAll(HANDLE handle, const void* data, size_t count, const uint64_t* offset) {
  size_t done = 0;
  while (done < count) {
    DWORD put = 0;
    OVERLAPPED at = At(offset != nullptr ? *offset + done : 0);
    if (!::WriteFile(handle, static_cast<const char*>(data) + done, Piece(count - done), &put,
                     offset != nullptr ? &at : nullptr)) {
      errno = ErrnoFor(::GetLastError());
      return done > 0 ? static_cast<long>(done) : -1;
    }
    done += put;
  }
  return static_cast<long>(done);
}

// A second open of the file behind h, for a read or write at an offset.
class OwnPointer {
 public:
  OwnPointer(Handle h, DWORD access)
      : handle_(h < 0 ? INVALID_HANDLE_VALUE
                      : ::ReOpenFile(Win32HandleOf(h), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0)) {
    if (handle_ == INVALID_HANDLE_VALUE) errno = h < 0 ? EBADF : ErrnoFor(::GetLastError());
  }
  OwnPointer(const OwnPointer&) = delete;
  OwnPointer& operator=(const OwnPointer&) = delete;
  ~OwnPointer() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_;
};

void NoteHandleFailure(Host& host, const char* operation, Handle h) {
  const int error = errno;
  host.failure.Note(operation, NameOfHandle(h), error);
}

bool MovePointer(Handle h, int64_t distance, DWORD from, uint64_t* now) {
  LARGE_INTEGER move{}, moved{};
  move.QuadPart = distance;
  if (h < 0 || !::SetFilePointerEx(Win32HandleOf(h), move, &moved, from)) return false;
  if (now != nullptr) *now = static_cast<uint64_t>(moved.QuadPart);
  return true;
}

}  // namespace

std::string NameOfHandle(Handle h) { return Narrow(PathOfHandle(Win32HandleOf(h))); }

long ReadFile(Handle h, void* buffer, size_t count) {
  if (h < 0) return -1;  // the failure is the open's or create's
  return ReadAll(Win32HandleOf(h), buffer, count, nullptr);
}

long WriteFile(Handle h, const void* buffer, size_t count) {
  if (h < 0) return -1;  // the failure is the open's or create's
  if (count == 0) {
    TruncateFile(h);
    return 0;
  }
  return WriteAll(Win32HandleOf(h), buffer, count, nullptr);
}

void TruncateFile(Handle h) {
  // Not reported, as on DOS.
  if (h >= 0) ::SetEndOfFile(Win32HandleOf(h));
}

void SeekFile(Handle h, uint64_t position) {
  // Beyond what the host can hold there is nothing to read: the end.
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX);
  MovePointer(h, static_cast<int64_t>(position < limit ? position : limit), FILE_BEGIN, nullptr);
}

uint64_t FilePosition(Handle h) {
  uint64_t now = 0;
  return MovePointer(h, 0, FILE_CURRENT, &now) ? now : 0;
}

uint64_t FileLength(Handle h) {
  uint64_t end = 0;
  return MovePointer(h, 0, FILE_END, &end) ? end : 0;
}

long ReadFileAt(Handle h, void* buffer, size_t count, uint64_t offset) {
  const OwnPointer file(h, GENERIC_READ);
  if (file.handle() == INVALID_HANDLE_VALUE) return -1;
  return ReadAll(file.handle(), buffer, count, &offset);
}

// The main thread owns the handle's pointer: it reads at the offset on the
// handle itself and puts the pointer back, without a second open.
long ReadFileAt(Host& host, Handle h, void* buffer, size_t count, uint64_t offset) {
  if (h < 0) return -1;
  host.failure.Clear();
  const uint64_t position = FilePosition(h);
  const long got = ReadAll(Win32HandleOf(h), buffer, count, &offset);
  SeekFile(h, position);
  if (got < 0) NoteHandleFailure(host, "read", h);
  return got;
}

long WriteFileAt(Handle h, const void* data, size_t count, uint64_t offset) {
  const OwnPointer file(h, GENERIC_WRITE);
  if (file.handle() == INVALID_HANDLE_VALUE) return -1;
  const long put = WriteAll(file.handle(), data, count, &offset);
  return put < 0 || static_cast<size_t>(put) < count ? -1 : put;
}

uint64_t LengthOfOpenFile(Handle h) {
  LARGE_INTEGER size{};
  if (h < 0 || !::GetFileSizeEx(Win32HandleOf(h), &size)) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

void CloseFile(Handle& h) {
  if (h >= 0) ::_close(h);
  h = kNoHandle;
}
