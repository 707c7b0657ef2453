#include "e2e/vark_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Reasons the child reports on the status pipe before exec.
enum ChildFailure : int {
  kExecFailed = 1,
  kTtyStillOpen = 2,  // a "no terminal" child could still open /dev/tty
  kNoTty = 3,         // a terminal child could not open /dev/tty
  kSetupFailed = 4,
};

struct Pipe {
  int read = -1;
  int write = -1;
  bool Open(int flags = 0) {
    int fds[2];
    if (::pipe2(fds, flags) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Prepared before fork: the child only calls async-signal-safe functions.
struct ChildImage {
  std::vector<std::string> argStrings;
  std::vector<std::string> envStrings;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

ChildImage MakeImage(const std::string& binary, const std::vector<std::string>& args) {
  ChildImage image;
  image.argStrings.push_back(binary);
  image.argStrings.insert(image.argStrings.end(), args.begin(), args.end());
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("TZ=", 0) == 0 || entry.rfind("TERM=", 0) == 0) continue;
    image.envStrings.push_back(entry);
  }
  image.envStrings.push_back("TZ=UTC");
  image.envStrings.push_back("TERM=dumb");
  for (auto& s : image.argStrings) image.argv.push_back(s.data());
  image.argv.push_back(nullptr);
  for (auto& s : image.envStrings) image.envp.push_back(s.data());
  image.envp.push_back(nullptr);
  return image;
}

[[noreturn]] void ChildFail(int statusFd, int reason) {
  int codes[2] = {reason, errno};
  ssize_t ignored = ::write(statusFd, codes, sizeof codes);
  (void)ignored;
  ::_exit(127);
}

// Runs in the child after its descriptors are in place.
[[noreturn]] void ExecChild(const ChildImage& image, int statusFd, bool expectTty) {
  ::signal(SIGPIPE, SIG_DFL);  // the parent ignores it; exec keeps ignored signals
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
  if (expectTty && tty < 0) ChildFail(statusFd, kNoTty);
  if (!expectTty && tty >= 0) ChildFail(statusFd, kTtyStillOpen);
  if (tty >= 0) ::close(tty);
  // The program starts as from a shell: what the test process holds open
  // (its runner's descriptors) does not pass to it, so limits on handles
  // mean the same under any runner.
  for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::execve(image.argv[0], image.argv.data(), image.envp.data());
  ChildFail(statusFd, kExecFailed);
}

// The terminal the child gets: no echo and no output processing, so the
// captured bytes are exactly the bytes the program wrote; canonical input
// stays on, so the program has to switch it off itself to read single keys.
termios TestTermios() {
  termios t{};
  t.c_iflag = ICRNL;
  t.c_oflag = 0;
  t.c_cflag = CS8 | CREAD | CLOCAL | B38400;
  t.c_lflag = ICANON | ISIG | IEXTEN;
  t.c_cc[VINTR] = 3;
  t.c_cc[VQUIT] = 28;
  t.c_cc[VERASE] = 127;
  t.c_cc[VKILL] = 21;
  t.c_cc[VEOF] = 4;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return t;
}

winsize TestWinsize() {
  winsize w{};
  w.ws_row = 25;
  w.ws_col = 80;
  return w;
}

// Reads what is there; false once the descriptor has ended (EOF, or EIO on a
// pseudo-terminal whose other side is closed).
bool Drain(int fd, std::string& into, std::string& combined) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      combined.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    return false;
  }
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

std::string FailureText(int reason, int error) {
  std::string what;
  switch (reason) {
    case kExecFailed: what = "exec of the binary failed"; break;
    case kTtyStillOpen: what = "child without terminal could still open /dev/tty"; break;
    case kNoTty: what = "child could not open its controlling terminal"; break;
    default: what = "child setup failed"; break;
  }
  return what + ": " + std::strerror(error);
}

struct Channels {
  int out = -1;       // stdout pipe
  int err = -1;       // stderr pipe
  int terminal = -1;  // pty master
  int input = -1;     // stdin pipe
  // The parent's own hold on the terminal's child side: while the child runs
  // the terminal never reads as ended (which would close it and hang up the
  // child); closed once the child is gone, so the rest drains and then ends.
  int terminalHold = -1;
};

void Supervise(pid_t pid, Channels ch, const RunSpec& request, RunResult& result) {
  std::string combined;  // stdout and terminal in arrival order, for the key script
  size_t searchFrom = 0;
  for (int fd : {ch.out, ch.err, ch.terminal})
    if (fd >= 0) SetNonBlocking(fd);
  if (ch.input >= 0) {
    size_t done = 0;
    while (done < request.input.size()) {
      ssize_t n = ::write(ch.input, request.input.data() + done, request.input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    CloseFd(ch.input);
  }

  const auto deadline = Clock::now() + std::chrono::seconds(request.timeoutSeconds);
  bool reaped = false;
  int status = 0;
  Clock::time_point drainUntil{};
  for (;;) {
    std::vector<pollfd> fds;
    for (int fd : {ch.out, ch.err, ch.terminal})
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    if (fds.empty() && reaped) break;
    if (!fds.empty()) ::poll(fds.data(), fds.size(), 20);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));  // output ended; the exit is near

    std::string ignored;
    if (ch.out >= 0 && !Drain(ch.out, result.out, combined)) CloseFd(ch.out);
    if (ch.err >= 0 && !Drain(ch.err, result.err, ignored)) CloseFd(ch.err);
    if (ch.terminal >= 0 && !Drain(ch.terminal, result.terminal, combined)) CloseFd(ch.terminal);

    while (result.keysSent < request.keys.size() && ch.terminal >= 0) {
      const KeyStep& step = request.keys[result.keysSent];
      size_t at = combined.find(step.waitFor, searchFrom);
      if (at == std::string::npos) break;
      searchFrom = at + step.waitFor.size();
      // Let the program reach its read before the key arrives.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      ssize_t n = ::write(ch.terminal, step.send.data(), step.send.size());
      (void)n;
      ++result.keysSent;
    }

    if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      if (ch.terminalHold >= 0) {
        termios now{};
        const termios start = TestTermios();
        result.terminalModeKept = ::tcgetattr(ch.terminalHold, &now) == 0 && now.c_lflag == start.c_lflag &&
                                  now.c_iflag == start.c_iflag && now.c_oflag == start.c_oflag;
      }
      CloseFd(ch.terminalHold);
      drainUntil = Clock::now() + std::chrono::seconds(2);
    }
    // A descriptor still held elsewhere after the child is gone must not hang us.
    if (reaped && Clock::now() > drainUntil) break;
    if (!reaped && Clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      reaped = true;
      result.timedOut = true;
      for (int fd : {ch.out, ch.err, ch.terminal})
        if (fd >= 0) Drain(fd, fd == ch.err ? result.err : (fd == ch.out ? result.out : result.terminal), ignored);
      break;
    }
  }
  CloseFd(ch.out);
  CloseFd(ch.err);
  CloseFd(ch.terminal);
  CloseFd(ch.terminalHold);
  if (result.timedOut) return;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

// Reads the child's pre-exec report: nothing (EOF) means exec succeeded.
void ReadChildStatus(int statusFd, RunResult& result) {
  int codes[2] = {0, 0};
  ssize_t n;
  do n = ::read(statusFd, codes, sizeof codes);
  while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof codes)) result.failure = FailureText(codes[0], codes[1]);
  ::close(statusFd);
}

}  // namespace

