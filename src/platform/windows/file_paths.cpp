// File services by DOS name. Windows takes DOS names natively: drive
// letters, "\" and names without case; a component the program creates
// gets the lower-case form of its DOS name, as on the other hosts.
#include <cerrno>
#include <string>

#include "platform/dos_names.h"
#include "platform/dos_time.h"
#include "platform/file_services.h"
#include "platform/windows/win32.h"

// The host record goes unused, since there is no stored spelling of a name to look up.
std::string HostPath(Host&, std::string_view name) { return DosLowerCase(name); }

namespace {

// Opens a file by host path for the program's reads; a folder is refused,
// as DOS cannot open one as a file.
Handle OpenExisting(HostFailure& failure, const std::wstring& path, const std::string& shown, DWORD flags,
                    bool& notRegular) {
  // Tells three failures apart: the path does not open, it opens as something other than a plain
  // disk file, or no descriptor is left. notRegular is set for the second alone.
  failure.Clear();
  notRegular = false;
  HANDLE handle = OpenPath(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | flags);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Without FILE_FLAG_BACKUP_SEMANTICS Windows refuses a folder with ERROR_ACCESS_DENIED, the
    // same code as for missing rights, so the attributes are asked to tell EISDIR from EACCES. The
    // error was saved first because these calls can overwrite it.
    failure.Note("open", shown, error == ERROR_ACCESS_DENIED && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
                                        (::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY)
                                    ? EISDIR
                                    : ErrnoFor(error));
    return kNoHandle;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // With FILE_FLAG_OPEN_REPARSE_POINT the handle is the link's own and its reparse bit is refused
  // here; without the flag a link is followed and the attributes are the target's.
  const bool file = ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileInformationByHandle(handle, &info) &&
                    (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  if (!file) {
    ::CloseHandle(handle);
    notRegular = true;
    failure.Refuse("open", shown, "not a regular file");
    return kNoHandle;
  }
  const Handle h = DescriptorFor(handle);
  if (h < 0) failure.Note("open", shown, EMFILE);
  return h < 0 ? kNoHandle : h;
}

}  // namespace

Handle OpenForReading(Host& host, std::string_view name) {
  const std::string path = HostPath(host, name);
  bool notRegular = false;
  // Backup semantics let a folder open, so it is refused by the attribute test rather than by the
  // system; the notRegular answer is dropped.
  return OpenExisting(host.failure, Wide(path), path, FILE_FLAG_BACKUP_SEMANTICS, notRegular);
}

Handle OpenRegularFile(Host& host, std::string_view name, bool& notRegular) {
  const std::string path = HostPath(host, name);
  return OpenExisting(host.failure, Wide(path), path, 0, notRegular);
}

Handle OpenRegularFileIn(Host& host, const FolderHandle& folder, const std::string& name, const std::string& shown,
                         bool& notRegular) {
  return OpenExisting(host.failure, EntryPath(folder.fd(), name), shown, FILE_FLAG_OPEN_REPARSE_POINT, notRegular);
}

Handle CreateFile(Host& host, std::string_view name) {
  host.failure.Clear();
  const std::string path = HostPath(host, name);
  HANDLE handle = OpenPath(Wide(path), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) {
    host.failure.Note("create", path, ErrnoFor(::GetLastError()));
    return kNoHandle;
  }
  const Handle h = DescriptorFor(handle);
  if (h < 0) host.failure.Note("create", path, EMFILE);
  return h < 0 ? kNoHandle : h;
}

bool DeleteFile(Host& host, std::string_view name) {
  const std::string path = HostPath(host, name);
  if (::DeleteFileW(Wide(path).c_str())) return true;
  const DWORD error = ::GetLastError();
  // A file or folder path already missing counts as deleted and leaves no failure noted.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
  host.failure.Note("delete", path, ErrnoFor(error));
  return false;
}

bool RenameFile(Host& host, std::string_view from, std::string_view to) {
  // Flags of 0 make the move fail when the new name is taken or a file would have to go to another
  // volume; the caller gets false and no failure note.
  return ::MoveFileExW(Wide(HostPath(host, from)).c_str(), Wide(HostPath(host, to)).c_str(), 0) != 0;
}

bool GetAttributes(Host& host, std::string_view name, uint8_t& attributes) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!AttributesAt(Wide(HostPath(host, name)), data)) return false;
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  attributes = DosAttributesFor(folder, (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0);
  return true;
}

