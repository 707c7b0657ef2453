#include "archive/sfx_conversion.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/driver_state.h"
#include "coding/zq_format.h"
#include "archive/sfx_stub.h"
#include "platform/console.h"
#include "platform/break_signal.h"
#include "platform/console_messages.h"
#include "platform/entry_place.h"
#include "platform/fatal_error.h"
#include "platform/file_services.h"
#include "platform/own_file.h"
#include "select/left_out.h"
#include "select/options.h"

namespace {

// One read of the copy loop.
constexpr size_t kCopyChunk = 32767;

void WriteAllOrFail(const void* bytes, size_t count) {
  if (WriteFile(Driver.outputHandle, bytes, count) != static_cast<long>(count)) FatalError(ErrorCode::WriteError);
}

}  // namespace

void ChangeExtensionToExe(std::string& name) {
  const size_t last = name.find_last_of(".\\:");
  if (last != std::string::npos && name[last] == '.') name.resize(last);
  name += ".EXE";
}

void ConvertToSfx() {
  OpenArchive();
  if (FilePosition(Driver.archiveHandle) != kArchiveHeaderSize) FatalError(ErrorCode::NotValidArchive);
  ChangeExtensionToExe(Options.archiveName);
  const std::string& exeName = Options.archiveName;
  // The .EXE's folder is held from here on; it is written there and named there.
  EntryPlace exe;
  if (!ResolveEntryPlace(exeName, exe)) {
    NoteHostOperation("create", exe.hostPath, exe.error);
    FatalError(ErrorCode::CantCopyTemp);
  }
  struct stat existing {};
  const bool replacing = StatEntry(exe.folder, exe.name, existing);
  // An archive already named .EXE would be replaced by its own copy.
  if (replacing && FileIdentity::Of(existing) == IdentityOf(Driver.archiveHandle)) FatalError(ErrorCode::CantCopyTemp);
  if (replacing && !Options.overwriteAll) {
    WriteMessage("\rOverwrite file " + Printable(exeName) + "(Y/N)?");
    const char key = AnswerKey();
    if (key == 0) {
      // Nobody can answer: the program stays, and the log and the status say so.
      WriteMessage("n\n");
      WriteWarning("kept " + exeName + ": no terminal to answer");
      NoteLeftOut(LeftOut::KeptProgram);
      CloseFile(Driver.archiveHandle);
      return;
    }
    if (key != 'Y') EndProgram(0);
    WriteMessage("\n");
    ++Driver.screenLines;
  }
  // The program is written as a file of the run's own beside its name and
  // appears under the name only by one rename, complete; until then a fatal
  // error, a break or a kill leaves the old .EXE as it was.
  std::string ownName;
  Driver.outputHandle = CreateOwnFile(exe.folder, exe.HostFolder(), Driver.tempProgram, ownName, exe.hostPath);
  if (Driver.outputHandle == kNoHandle) FatalError(ErrorCode::CantCopyTemp);
  WriteAllOrFail(sfxStub, sfxStubSize);
  SeekFile(Driver.archiveHandle, 0);
  std::vector<uint8_t> chunk(kCopyChunk);
  for (;;) {
    if (breakRequested) FatalError(ErrorCode::Interrupted);
    const long got = ReadFile(Driver.archiveHandle, chunk.data(), kCopyChunk);
    if (got < 0) FatalError(ErrorCode::ReadingError);
    if (got == 0) break;
    WriteAllOrFail(chunk.data(), static_cast<size_t>(got));
  }
  if (!SyncFile(Driver.outputHandle)) FatalError(ErrorCode::WriteError);
  CloseFile(Driver.archiveHandle);
  CloseFile(Driver.outputHandle);
  const PlaceResult placed = PlaceOwnFile(Driver.tempProgram, exe, replacing ? Placement::Replace : Placement::NewName,
                                          FileRights::Program);
  if (placed == PlaceResult::NameTaken)
    WriteHostReason("cannot create " + exeName + ": an entry of that name exists");
  if (placed != PlaceResult::Done) FatalError(ErrorCode::CantCopyTemp);
  if (!Options.quiet) {
    WriteMessage("Created " + Printable(exeName) + "\n");
    CountLine();
  }
}
