/*
 * Finds the path of the running executable, gives it in upper case as a DOS name and opens the
 * file for reading.
 */
#include "platform/own_program.h"

#include "platform/dos_names.h"
#include "platform/windows/win32.h"

// The system names the running program's image.
Handle OpenOwnProgram(Host& hostRecord, std::string& dosName) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = 0;
  for (;;) {
    length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path cut short returns the full buffer size, so the buffer doubles, 260 to 520 and on,
    // until the length is below it.
    if (length < path.size()) break;
    path.resize(path.size() * 2);
  }
  path.resize(length);
  const std::string host = length > 0 ? Narrow(path) : std::string("VARKSFX.EXE");
  dosName = DosUpperCase(host);
  HANDLE handle = OpenPath(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  const int fd = DescriptorFor(handle);
  hostRecord.failure.Note("open", host, fd < 0 ? ErrnoFor(::GetLastError()) : 0);
  return fd < 0 ? kNoHandle : fd;
}
