// A text file's opening and reading on Windows: a disk file or a pipe
// only, never a device such as CON, which could be read for ever.
#include <cerrno>

#include "platform/file_services.h"
#include "platform/windows/win32.h"

bool TextFile::Open(Host& hostRecord, std::string_view name) {
  Close();
  host_ = &hostRecord;
  const std::string host = HostPath(hostRecord, name);
  HANDLE handle = OpenPath(Wide(host), GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) {
    hostRecord.failure.Note("open", host, ErrnoFor(::GetLastError()));
    return false;
  }
  const DWORD type = ::GetFileType(handle);
  // The type is known only once the handle is open, so a device is refused here, before a read
  // could block on it.
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) {
    ::CloseHandle(handle);
    hostRecord.failure.Refuse("open", host, "not a regular file or pipe");
    return false;
  }
  const Handle fd = DescriptorFor(handle);
  if (fd < 0) {
    hostRecord.failure.Note("open", host, EMFILE);
    return false;
  }
  hostRecord.failure.Clear();
  handle_ = fd;
  hostName_ = host;
  return true;
}

bool TextFile::Fill() {
  if (ended_ || handle_ == kNoHandle) return false;
  pos_ = count_ = 0;
  // The break is polled before each read, so it ends the text between buffers but does not cut
  // short a read already waiting.
  if (breakPoll_()) {
    interrupted_ = ended_ = true;
    return false;
  }
  DWORD got = 0;
  HANDLE handle = Win32HandleOf(handle_);
  if (::ReadFile(handle, buffer_, sizeof buffer_, &got, nullptr) && got > 0) {
    count_ = static_cast<long>(got);
    return true;
  }
  const DWORD error = got == 0 ? ::GetLastError() : ERROR_SUCCESS;
  // A pipe whose writer has closed reports ERROR_BROKEN_PIPE: that is the normal end of the text,
  // not a failure.
  if (error != ERROR_SUCCESS && error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE) {
    host_->failure.Note("read", hostName_, ErrnoFor(error));
    failed_ = true;
  }
  // After the end or an error ended_ makes later calls return at once.
  ended_ = true;
  return false;
}