namespace {

// Only the read-only bit is the program's to change; folders keep theirs.
DWORD WithReadOnly(DWORD current, uint8_t attributes) {
  // FILE_ATTRIBUTE_NORMAL is valid only alone, so it is taken out before bits are joined and put
  // back when none is left. Archive plus read-only, 0x21, becomes 0x20 when the bit is cleared;
  // read-only alone, 0x01, becomes 0x80, since a 0 in FILE_BASIC_INFO would mean no change.
  const DWORD kept = current & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
  const DWORD bits = (attributes & kAttrReadOnly) ? kept | FILE_ATTRIBUTE_READONLY : kept;
  return bits == 0 ? FILE_ATTRIBUTE_NORMAL : bits;
}

}  // namespace

void SetAttributes(Host& host, std::string_view name, uint8_t attributes) {
  const std::wstring path = Wide(HostPath(host, name));
  const DWORD current = ::GetFileAttributesW(path.c_str());
  if (current == INVALID_FILE_ATTRIBUTES || (current & FILE_ATTRIBUTE_DIRECTORY)) return;
  // Ignored when refused, as on DOS.
  ::SetFileAttributesW(path.c_str(), WithReadOnly(current, attributes));
}

// Reads the whole record and writes it back with new attributes, so the times go back as read.
// Setting needs write access on the handle, which CreateFile asks for and OpenExisting does not.
void SetFileAttributes(Handle h, uint8_t attributes) {
  HANDLE handle = Win32HandleOf(h);
  FILE_BASIC_INFO info{};
  if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof info) ||
      (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return;
  info.FileAttributes = WithReadOnly(info.FileAttributes, attributes);
  ::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info);
}

void SetFileDateTime(Handle h, uint16_t date, uint16_t time) {
  FILETIME local{}, utc{};
  // A date that is not valid, such as one with month 0, fails to convert and leaves the file's
  // times as they are.
  if (h < 0 || !::DosDateTimeToFileTime(date, time, &local) || !::LocalFileTimeToFileTime(&local, &utc)) return;
  // Ignored when refused, as on DOS.
  ::SetFileTime(Win32HandleOf(h), nullptr, &utc, &utc);
}

bool FileExists(Host& host, std::string_view name) {
  uint8_t attributes = 0;
  return GetAttributes(host, name, attributes);
}

char CurrentDrive() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, folder);
  // A network folder begins with two backslashes and has no letter, so C is given for it; d:\work
  // gives D.
  const wchar_t c = length >= 2 && folder[1] == L':' ? folder[0] : L'C';
  return static_cast<char>(c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c);
}

char DriveOf(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') {
    char c = name[0];
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return CurrentDrive();
}

namespace {

// The volume of the folder that holds path, or failing that of its nearest
// existing ancestor.
bool VolumeOfFolder(const std::string& path, std::wstring& volume) {
  std::wstring full(MAX_PATH, L'\0');
  const DWORD length = ::GetFullPathNameW(Wide(path.empty() ? "." : path).c_str(), MAX_PATH, full.data(), nullptr);
  // On a buffer too small the call returns the size it needs, so a length of MAX_PATH or more
  // means full holds no path.
  if (length == 0 || length >= MAX_PATH) return false;
  full.resize(length);
  wchar_t root[MAX_PATH + 1];
  if (!::GetVolumePathNameW(full.c_str(), root, MAX_PATH)) return false;
  volume = root;
  return true;
}

}  // namespace

bool SameDrive(Host& host, std::string_view a, std::string_view b) {
  std::wstring one, two;
  if (!VolumeOfFolder(HostPath(host, a), one) || !VolumeOfFolder(HostPath(host, b), two)) return false;
  return ::CompareStringOrdinal(one.c_str(), -1, two.c_str(), -1, TRUE) == CSTR_EQUAL;
}
