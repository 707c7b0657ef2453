// The self-extractor's reader of its own file: the ELF headers that say
// where the program image ends and the appended archive begins. The input is
// the whole file; the archive header is read where the reader points, as
// the self-extractor does.
#include <cstdint>
#include <optional>

#include "fuzz_target.h"
#include "memory_file.h"
#include "platform/file_services.h"
#include "sfx/own_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  const std::optional<uint32_t> start = ElfImageLength(file.handle());
  if (start) {
    SeekFile(file.handle(), *start);
    uint8_t head[4];
    ReadFile(file.handle(), head, sizeof head);
  }
  return 0;
}
