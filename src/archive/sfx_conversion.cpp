#include "archive/sfx_conversion.h"

#include <string>
#include <vector>

#include "archive/archive_walk.h"
#include "archive/sfx_stub.h"
#include "coding/zq_format.h"
#include "platform/entry_place.h"
#include "platform/file_services.h"
#include "platform/folder_entries.h"
#include "platform/own_file.h"

namespace {

// One read of the copy loop.
constexpr size_t kCopyChunk = 32767;

void WriteAllOrFail(ArchiveRun& run, const void* bytes, size_t count) {
  if (WriteFile(run.host, run.outputHandle, bytes, count) != static_cast<long>(count)) StopRun(ErrorCode::WriteError);
}

// False when the question was declined.
bool Convert(ArchiveRun& run) {
  OpenArchive(run);
  ChangeExtensionToExe(run.options.archiveName);
  const std::string& exeName = run.options.archiveName;
  // The .EXE's folder is held from here on; it is written there and named there.
  EntryPlace exe;
  if (!ResolveEntryPlace(run.host, exeName, exe)) {
    run.host.failure.Note("create", exe.hostPath, exe.error);
    StopRun(ErrorCode::CantCopyTemp);
  }
  EntryStatus existing;
  const bool replacing = LookAtEntry(exe.folder, exe.name, existing);
  // An archive already named .EXE would be replaced by its own copy.
  if (replacing && existing.stamp.identity == IdentityOf(run.archiveHandle)) StopRun(ErrorCode::CantCopyTemp);
  if (replacing && !run.options.overwriteAll) {
    switch (run.changes->AskReplaceProgram(exeName)) {
      case ReplaceAnswer::Yes: break;
      case ReplaceAnswer::No:
        CloseFile(run.archiveHandle);
        return false;
      case ReplaceAnswer::NoAnswer:
        // Nobody can answer: the program stays, and the log and the status say so.
        run.events.LeftOut(LeftOut::KeptProgram, 1);
        CloseFile(run.archiveHandle);
        return true;
    }
  }
  // The program is written as a file of the run's own beside its name and
  // appears under the name only by one rename, complete; until then a
  // failure, a break or a kill leaves the old .EXE as it was.
  std::string ownName;
  run.outputHandle = CreateOwnFile(run.host, exe.folder, exe.HostFolder(), run.tempProgram, ownName, exe.hostPath);
  if (run.outputHandle == kNoHandle) StopRun(ErrorCode::CantCopyTemp);
  WriteAllOrFail(run, sfxStub, sfxStubSize);
  std::vector<uint8_t> chunk(kCopyChunk);
  for (uint64_t at = 0;;) {
    if (run.events.BreakRequested()) StopRun(ErrorCode::Interrupted);
    const long got = ReadFileAt(run.host, run.archiveHandle, chunk.data(), kCopyChunk, at);
    if (got < 0) StopRun(ErrorCode::ReadingError);
    if (got == 0) break;
    WriteAllOrFail(run, chunk.data(), static_cast<size_t>(got));
    at += static_cast<uint64_t>(got);
  }
  if (!SyncFile(run.host, run.outputHandle)) StopRun(ErrorCode::WriteError);
  CloseFile(run.archiveHandle);
  CloseFile(run.outputHandle);
  const PlaceResult placed = PlaceOwnFile(run.host, run.tempProgram, exe,
                                          replacing ? Placement::Replace : Placement::NewName, FileRights::Program);
  if (placed == PlaceResult::NameTaken)
    run.events.HostReason("cannot create " + exeName + ": an entry of that name exists");
  if (placed != PlaceResult::Done) StopRun(ErrorCode::CantCopyTemp);
  run.changes->ProgramCreated(exeName);
  return true;
}

}  // namespace

void ChangeExtensionToExe(std::string& name) {
  const size_t last = name.find_last_of(".\\:");
  if (last != std::string::npos && name[last] == '.') name.resize(last);
  name += ".EXE";
}

RunOutcome ConvertToSfx(ArchiveRun& run) {
  bool declined = false;
  RunOutcome outcome = Guarded(run, [&] { declined = !Convert(run); });
  outcome.declined = declined;
  return outcome;
}
