/*
 * Runs a program as a child process and gathers its standard output and standard error through one
 * pipe. The constructor forks and starts it; WaitFor and Finish both drain the pipe through
 * ReadSome into the same text, and Finish then reaps the process for its exit code. Once reaped_
 * is set, Kill and the destructor send no signal to that pid.
 */
#include "e2e/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "e2e/vark_runner.h"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

Child::Child(const std::vector<std::string>& args, const ChildOptions& options) {
  std::vector<std::string> strings = {options.binary.empty() ? VarkBinary() : options.binary};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("TZ=", 0) != 0) env.push_back(*e);
  env.push_back("TZ=UTC");
  std::vector<char*> argv, envp;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  int fds[2];
  // The copies that dup2 makes on 1 and 2 lose the close-on-exec flag, so they alone carry the
  // pipe into the new program.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setsid();
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    // A blocked signal would stay blocked across execve.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.fileSizeLimit != 0) {
      rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.processLimit != 0) {
      rlimit limit{options.processLimit, options.processLimit};
      ::setrlimit(RLIMIT_NPROC, &limit);
    }
    // Groups go first: after setuid the process has lost the right to change them.
    if (options.user != 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(options.user) != 0 || ::setuid(options.user) != 0))
      ::_exit(126);
    for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // as from a shell
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  out_ = fds[0];
  ::fcntl(out_, F_SETFL, O_NONBLOCK);
}

Child::~Child() {
  if (pid_ > 0 && !reaped_) Kill();
  if (out_ >= 0) ::close(out_);
}

void Child::Kill() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  reaped_ = true;
}

bool Child::WaitFor(const std::string& text, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (text_.find(text) == std::string::npos) {
    if (Clock::now() > deadline || !ReadSome()) return false;
  }
  return true;
}

int Child::Finish(int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline && ReadSome()) {
  }
  int status = 0;
  // Past the deadline, WNOHANG yields 0 for a process still running: the result is -1 and reaped_
  // stays unset, so the destructor kills it. Death by a signal also gives -1.
  if (::waitpid(pid_, &status, Clock::now() < deadline ? 0 : WNOHANG) != pid_) return -1;
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// False means end of output or a read error. A pipe quiet for 50 ms gives EAGAIN and true, so
// callers can check their deadline.
bool Child::ReadSome() {
  pollfd p{out_, POLLIN, 0};
  ::poll(&p, 1, 50);
  char buffer[4096];
  ssize_t n = ::read(out_, buffer, sizeof buffer);
  if (n > 0) text_.append(buffer, static_cast<size_t>(n));
  return n != 0 && (n > 0 || errno == EAGAIN || errno == EINTR);
}

namespace {

// The first folder above this one that other users may not enter, or empty.
std::filesystem::path ClosedToOthers() {
  namespace fs = std::filesystem;
  for (fs::path up = fs::current_path().parent_path(); up != up.root_path(); up = up.parent_path())
    if ((fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none) return up;
  return {};
}

}  // namespace

uid_t UserWhoFeelsModes(std::filesystem::path& unreachable) {
  constexpr uid_t kNobody = 65534;
  // Root passes permission checks regardless of mode bits, so it needs another user; 0 makes Child
  // keep the current one.
  const uid_t user = ::geteuid() == 0 ? kNobody : 0;
  if (user != 0) unreachable = ClosedToOthers();
  return user;
}
