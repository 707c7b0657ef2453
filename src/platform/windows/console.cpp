// The console on Windows: messages to standard output, the progress field
// and the ratio to the console's screen buffer (CONOUT$), keys from its
// input buffer (CONIN$) with line input and echo off while one is read.
// Without a console nothing is shown there and nobody can answer.
#include "platform/console.h"

#include <io.h>

#include <string>

#include "platform/console_host.h"
#include "platform/windows/win32.h"

struct TerminalMode {
  DWORD input = 0;
};

namespace {

constexpr SHORT kProgressColumn = 70;

}  // namespace

namespace console_host {

const char* const kTerminalName = "CONOUT$";

// In order, at the handle's own position: standard output may be a file
// another program appends to.
bool WriteAll(int fd, std::string_view text) {
  HANDLE handle = Win32HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return false;
  size_t done = 0;
  while (done < text.size()) {
    DWORD put = 0;
    const DWORD piece = static_cast<DWORD>(text.size() - done < 0x10000 ? text.size() - done : 0x10000);
    if (!::WriteFile(handle, text.data() + done, piece, &put, nullptr) || put == 0) return false;
    done += put;
  }
  return true;
}

bool IsTerminal(int fd) {
  DWORD mode = 0;
  return fd >= 0 && ::GetConsoleMode(Win32HandleOf(fd), &mode);
}

void WriteAtProgressColumn(int fd, std::string_view field) {
  HANDLE screen = Win32HandleOf(fd);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(screen, &info)) {
    COORD at = info.dwCursorPosition;
    at.X = kProgressColumn < info.dwSize.X ? kProgressColumn : static_cast<SHORT>(info.dwSize.X - 1);
    ::SetConsoleCursorPosition(screen, at);
  }
  WriteAll(fd, field);
}

}  // namespace console_host

namespace {

HANDLE OpenConsoleInput() {
  return ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

}  // namespace

Console::Console(MessageTarget target, std::string programName)
    : target_(target), programName_(std::move(programName)) {}

Console::~Console() {
  RestoreTerminal();
  if (terminal_ >= 0) ::_close(terminal_);
}

// The console's screen buffer, opened once, on first use.
int Console::TerminalDevice() {
  if (terminal_ == -2) {
    HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    terminal_ = DescriptorFor(screen);
    if (terminal_ >= 0 && !console_host::IsTerminal(terminal_)) {
      ::_close(terminal_);
      terminal_ = -1;
    }
    if (terminal_ < 0) terminal_ = -1;
  }
  return terminal_;
}

// A key is one character typed on the console, read without echo and
// without waiting for Enter; the input mode is changed only for the read.
int Console::ReadKey(BreakPoll breakPoll) {
  if (TerminalDevice() < 0) return kNoTerminal;
  HANDLE input = OpenConsoleInput();
  if (input == INVALID_HANDLE_VALUE) return kNoTerminal;
  if (savedMode_ == nullptr) savedMode_ = std::make_unique<TerminalMode>();
  if (!::GetConsoleMode(input, &savedMode_->input)) {
    ::CloseHandle(input);
    return kNoTerminal;
  }
  modeChanged_ = true;
  ::SetConsoleMode(input, savedMode_->input & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  int key = kNoTerminal;
  for (;;) {
    if (breakPoll()) {
      key = kKeyInterrupted;
      break;
    }
    // Waited for in steps, so that a break ends the wait.
    const DWORD ready = ::WaitForSingleObject(input, 50);
    if (ready == WAIT_TIMEOUT) continue;
    if (ready != WAIT_OBJECT_0) break;
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!::ReadConsoleInputA(input, &record, 1, &got) || got == 0) break;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown && record.Event.KeyEvent.uChar.AsciiChar != 0) {
      key = static_cast<unsigned char>(record.Event.KeyEvent.uChar.AsciiChar);
      break;
    }
  }
  ::SetConsoleMode(input, savedMode_->input);
  modeChanged_ = false;
  ::CloseHandle(input);
  return key;
}

// The input mode is put back by ReadKey itself, on every way out of it.
void Console::RestoreTerminal() { modeChanged_ = false; }