std::string VarkBinary() { return VARK_BINARY; }

void UseThreads(int n) { ::setenv("VARK_THREADS", std::to_string(n).c_str(), 1); }

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<std::string> ListedMembers(const std::string& archive) {
  RunResult r = RunVark({"l", "/q", archive});
  std::vector<std::string> names;
  const std::string ruler = "============";
  size_t at = r.out.find(ruler);
  if (!r.Exited() || r.exitCode != 0 || at == std::string::npos) return names;
  at = r.out.find('\n', at) + 1;
  while (at < r.out.size() && r.out.compare(at, ruler.size(), ruler) != 0) {
    const size_t end = r.out.find('\n', at);
    names.push_back(r.out.substr(at, r.out.find(' ', at) - at));
    at = end + 1;
  }
  return names;
}

std::string SfxBinary() {
#ifdef VARKSFX_BINARY
  return VARKSFX_BINARY;
#else
  return "";
#endif
}

std::vector<std::string> Args(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}

RunResult RunProgram(const RunSpec& request) {
  ::signal(SIGPIPE, SIG_IGN);  // a child that exits early must not kill the test
  RunResult result;
  ChildImage image = MakeImage(request.binary.empty() ? VarkBinary() : request.binary, request.args);
  Pipe status;
  if (!status.Open(O_CLOEXEC)) {
    result.failure = "pipe failed";
    return result;
  }
  Channels ch;
  pid_t pid = -1;

  if (request.console == Console::Terminal) {
    termios t = TestTermios();
    winsize w = TestWinsize();
    int master = -1;
    pid = ::forkpty(&master, nullptr, &t, &w);
    if (pid == 0) {
      ::close(status.read);
      ExecChild(image, status.write, true);
    }
    ch.terminal = master;
    if (pid > 0) ch.terminalHold = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  } else {
    Pipe out, err, in;
    int master = -1, slave = -1;
    bool ok = out.Open(O_CLOEXEC) && err.Open(O_CLOEXEC);
    if (request.console == Console::None) ok = ok && in.Open(O_CLOEXEC);
    if (request.console == Console::TerminalAside) {
      termios t = TestTermios();
      winsize w = TestWinsize();
      ok = ok && ::openpty(&master, &slave, nullptr, &t, &w) == 0;
      if (ok) {
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
      }
    }
    if (!ok) {
      result.failure = "pipe or pty setup failed";
      return result;
    }
    pid = ::fork();
    if (pid == 0) {
      ::close(status.read);
      if (::setsid() < 0) ChildFail(status.write, kSetupFailed);
      int stdinFd = in.read;
      if (request.console == Console::TerminalAside) {
        if (::ioctl(slave, TIOCSCTTY, 0) != 0) ChildFail(status.write, kSetupFailed);
        stdinFd = ::open("/dev/null", O_RDONLY);
      }
      if (::dup2(stdinFd, 0) < 0 || ::dup2(out.write, 1) < 0 || ::dup2(err.write, 2) < 0)
        ChildFail(status.write, kSetupFailed);
      ExecChild(image, status.write, request.console == Console::TerminalAside);
    }
    CloseFd(out.write);
    CloseFd(err.write);
    CloseFd(in.read);
    ch.terminalHold = slave;
    ch.out = out.read;
    ch.err = err.read;
    ch.input = in.write;
    ch.terminal = master;
  }

  ::close(status.write);
  if (pid < 0) {
    result.failure = std::string("fork failed: ") + std::strerror(errno);
    for (int fd : {ch.out, ch.err, ch.terminal, ch.input, ch.terminalHold})
      if (fd >= 0) ::close(fd);
    ::close(status.read);
    return result;
  }
  ReadChildStatus(status.read, result);
  Supervise(pid, ch, request, result);
  return result;
}

RunResult RunVark(const std::vector<std::string>& args, Console console, const std::vector<KeyStep>& keys) {
  RunSpec request;
  request.args = args;
  request.console = console;
  request.keys = keys;
  return RunProgram(request);
}

namespace {
std::string Visible(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') out += "\\n\n";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
}  // namespace

std::string RunResult::Describe() const {
  std::ostringstream s;
  if (!failure.empty()) s << "harness failure: " << failure << "\n";
  if (timedOut) s << "TIMED OUT (killed)\n";
  if (signal != 0) s << "killed by signal " << signal << " (" << strsignal(signal) << ")\n";
  if (exitCode >= 0) s << "exit code " << exitCode << "\n";
  s << "keys sent: " << keysSent << "\n";
  if (!out.empty()) s << "--- stdout ---\n" << Visible(out) << "\n";
  if (!err.empty()) s << "--- stderr ---\n" << Visible(err) << "\n";
  if (!terminal.empty()) s << "--- terminal ---\n" << Visible(terminal) << "\n";
  return s.str();
}

std::vector<std::string> TemporaryArchives(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    std::string name = entry.path().filename().string();
    std::string upper = name;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper.rfind("~VARK~", 0) == 0) found.push_back(name);
  }
  return found;
}
