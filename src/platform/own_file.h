// Files this run creates for itself: the temporary archive, its copy on the
// archive's file system, the self-extracting program and the files of
// members packed ahead. Each is created exclusively under a fresh name in a
// folder held by handle, so no other run and no user file is ever
// truncated, reused or removed. From then on it is reached only through its
// record: the folder's handle, its name there, its device and inode, and a
// descriptor of its own on which its mode is set. It is placed or removed
// only while its name still holds the file created, so an entry another
// user put under that name is never chmod-ed, placed or removed instead.
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/dos_types.h"
#include "platform/entry_place.h"
#include "platform/folder_handle.h"
#include "platform/host.h"

inline constexpr std::string_view kOwnFilePrefix = "~VARK~";

struct OwnFile {
  FolderHandle folder;
  std::string hostFolder;  // the folder's host path, for messages ("" the current one)
  std::string name;        // the host name in the folder
  FileIdentity identity;
  Handle descriptor = kNoHandle;  // open while the file is this run's
  bool Exists() const { return descriptor != kNoHandle; }
  std::string HostPath() const { return InHostFolder(hostFolder, name); }
};

// A fresh name for a file of the run's own: kOwnFilePrefix and five more
// characters that another run, started at the same moment, will not pick,
// an 8.3 DOS name ("~VARK~XY.ABC"). `attempt` counts the names tried.
std::string NewOwnFileName(int attempt);

// Creates a new, empty file readable and writable only by the owner in
// `folder` (whose host path is `hostFolder`), named kOwnFilePrefix and five
// more characters, an 8.3 name; `ownName` gets that name as a DOS name.
// kNoHandle when the file cannot be created; the host failure is then kept
// for the report under the host name `standsFor` (the file this one is to
// become), or under its own name when that is empty.
Handle CreateOwnFile(Host& host, const FolderHandle& folder, const std::string& hostFolder, OwnFile& file, std::string& ownName,
                     const std::string& standsFor = {});

// A new descriptor of the file for reading from its start (to copy it
// elsewhere); kNoHandle when the run no longer owns it.
Handle OpenOwnFile(Host& host, const OwnFile& file);

// True when the open file h is `file`.
bool IsOwnFile(const OwnFile& file, const FileIdentity& identity);

// Flushes what was written through h to the disk; false when the system
// reports a failure.
bool SyncFile(Host& host, Handle h);

// How a finished own file takes a name.
enum class Placement {
  Replace,   // the name holds the old version, which the rename replaces
  NewName,   // the name must still be free: a file that appeared meanwhile stays
};
enum class PlaceResult { Done, NameTaken, Failed };
// The permissions the placed file gets.
enum class FileRights {
  Data,     // the permission bits of the file it replaces, or those of a new file
  Program,  // 0777 less the umask, as a new program, whatever it replaces
};

// Gives the closed file its permissions on its descriptor, checks that its
// name still holds it, renames it to `target` in one step and flushes the
// target's folder, so that after a crash the name holds the old or the new
// file, complete. The name is checked again afterwards: a rename that took
// another user's entry instead is Failed. On success the record is cleared.
PlaceResult PlaceOwnFile(Host& host, OwnFile& file, const EntryPlace& target, Placement placement,
                         FileRights rights = FileRights::Data);

// mode less the process's umask: the mode a newly created file gets. The
// umask is read, never set, so any thread may ask.
mode_t LessUmask(mode_t mode);

// Removes the file if its name still holds it; clears the record.
void RemoveOwnFile(Host& host, OwnFile& file);

// An own file that is to become the file at a host path the caller names
// (links in its folder followed, as in any path given; a folder there is
// refused), for the library's calls, each with a host record of its own:
// written beside the target and put in its place by Place, flushed, with
// the permissions PlaceOwnFile gives (0666 less the umask, or a replaced
// regular file's bits), a link at the name replaced, never followed. Until
// then, and whatever fails, the name keeps what it held; a file not placed
// is removed.
class NewFileAt {
 public:
  NewFileAt() = default;
  NewFileAt(const NewFileAt&) = delete;
  NewFileAt& operator=(const NewFileAt&) = delete;
  ~NewFileAt();

  // False with the host's reason when the file cannot be created.
  bool Create(const std::string& hostPath, std::string& reason);
  Handle fd() const { return h_; }
  bool Place(std::string& reason);

 private:
  Host host_;
  EntryPlace target_;
  OwnFile file_;
  Handle h_ = kNoHandle;
};
