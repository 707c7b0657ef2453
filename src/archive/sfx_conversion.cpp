#include "archive/sfx_conversion.h"

#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/driver_state.h"
#include "archive/format.h"
#include "archive/sfx_stub.h"
#include "platform/console.h"
#include "platform/console_messages.h"
#include "platform/fatal_error.h"
#include "platform/file_services.h"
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
  std::vector<uint8_t> chunk(kCopyChunk);
  for (;;) {
    const long got = ReadFile(Driver.archiveHandle, chunk.data(), kCopyChunk);
    if (got < 0) FatalError(ErrorCode::ReadingError);
    if (got == 0) break;
    WriteAllOrFail(chunk.data(), static_cast<size_t>(got));
  }
  CloseFile(Driver.archiveHandle);
  CloseFile(Driver.outputHandle);
  Driver.deleteOnError = false;
  if (!Options.quiet) {
    WriteMessage("Created " + exeName + "\n");
    CountLine();
  }
}
