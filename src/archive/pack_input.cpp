#include "archive/pack_input.h"

#include <unistd.h>

#include "archive/driver_state.h"
#include "platform/file_services.h"
#include "select/gathered_files.h"

Handle OpenToPack(FileEntry& entry) {
  const Handle h = OpenGatheredFile(entry);
  if (h == kNoHandle) return kNoHandle;
  const FileIdentity identity = IdentityOf(h);
  if (identity == Driver.archiveIdentity || IsOwnFile(Driver.tempArchive, identity) ||
      IsOwnFile(Driver.tempCopy, identity)) {
    ::close(h);
    NoteHostRefusal("open", HostPathOf(entry), "it is the archive being written");
    return kNoHandle;
  }
  entry.packed = identity;
  return h;
}
