// A host file that takes its name only when complete. It is written under a
// temporary name of its own ("~vark~" and six more characters, created
// exclusively) in the target's folder, which is opened once and then reached
// through its handle only, and Place renames it over the target in one
// step: a symbolic link at the target is replaced, never followed. Until
// then, and when anything fails, the target stays as it was; the destructor
// removes a temporary file that was not placed.
//
// Permissions: a new file gets 0666 less the umask (the system applies it
// as the file is created); a replaced regular file's permission bits
// (& 0777) go to the new one, so setuid, setgid and sticky never survive.
#pragma once
#include <ctime>
#include <string>

class HostNewFile {
 public:
  HostNewFile() = default;
  HostNewFile(const HostNewFile&) = delete;
  HostNewFile& operator=(const HostNewFile&) = delete;
  ~HostNewFile();

  // For the file at a host path; its folder must exist.
  bool Create(const std::string& path, std::string& reason);
  // For the entry `name` of the open folder folderFd (which stays the caller's).
  bool CreateIn(int folderFd, const std::string& name, const std::string& label, std::string& reason);

  int fd() const { return fd_; }
  // Whether a regular file had the name when the file was created.
  bool replaces() const { return replaces_; }

  // What the placed file shows: no write permission for anyone (the DOS
  // read-only attribute), and a modification time.
  void MakeReadOnly() { readOnly_ = true; }
  void SetModificationTime(std::time_t t) { modified_ = t; }

  // Flushes the file to the disk, gives it its permissions and time and
  // renames it to the target; false with reason when any step fails (the
  // temporary file is then removed). Without `replace` the target must
  // still be free as the rename happens; nameTaken() tells when it was not.
  bool Place(std::string& reason, bool replace = true);
  bool nameTaken() const { return nameTaken_; }
  // Removes the temporary file now.
  void Abandon();

 private:
  bool Begin(const std::string& label, std::string& reason);
  bool RenameToFreeName();
  int folder_ = -1;  // our own handle of the target's folder
  int fd_ = -1;
  std::string name_;  // the target's entry in the folder
  std::string temp_;  // the temporary file's entry, empty once placed or removed
  std::string label_;
  bool replaces_ = false;
  unsigned replacedMode_ = 0;
  bool readOnly_ = false;
  bool nameTaken_ = false;
  std::time_t modified_ = static_cast<std::time_t>(-1);
};
