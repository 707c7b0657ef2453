// The readers of a self-extracting program's file: the ELF, DOS and PE
// headers that say where the program image ends and the appended archive
// begins. The input is the whole file; the archive header is read where a
// rule points, as the self-extractor does.
#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <optional>

#include "archive/archive_bytes.h"
#include "archive/archive_reader.h"
#include "archive/program_image.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemoryBytes file(data, size);
  ElfImageLength(file);
  DosImageLength(file);
  WindowsImageLength(file);
  ArchiveLocation location;
  if (LocateArchive(file, location) == HeadStatus::Ok && location.start + 4 > size) std::abort();
  return 0;
}
