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

#include <string>
#include <string_view>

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
