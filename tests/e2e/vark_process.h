// A run of the vark binary that the test can limit and signal while it
// works: pipes only (stdout and stderr together), no terminal, TZ fixed.
// The runner of vark_runner.h waits for its child; this one does not.
#pragma once
#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

class VarkProcess {
 public:
  // fileSizeLimit 0: no limit. With a limit SIGXFSZ is ignored, so a write
  // past it returns a short count (EFBIG) as on a full disk.
  explicit VarkProcess(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0);
  ~VarkProcess();
  VarkProcess(const VarkProcess&) = delete;
  VarkProcess& operator=(const VarkProcess&) = delete;

  bool Started() const { return pid_ > 0 && out_ >= 0; }
  pid_t pid() const { return pid_; }
  bool Running();
  const std::string& out() const { return text_; }

  // The exit code after reading the rest of the output, or -1 (ended by a
  // signal, or still running after the time limit).
  int Finish(int seconds = 60);

 private:
  bool ReadSome();

  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string text_;
};
