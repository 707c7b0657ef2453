#include <string>

#include "archive/add_file.h"
#include "archive/archive_reader.h"
#include "archive/file_header.h"
#include "archive/format.h"
#include "archive/temp_archive.h"
#include "coding/codec_memory.h"
#include "coding/coding_streams.h"
#include "coding/crc32.h"
#include "driver/driver_state.h"
#include "driver/fatal_error.h"
#include "driver/flows.h"
#include "driver/options.h"
#include "platform/console.h"
#include "platform/file_services.h"
#include "select/file_list.h"
#include "select/gather.h"
#include "select/mask_use.h"

namespace {

// Writes the final count over the first 4 bytes and closes the output.
void FinishArchive() {
  Header.originalSize = FilePosition(Driver.outputHandle);
  const uint8_t head[kArchiveHeaderSize] = {kMagic0, kMagic1, static_cast<uint8_t>(Archive.memberCount & 0xFF),
                                            static_cast<uint8_t>(Archive.memberCount >> 8)};
  SeekFile(Driver.outputHandle, 0);
  if (WriteFile(Driver.outputHandle, head, sizeof head) != static_cast<long>(sizeof head))
    FatalError(ErrorCode::WriteError);
  CloseFile(Driver.outputHandle);
}

}  // namespace

void DeleteMembers() {
  ResetStreams(false, false, Options.quiet);
  OpenArchive();
  const uint16_t before = Archive.memberCount;
  RewriteArchive();
  WarnUnusedMasks("selects no member");
  if (Archive.memberCount == before) {
    WriteMessage("Nothing to do!\n");
  } else if (Archive.memberCount > 0) {
    FinishArchive();
    CopyTempToArchive();
  } else {
    if (!Options.quiet) WriteMessage("Deleting empty archive\n");
    DeleteFile(Options.archiveName);
  }
}

void AddMembers() {
  Options.extractPath = Options.archiveName;
  GatherFiles();
  MarkHeap();
  if (Files.entries.empty()) FatalError(ErrorCode::NothingToAdd);
  BuildCrcTable();
  ResetStreams(false, false, Options.quiet);
  const bool keepsUnchanged = Options.freshen || Options.update;
  if (keepsUnchanged) OpenArchive();
  if (FileExists(Options.archiveName)) {
    Archive.existed = true;
    if (!keepsUnchanged) OpenArchive();
    RewriteArchive();
  } else {
    if (!Options.quiet) {
      WriteMessage("Creating archive " + Options.archiveName + "\n");
      ++Driver.screenLines;
    }
    Archive.existed = false;
  }
  if (!Archive.existed) {
    Driver.outputHandle = CreateFile(Options.archiveName);
    // Nothing is packed for an archive that cannot be written.
    if (Driver.outputHandle == kNoHandle) FatalError(ErrorCode::WriteError);
    Driver.deleteOnError = true;
    SeekFile(Driver.outputHandle, kArchiveHeaderSize);
  }
  if (!Options.freshen)
    for (FileEntry& entry : Files.entries)
      if (entry.state == kStateToAdd) AddFile(entry);
  FinishArchive();
  if (Archive.existed) CopyTempToArchive();
  Driver.deleteOnError = false;
  if (Options.move) {
    for (const FileEntry& entry : Files.entries) {
      if (entry.state != kStateStored) continue;
      WriteMessage("Deleting " + entry.name + "\n");
      CountLine();
      DeleteFile(entry.name);
    }
  }
}
