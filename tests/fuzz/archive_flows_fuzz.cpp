// The archiver's own list and test flows over an archive held in a memory
// file: the listing walks every member header, then the test command
// unpacks every member and checks its CRC, exactly as "vark l" and "vark t"
// do. Damage must end in a message or a fatal error, never in a crash or a
// run without end.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/driver_state.h"
#include "archive/file_header.h"
#include "coding/zq_format.h"
#include "driver/command_line.h"
#include "driver/extract_members.h"
#include "driver/list_archive.h"
#include "fuzz_target.h"
#include "memory_file.h"
#include "platform/file_services.h"
#include "select/mask_use.h"
#include "select/options.h"
#include "support/test_hooks.h"

namespace {

// The flows on one thread: a fuzzer needs every input to run the same way
// each time, and a fatal error here is thrown, not an exit that would stop
// the test's worker threads. The many-thread test has its own end-to-end
// and ThreadSanitizer runs.
[[maybe_unused]] const bool oneThread = ::setenv("VARK_THREADS", "1", 1) == 0;

// Opens the archive as OpenArchive does, on a handle of the memory file
// that the flow may close.
bool OpenMemoryArchive(const MemoryFile& file) {
  Driver.archiveHandle = ::dup(file.handle());
  SeekFile(Driver.archiveHandle, 0);
  uint8_t head[kArchiveHeaderSize];
  if (ReadFile(Driver.archiveHandle, head, sizeof head) != static_cast<long>(sizeof head) || head[0] != kMagic0 ||
      head[1] != kMagic1) {
    CloseFile(Driver.archiveHandle);
    return false;
  }
  Archive.memberCount = static_cast<uint16_t>(head[2] | (head[3] << 8));
  return true;
}

// Runs one command's flow; a fatal error is a valid outcome for damage.
void Run(const MemoryFile& file, const char* command, void (*flow)()) {
  Options = OptionSet{};
  ForgetNamedMasks();
  ParseArguments({command, "/q", "fuzz"});
  if (!OpenMemoryArchive(file)) return;
  try {
    flow();
  } catch (const FatalErrorThrown&) {
  }
  CloseFile(Driver.archiveHandle);
  Driver.inputHandle = kNoHandle;
}

// Unpacking stops at a member's original size, so a damaged member that
// claims gigabytes can keep the test busy for minutes: bounded, but too
// slow for a fuzzer. Such archives are only listed.
constexpr uint32_t kTestedSizeLimit = 1u << 20;

bool SmallMembersOnly(const MemoryFile& file) {
  Options = OptionSet{};
  if (!OpenMemoryArchive(file)) return false;
  bool small = true;
  while (small && ReadNextHeader()) {
    small = Header.originalSize <= kTestedSizeLimit;
    SeekFile(Driver.archiveHandle, NextMemberPosition());
  }
  CloseFile(Driver.archiveHandle);
  return small;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemoryFile file(data, size);
  Run(file, "l", ListMembers);
  if (SmallMembersOnly(file)) Run(file, "t", ExtractOpenArchive);
  return 0;
}
