// The engine's list and test runs over an archive held in a memory file:
// the listing walks every member header, then the test run unpacks every
// member and checks its CRC, exactly as "vark l" and "vark t" do. Damage
// must end in a verdict or a failure, never in a crash or a run without end.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive_walk.h"
#include "archive/archive_run.h"
#include "archive/extraction.h"
#include "archive/listing.h"
#include "coding/zq_format.h"
#include "fuzz_target.h"
#include "memory_file.h"
#include "select/mask.h"
#include "support/scripted_events.h"

namespace {

// Opens the archive as OpenArchive does, on a handle of the memory file
// that the run may close.
bool OpenMemoryArchive(ArchiveRun& run, const MemoryFile& file) {
  run.archiveHandle = ::dup(file.handle());
  if (ReadArchiveHead(RunArchiveBytes(run), 0, run.archive.memberCount) != HeadStatus::Ok) return false;
  run.archive.position = kArchiveHeaderSize;
  return true;
}

// A run of the command on one thread: a fuzzer needs every input to run
// the same way each time. The many-thread runs have their own end-to-end
// and ThreadSanitizer tests.
void Prepare(TestRun& test, CommandKind command) {
  test.options.command = command;
  test.options.quiet = true;
  test.options.test = command == CommandKind::Extract;
  test.options.noPaths = true;
  AddMask("*.*", test.options.includeMasks, command);
  test.Start(1);
}

// Unpacking stops at a member's original size, so a damaged member that
// claims gigabytes can keep the test busy for minutes: bounded, but too
// slow for a fuzzer. Such archives are only listed.
constexpr uint32_t kTestedSizeLimit = 1u << 20;


bool SmallMembersOnly(const MemoryFile& file) {
  TestRun walk;
  Prepare(walk, CommandKind::Extract);
  if (!OpenMemoryArchive(*walk.run, file)) return false;
  bool small = true;
  while (small && ReadNextHeader(*walk.run)) {
    small = walk.run->header.originalSize <= kTestedSizeLimit;
    walk.run->archive.position = NextMemberPosition(walk.run->archive, walk.run->header);
  }
  return small;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemoryFile file(data, size);
  {
    TestRun list;
    Prepare(list, CommandKind::List);
    if (!OpenMemoryArchive(*list.run, file)) return 0;
    (void)ListMembers(*list.run, [](const FileHeader&) {});
  }
  if (!SmallMembersOnly(file)) return 0;
  TestRun test;
  Prepare(test, CommandKind::Extract);
  if (OpenMemoryArchive(*test.run, file)) (void)ExtractMembers(*test.run);
  return 0;
}
