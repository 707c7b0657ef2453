// Reads and writes that keep the run's record of the host's last failure,
// the same on every host.
#include <cerrno>

#include "platform/file_services.h"
#include "platform/handle_name.h"

namespace {

// The failure of an operation on a handle, named by the file it reaches.
void NoteHandleFailure(Host& host, const char* operation, Handle h) {
  const int error = errno;
  host.failure.Note(operation, NameOfHandle(h), error);
}

}  // namespace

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
