// The console on Windows: messages to standard output, the progress field
// and the ratio to the console's screen buffer (CONOUT$), keys from its
// input buffer (CONIN$) with line input and echo off while one is read.
// Without a console nothing is shown there and nobody can answer.
#include "platform/console.h"

#include <io.h>

#include <string>

#include "platform/windows/win32.h"

struct TerminalMode {
  DWORD input = 0;
};

namespace {

constexpr int kOutput = 1, kError = 2;
constexpr SHORT kProgressColumn = 70;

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

bool IsConsole(int fd) {
  DWORD mode = 0;
  return fd >= 0 && ::GetConsoleMode(Win32HandleOf(fd), &mode);
}

// A log keeps whole lines: a carriage return only serves a screen.
std::string WithoutReturns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// Column 70 of the cursor's line.
void MoveToProgressColumn(int fd) {
  HANDLE screen = Win32HandleOf(fd);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(screen, &info)) return;
  COORD at = info.dwCursorPosition;
  at.X = kProgressColumn < info.dwSize.X ? kProgressColumn : static_cast<SHORT>(info.dwSize.X - 1);
  ::SetConsoleCursorPosition(screen, at);
}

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
    if (terminal_ >= 0 && !IsConsole(terminal_)) {
      ::_close(terminal_);
      terminal_ = -1;
    }
    if (terminal_ < 0) terminal_ = -1;
  }
  return terminal_;
}

int Console::MessageFd() {
  if (target_ == MessageTarget::TerminalOrStandardOutput) {
    int screen = TerminalDevice();
    if (screen >= 0) return screen;
  }
  return kOutput;
}

bool Console::MessagesOnTerminal() {
  if (onTerminal_ < 0) onTerminal_ = IsConsole(MessageFd()) ? 1 : 0;
  return onTerminal_ == 1;
}

bool Console::WriteMessage(std::string_view text) {
  int fd = MessageFd();
  return MessagesOnTerminal() ? WriteAll(fd, text) : WriteAll(fd, WithoutReturns(text));
}

const char* Console::MessageStreamName() { return MessageFd() == kOutput ? "standard output" : "CONOUT$"; }

void Console::WriteMessageUnchecked(std::string_view text) {
  if (MessagesOnTerminal() || text.find('\r') == std::string_view::npos) {
    WriteAll(MessageFd(), text);
  } else {
    WriteAll(MessageFd(), WithoutReturns(text));
  }
}

bool Console::WriteStandardOutput(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return WriteAll(kOutput, out);
}

std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

void Console::WriteStandardError(std::string_view text) { WriteAll(kError, text); }

void Console::WriteErrorLine(std::string_view text) {
  std::string line = programName_;
  line.append(": ").append(Printable(text)).append("\n");
  WriteStandardError(line);
}

void Console::EchoFailureOffTerminal(std::string_view text) {
  if (!MessagesOnTerminal()) WriteErrorLine(text);
}

void Console::WriteConsoleDevice(std::string_view text) {
  int screen = TerminalDevice();
  if (screen >= 0) WriteAll(screen, text);  // the screen is a courtesy; errors change nothing
}

void Console::RememberProgressPosition() {
  fieldShown_ = false;
  shownField_.clear();
}

bool Console::MoveToProgressPosition() {
  if (MessagesOnTerminal()) {
    if (TerminalDevice() >= 0) MoveToProgressColumn(TerminalDevice());
    return true;
  }
  return WriteMessage(" ");
}

void Console::WriteProgressField(std::string_view field) {
  if (fieldShown_ && shownField_ == field) return;
  const int screen = TerminalDevice();
  if (screen >= 0) {
    MoveToProgressColumn(screen);
    WriteAll(screen, field);
  }
  shownField_.assign(field);
  fieldShown_ = true;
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

bool Console::HaveTerminal() { return TerminalDevice() >= 0; }

// The input mode is put back by ReadKey itself, on every way out of it.
void Console::RestoreTerminal() { modeChanged_ = false; }
