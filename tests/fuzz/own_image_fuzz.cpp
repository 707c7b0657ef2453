// The readers of a self-extracting program's file: the ELF, DOS and PE
// headers that say where the program image ends and the appended archive
// begins. The input is the whole file; the archive header is read where a
// rule points, as the self-extractor does.
#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <optional>

#include "archive/archive_reader.h"
#include "archive/program_image.h"
#include "fuzz_target.h"

namespace {

class InputBytes final : public ArchiveBytes {
 public:
  InputBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  long ReadAt(uint64_t offset, uint8_t* buffer, size_t count) const override {
    if (offset >= size_) return 0;
    const size_t n = std::min<uint64_t>(count, size_ - offset);
    std::copy_n(data_ + offset, n, buffer);
    return static_cast<long>(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const InputBytes file(data, size);
  ElfImageLength(file);
  DosImageLength(file);
  WindowsImageLength(file);
  ArchiveLocation location;
  if (LocateArchive(file, location) == HeadStatus::Ok && location.start + 4 > size) std::abort();
  return 0;
}
