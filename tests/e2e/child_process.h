// A run of a real program that the test does not wait for: it can be given a
// file-size limit, a user, and be signalled or killed mid-run. Pipes only, no
// terminal, TZ fixed; standard output and error are read together.
#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

struct ChildOptions {
  std::string binary;        // empty: the vark binary
  rlim_t fileSizeLimit = 0;  // 0: none. SIGXFSZ keeps its default: the program must ignore it
  uid_t user = 0;            // 0: as the test runs; else the child drops to this user
  rlim_t processLimit = 0;   // 0: none; else the processes (and threads) the child's user may have
};

class Child {
 public:
  explicit Child(const std::vector<std::string>& args, const ChildOptions& options = {});
  Child(const std::vector<std::string>& args, rlim_t fileSizeLimit) : Child(args, ChildOptions{{}, fileSizeLimit}) {}
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0 && out_ >= 0; }
  pid_t pid() const { return pid_; }
  const std::string& out() const { return text_; }

  // Reads output until `text` has appeared; false if the output ended first.
  bool WaitFor(const std::string& text, int seconds = 30);
  // Reads the rest and reaps the child: its exit code, or -1 (killed, or
  // still running after the time limit).
  int Finish(int seconds = 60);
  // SIGKILL, then reaps it.
  void Kill();

 private:
  bool ReadSome();

  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  std::string text_;
};

// Root reads and writes anywhere: a run that must feel a file's or folder's
// mode drops to an ordinary user (nobody); 0 when the tests do not run as
// root and the run stays this user. Sets `unreachable` to a folder above
// the current one that the user cannot enter, for the test to skip.
uid_t UserWhoFeelsModes(std::filesystem::path& unreachable);
