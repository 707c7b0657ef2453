// Where an archive's bytes come from: a file, memory, or the library
// caller's reader, read at offsets. The reader of the format
// (archive/archive_reader.h) takes them from any of these alike.
#pragma once
#include <cstddef>
#include <cstdint>

class ArchiveBytes {
 public:
  // Up to count bytes from offset: the number read (0 at the end), or -1
  // when the read failed.
  virtual long ReadAt(uint64_t offset, uint8_t* buffer, size_t count) const = 0;

 protected:
  ~ArchiveBytes() = default;
};
