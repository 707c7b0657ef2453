// The host's reason for the last failed operation of a run. The DOS results
// say only that something failed (a handle of -1, a short count); the
// reason is kept here until the report of the failure asks for it.
#pragma once
#include <string>

class HostFailure {
 public:
  // A host operation on hostName ended with errno error; with error 0, it
  // succeeded, and nothing is pending any more.
  void Note(const char* operation, std::string hostName, int error);
  // An operation refused for a reason of the program's own ("not a regular
  // file or pipe") rather than the host's.
  void Refuse(const char* operation, std::string hostName, std::string reason);
  void Clear() { pending_ = false; }
  bool Pending() const { return pending_; }
  // "cannot <operation> <name>: <reason>", once: the failure is no longer
  // pending afterwards. Empty when nothing is pending.
  std::string Take();

 private:
  bool pending_ = false;
  const char* operation_ = "";
  std::string name_;  // the host path, or empty for a handle operation
  int error_ = 0;
  std::string reason_;  // the program's own reason, when error_ is 0
};
