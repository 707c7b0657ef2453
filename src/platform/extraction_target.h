// Where extracted members are written. The stored path comes from outside,
// and other users may write in the folders it leads through, so the target
// is reached by handles: the extraction folder is entered once, every folder
// below it is entered (or made, mkdirat) through the handle of the one above
// and never through a symbolic link, and the member is written to a
// temporary file of the run's own in its folder, given its mode and times on
// its descriptor, and renamed to its name in that same folder only when
// complete. Nothing after the checks resolves a path string again, so
// nothing lands outside the extraction folder whatever is renamed or
// swapped meanwhile, and a failed or interrupted run leaves the file it was
// to replace as it was.
#pragma once
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_types.h"
#include "platform/file_identity.h"
#include "platform/folder_handle.h"
#include "platform/host.h"

enum class FolderCheck {
  Ready,       // entered: the member's entries are reached through it
  Missing,     // some folder on the way does not exist (nothing was made)
  Unsafe,      // a symbolic link on the way, or a component that is no plain name
  NotAFolder,  // an entry on the way that is no folder
  Refused,     // a folder on the way that the host will not let the run enter
  CannotMake,  // a folder on the way could not be made (madeFailure() says which and why)
};

// Told the DOS name of each folder made, parents first.
using FolderMade = std::function<void(const std::string& dosName)>;

// A folder that could not be made: its DOS name and errno.
struct MakeFailure {
  std::string dosName;
  int error = 0;
};

class ExtractionTarget {
 public:
  explicit ExtractionTarget(Host& host) : host_(host) {}
  // A file still pending goes: the file it was to replace stays as it was.
  ~ExtractionTarget() { AbandonTargetFile(); }
  ExtractionTarget(const ExtractionTarget&) = delete;
  ExtractionTarget& operator=(const ExtractionTarget&) = delete;

  // The folder members are written below, a DOS name as the user gave it:
  // "" is the current folder, "OUT\", "C:\TMP\" or "OUT:" (only a letter
  // before ":" is a drive; any other name ending in ":" is a folder's).
  // Links in it are followed, as in any path the user names; the missing
  // part is made when the first member needs it. Entered folders are
  // forgotten.
  void SetFolder(std::string_view dosFolder);
  // The same for a folder given by its host path, which must exist.
  void SetHostFolder(const std::string& hostPath);

  // Enters relDir below the extraction folder: stored path components ended
  // by "\" ("" is the extraction folder itself). With `made`, missing folders
  // are made; without, nothing is made and a missing one gives Missing.
  FolderCheck EnterMemberFolder(std::string_view relDir, const FolderMade& made);
  const MakeFailure& madeFailure() const { return makeFailure_; }

  // The entries below are those of the folder last entered (Ready).

  // True when name exists there as any entry, a dangling link included.
  bool EntryExists(std::string_view name);

  enum class FolderEntry { Made, Folder, Other, CannotMake };
  // Makes the folder name there unless an entry of that name exists (a
  // folder, or something else); CannotMake leaves madeFailure(), naming it
  // by `dosName`.
  FolderEntry MakeFolderEntry(std::string_view name, std::string_view dosName);

  // Creates the temporary file for name there, exclusively, and makes it the
  // one pending target. kNoHandle when the target is a folder or the file
  // cannot be created.
  Handle CreateTargetFile(std::string_view name);

  // Closes h and puts the pending temporary file in the target's place in one
  // step: a symbolic link there is replaced, not followed; without `replace`
  // the name must still be free (nameTaken() tells when it was not). False
  // when that fails, or when the name no longer held the run's own file; the
  // temporary file is then removed.
  bool CommitTargetFile(Handle& h, bool replace = true);
  bool nameTaken() const { return nameTaken_; }

  // Removes the pending temporary file, if any. The handle is closed by its
  // owner.
  void AbandonTargetFile();

 private:
  using SharedFolder = std::shared_ptr<const FolderHandle>;
  // A folder below the extraction folder, as entered by this run.
  struct EnteredFolder {
    std::string relDir;  // the stored path that leads to it, "SUB\X\"
    SharedFolder handle;
    std::string hostPath;  // for messages
  };
  // One member is written at a time.
  struct PendingTarget {
    SharedFolder folder;    // none when nothing is pending
    std::string temporary;  // host names in folder
    std::string target;
    std::string shown;  // the target's host path, for messages
    FileIdentity identity;
  };

  bool MakeIn(const FolderHandle& parent, const std::string& host, const std::string& dosName);
  FolderCheck CannotEnter(const std::string& hostPath, int error);
  FolderCheck Step(const FolderHandle& parent, const std::string& parentHost, const std::string& component,
                   const std::string& dosName, const FolderMade& made, SharedFolder& folder, std::string& hostPath);
  FolderCheck EnterBase(const FolderMade& made);
  EnteredFolder* Entered(const std::string& relDir);
  void Remember(const std::string& relDir, const SharedFolder& folder, const std::string& hostPath);
  std::string DosNameOf(const std::string& relDir) const;
  mode_t NewFileMode();

  Host& host_;
  std::string dosBase_;
  std::string hostBase_;  // a base given by host path, which is never made
  SharedFolder base_;     // none until entered (it may have to be made)
  std::string baseHostPath_;
  // Folders entered lately, the latest last: the members of one folder
  // usually follow each other, and their folder is then entered without a
  // system call.
  std::vector<EnteredFolder> entered_;
  SharedFolder current_;
  std::string currentHostPath_;
  PendingTarget pending_;
  MakeFailure makeFailure_;
  bool nameTaken_ = false;
  std::optional<mode_t> newFileMode_;  // 0666 less the umask, once asked
};
