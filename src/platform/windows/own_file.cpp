// The run's own files on Windows: created with CREATE_NEW under a fresh
// name in a folder held by handle, placed with MoveFileExW (replacing with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) and removed only
// while their name still holds the file created.
#include "platform/own_file.h"

#include <io.h>

#include <cerrno>

#include "platform/dos_names.h"
#include "platform/file_services.h"
#include "platform/folder_entries.h"
#include "platform/windows/win32.h"

#include <bcrypt.h>  // after <windows.h>, whose types it takes

namespace {

// Limits the tries on names already taken; any other error ends CreateOwnFile at once.
constexpr int kCreateAttempts = 200;
constexpr char kNameLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Five characters that another run, started at the same moment, will not
// pick: from the system's random source, or else from the clock and pid.
std::string UniqueTail(int attempt) {
  unsigned char bytes[5] = {};
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    // attempt is mixed in because the tick count may not have moved since the last try, and the
    // same name would come out again.
    uint64_t mix = ::GetTickCount64() ^ (static_cast<uint64_t>(::GetCurrentProcessId()) << 12) ^
                   (static_cast<uint64_t>(attempt + 1) * 2654435761u);
    for (unsigned char& b : bytes) {
      mix = mix * 6364136223846793005ull + 1442695040888963407ull;
      // Higher bits are taken since the low bits of such a generator repeat after short periods.
      b = static_cast<unsigned char>(mix >> 33);
    }
  }
  std::string tail;
  // There are 36 letters: byte 200 gives 200 % 36 = 20, the letter K.
  for (unsigned char b : bytes) tail += kNameLetters[b % (sizeof kNameLetters - 1)];
  return tail;  // "XY" + "ABC": the rest of the name part, then the extension
}

bool NameHolds(const FolderHandle& folder, const std::string& name, const FileIdentity& identity) {
  EntryStatus status;
  // A name that cannot be looked at counts as not held.
  return LookAtEntry(folder, name, status) && status.stamp.identity == identity;
}

Handle DuplicateOf(Handle h) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (h < 0 || !::DuplicateHandle(::GetCurrentProcess(), Win32HandleOf(h), ::GetCurrentProcess(), &copy, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS)) {
    errno = EBADF;
    return kNoHandle;
  }
  const Handle d = DescriptorFor(copy);
  return d < 0 ? kNoHandle : d;
}

// Lets go of the record's handles and empties it; the file on disk stays, so a removal must come
// before.
void Forget(OwnFile& file) {
  CloseFile(file.descriptor);
  file.folder.Close();
  file.name.clear();
  file.identity = FileIdentity{};
}

}  // namespace

std::string NewOwnFileName(int attempt) {
  const std::string tail = UniqueTail(attempt);
  return std::string(kOwnFilePrefix) + tail.substr(0, 2) + "." + tail.substr(2);
}

// No umask on Windows: rights come from the folder.
mode_t LessUmask(mode_t mode) { return mode; }

// Returns one handle for the caller and keeps a duplicate in file, along with the folder, name and
// identity that the later checks use. The caller may close its own handle and still get another
// through OpenOwnFile.
Handle CreateOwnFile(Host& host, const FolderHandle& folder, const std::string& hostFolder, OwnFile& file,
                     std::string& ownName, const std::string& standsFor) {
  Forget(file);
  const std::string shownFolder = hostFolder == "." ? std::string() : hostFolder;
  FolderHandle held = folder.Duplicate();
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string name = NewOwnFileName(attempt);
    const std::string entry = DosLowerCase(name);
    const std::string own = InHostFolder(shownFolder, entry);
    Handle h = held.IsOpen() ? CreateNewFileIn(held, entry) : kNoHandle;
    const Handle descriptor = h != kNoHandle ? DuplicateOf(h) : kNoHandle;
    if (h != kNoHandle && descriptor == kNoHandle) {
      // The cleanup can change errno, which the test below reads, so it is kept across it.
      const int error = errno;
      CloseFile(h);
      ::DeleteFileW(EntryPath(held.fd(), entry).c_str());
      errno = error;
    }
    if (descriptor != kNoHandle) {
      host.failure.Clear();
      // held is given away here, so this pass has to return.
      file.folder = std::move(held);
      file.hostFolder = shownFolder;
      file.name = entry;
      file.identity = IdentityOf(h);
      file.descriptor = descriptor;
      ownName = name;
      return h;
    }
    if (!held.IsOpen()) errno = held.error();
    // EEXIST alone leads to another name. A folder that did not duplicate fails on the first pass
    // with its own error.
    if (errno != EEXIST || attempt + 1 == kCreateAttempts) {
      host.failure.Note("create", standsFor.empty() ? own : standsFor, errno);
      return kNoHandle;
    }
  }
  return kNoHandle;
}

Handle OpenOwnFile(Host& host, const OwnFile& file) {
  // Gives no handle and notes nothing when the name has come to hold another file.
  if (!file.Exists() || !NameHolds(file.folder, file.name, file.identity)) return kNoHandle;
  const Handle h = DuplicateOf(file.descriptor);
  host.failure.Note("open", file.HostPath(), h == kNoHandle ? errno : 0);
  // A duplicate shares one file position with the descriptor, so reading would start wherever the
  // last user stopped. Setting it back moves the position for the other duplicates as well.
  if (h != kNoHandle) SeekFile(h, 0);
  return h;
}

bool IsOwnFile(const OwnFile& file, const FileIdentity& identity) { return file.Exists() && file.identity == identity; }

bool SyncFile(Host& host, Handle h) {
  if (h >= 0 && ::FlushFileBuffers(Win32HandleOf(h))) return true;
  host.failure.Note("flush", {}, h >= 0 ? ErrnoFor(::GetLastError()) : EBADF);
  return false;
}

// Checks the identity before and after the move, since name check and rename are separate steps
// and the name could change hands between them. The move keeps the file's identity, so the target
// name must show the same one.
PlaceResult PlaceOwnFile(Host& host, OwnFile& file, const EntryPlace& target, Placement placement, FileRights) {
  const std::string shown = file.HostPath() + " to " + target.hostPath;
  if (!NameHolds(file.folder, file.name, file.identity)) {
    host.failure.Refuse("rename", shown, "another user put an entry of their own under the temporary name");
    return PlaceResult::Failed;
  }
  // Every handle of the run's shares deletion, so the file moves while its
  // descriptor stays open.
  const PlaceResult result =
      placement == Placement::NewName
          ? (RenameToFreeName(file.folder, file.name, target.folder, target.name)
                 ? PlaceResult::Done
                 : errno == EEXIST ? PlaceResult::NameTaken : PlaceResult::Failed)
          : (ReplaceEntry(file.folder, file.name, target.folder, target.name) ? PlaceResult::Done
                                                                              : PlaceResult::Failed);
  if (result == PlaceResult::Failed) host.failure.Note("rename", shown, errno);
  // NameTaken comes back with no failure noted and the record whole, so the caller can try another
  // name.
  if (result != PlaceResult::Done) return result;
  if (!NameHolds(target.folder, target.name, file.identity)) {
    host.failure.Refuse("rename", shown, "another user swapped the temporary name while it was renamed");
    Forget(file);
    return PlaceResult::Failed;
  }
  Forget(file);
  return PlaceResult::Done;
}

void RemoveOwnFile(Host& host, OwnFile& file) {
  if (file.Exists()) RemoveEntryIfSame(host.names, file.folder, file.name, file.identity);
  Forget(file);
}
