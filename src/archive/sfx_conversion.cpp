#include "archive/sfx_conversion.h"

#include <string>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "archive/sfx_stub.h"
#include "coding/coding_streams.h"
#include "driver/console_messages.h"
#include "driver/driver_state.h"
#include "driver/fatal_error.h"
#include "driver/options.h"
#include "platform/console.h"
#include "platform/file_services.h"

namespace {

// One read of the copy loop; the work area is the program's copy buffer.
constexpr size_t kCopyChunk = 32767;
static_assert(kCopyChunk <= kWorkAreaSize);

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
  const std::string archiveFile = Options.archiveName;
  ChangeExtensionToExe(Options.archiveName);
  const std::string& exeName = Options.archiveName;
  // An archive already named .EXE would be truncated by its own copy, and
  // the copy would then read back what it writes without end.
  if (HostPath(exeName) == HostPath(archiveFile)) FatalError(ErrorCode::CantCopyTemp);
  if (FileExists(exeName)) {
    WriteMessage("\rOverwrite file " + exeName + "(Y/N)?");
    if (AnswerKey() != 'Y') EndProgram(0);
    WriteMessage("\n");
    ++Driver.screenLines;
  }
  Driver.outputHandle = CreateProgramFile(exeName);
  if (Driver.outputHandle == kNoHandle) FatalError(ErrorCode::CantCopyTemp);
  // From here a fatal error removes the half-written program.
  Options.extractPath = exeName;
  Driver.deleteOnError = true;
  WriteAllOrFail(sfxStub, sfxStubSize);
  SeekFile(Driver.archiveHandle, 0);
  for (;;) {
    const long got = ReadFile(Driver.archiveHandle, streams.workArea, kCopyChunk);
    if (got < 0) FatalError(ErrorCode::ReadingError);
    if (got == 0) break;
    WriteAllOrFail(streams.workArea, static_cast<size_t>(got));
  }
  CloseFile(Driver.archiveHandle);
  CloseFile(Driver.outputHandle);
  Driver.deleteOnError = false;
  if (!Options.quiet) {
    WriteMessage("Created " + exeName + "\n");
    CountLine();
  }
}
