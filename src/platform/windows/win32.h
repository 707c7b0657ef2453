// The Win32 API for the Windows implementation of the platform, without
// the macros that would rename the platform's own functions: <windows.h>
// spells CreateFile, DeleteFile and their like as macros for their A and W
// forms, and the platform calls the W forms by name.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CreateFile
#undef DeleteFile
#undef SetFileAttributes
#undef GetFileAttributes
#undef MoveFile

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_types.h"

// The Win32 handle behind a platform handle (a C runtime descriptor), or
// INVALID_HANDLE_VALUE.
HANDLE Win32HandleOf(int h);
// A C runtime descriptor that owns the Win32 handle from now on, or -1
// (the handle is then closed).
int DescriptorFor(HANDLE handle);
// errno's value for a Win32 error, so that the run's failure record gives
// the reason as on POSIX.
int ErrnoFor(DWORD win32Error);
// UTF-16 for the wide API, and back.
std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

// Opens a file or folder by path with every sharing mode, so that another
// handle of the run's (the lock, a reader) never keeps it from being
// renamed or replaced. `flags` are the CreateFileW flags and attributes;
// FILE_FLAG_OPEN_REPARSE_POINT keeps a link from being followed.
HANDLE OpenPath(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags);
// The path a folder handle was opened by, "\\?\" form, without a closing
// "\"; empty when it cannot be told.
std::wstring PathOfHandle(HANDLE handle);
// An entry's full path in a folder held by handle.
std::wstring EntryPath(int folder, const std::string& name);
// What the entry at a path is, a link not followed; false (errno set) when
// there is none.
bool AttributesAt(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA& data);
// A file time as a count of 100 ns since 1601, and back.
uint64_t Ticks(const FILETIME& time);
// The modification time of a host file in DOS form, local time.
DosDateTime DosDateTimeOf(const FILETIME& written);

struct EntryStatus;
// Opens an entry for its attributes only: a link itself with `follow`
// false, else what it leads to; INVALID_HANDLE_VALUE with errno set.
HANDLE OpenForStatus(const std::wstring& path, bool follow);
// What an open file or folder is: kind, identity, size, times and links.
bool StatusOfHandle(HANDLE handle, EntryStatus& status);
