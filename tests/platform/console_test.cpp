#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>

#include "platform/break_signal.h"
#include "platform/console.h"

// The console opens the controlling terminal once per process, so every
// test that touches the terminal runs in a child with a session of its own.

namespace {

// Runs body in a child that has either no terminal or (with a master fd
// wanted) a new pseudo-terminal as its controlling terminal.
pid_t StartChild(const std::function<int()>& body, int* master) {
  int m = -1;
  if (master != nullptr) {
    m = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0 || ::grantpt(m) != 0 || ::unlockpt(m) != 0) return -1;
    *master = m;
  }
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setsid();
  if (m >= 0) {
    int slave = ::open(::ptsname(m), O_RDWR);  // becomes the controlling terminal
    if (slave < 0) ::_exit(100);
    ::close(m);
  }
  ::_exit(body());
}

int ExitCode(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Everything the child wrote to the terminal until it ended.
std::string Drain(int master) {
  std::string out;
  char buffer[256];
  pollfd p{master, POLLIN, 0};
  while (::poll(&p, 1, 2000) > 0) {
    ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  return out;
}

std::atomic<int> broken{0};
void OnBreak(int) { broken = 1; }
bool Broken(void*) { return broken != 0; }
const BreakPoll kBreakPoll{Broken, nullptr};

TEST(Console, WithoutTerminalNobodyAnswers) {
  pid_t pid = StartChild(
      [] {
        Console console;
        console.WriteConsoleDevice("dropped");
        console.WriteProgressField("50%");
        return (!console.HaveTerminal() && console.ReadKey(kBreakPoll) == kNoTerminal) ? 0 : 1;
      },
      nullptr);
  EXPECT_EQ(ExitCode(pid), 0);
}

TEST(Console, StandardOutputGetsPlainLineEnds) {
  Console console;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(console.WriteStandardOutput("Usage:\r\n  vark\r\n\rx\r"));
  EXPECT_TRUE(console.WriteMessage("done\n"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Usage:\n  vark\n\rx\rdone\n");
}

// A message that cannot be written is said to the caller, which ends the
// program through its I/O-error exit.
TEST(Console, FailedMessageWriteIsReported) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  pid_t pid = StartChild(
      [] {
        int full = ::open("/dev/full", O_WRONLY);
        if (full < 0 || ::dup2(full, STDOUT_FILENO) < 0) return 2;
        Console console;
        return !console.WriteMessage("lost\n") && std::string(console.MessageStreamName()) == "standard output" ? 0
                                                                                                              : 1;
      },
      nullptr);
  EXPECT_EQ(ExitCode(pid), 0);
}

TEST(Console, KeysAndProgressGoToTheTerminal) {
  int master = -1;
  pid_t pid = StartChild(
      [] {
        Console console;
        int tty = ::open("/dev/tty", O_RDWR);
        termios before{};
        ::tcgetattr(tty, &before);
        console.WriteProgressField("10%");
        console.WriteProgressField("10%");  // already shown
        console.WriteProgressField("20%");
        console.RememberProgressPosition();
        console.WriteProgressField("20%");
        console.SetMessageTarget(MessageTarget::TerminalOrStandardOutput);
        console.WriteMessage("ready\n");
        int key = console.ReadKey(kBreakPoll);
        termios after{};
        ::tcgetattr(tty, &after);
        bool restored = (after.c_lflag & (ICANON | ECHO)) == (before.c_lflag & (ICANON | ECHO));
        return restored ? key : 1;
      },
      &master);
  ASSERT_GT(pid, 0);
  std::string shown;
  char c;
  while (shown.find("ready") == std::string::npos && ::read(master, &c, 1) == 1) shown += c;
  // Type the key only once the child waits for it, so it cannot be echoed.
  termios mode{};
  for (int tries = 0; tries < 400 && ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON); ++tries)
    ::usleep(5000);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u);
  ASSERT_EQ(::write(master, "k", 1), 1);
  EXPECT_EQ(ExitCode(pid), 'k');
  shown += Drain(master);
  ::close(master);
  // The terminal turns "\n" into "\r\n"; the key is not echoed.
  EXPECT_EQ(shown, "\r\x1b[70C10%\r\x1b[70C20%\r\x1b[70C20%ready\r\n");
}

TEST(Console, BreakEndsTheKeyWait) {
  int master = -1;
  pid_t pid = StartChild(
      [] {
        InstallBreakHandler(OnBreak);
        Console console;
        console.WriteConsoleDevice("R");
        return console.ReadKey(kBreakPoll) == kKeyInterrupted ? 42 : 1;
      },
      &master);
  ASSERT_GT(pid, 0);
  char c = 0;
  ASSERT_EQ(::read(master, &c, 1), 1);
  ::usleep(50000);  // let the child reach the wait; a break before it counts too
  ::kill(pid, SIGTERM);
  EXPECT_EQ(ExitCode(pid), 42);
  ::close(master);
}

}  // namespace
