/*
 * Opens a gathered file for packing, unless it is the run's own archive or one of its temporary
 * files.
 */
#include "archive/pack_input.h"

#include "archive/archive_run.h"
#include "platform/file_services.h"
#include "select/gathered_files.h"

Handle OpenToPack(ArchiveRun& run, FileEntry& entry) {
  const Handle h = OpenGatheredFile(run.host, run.gathered, entry);
  if (h == kNoHandle) return kNoHandle;
  const FileIdentity identity = IdentityOf(h);
  // Compared by the identity of the opened file, not by its path, so a different spelling of the
  // name makes no difference.
  if (identity == run.archiveIdentity || IsOwnFile(run.tempArchive, identity) || IsOwnFile(run.tempCopy, identity)) {
    Handle opened = h;
    CloseFile(opened);
    run.host.failure.Refuse("open", HostPathOf(run.gathered, entry), "it is the archive being written");
    return kNoHandle;
  }
  // Set only on success; a refused entry keeps its earlier value.
  entry.packed = identity;
  return h;
}
