// Where an archive's bytes come from: a file, memory, or the library
// caller's reader, read at offsets. The reader of the format
// (archive/archive_reader.h) takes them from any of these alike.
#pragma once
#include <algorithm>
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

// Bytes held in memory, as a whole archive or program file.
class MemoryBytes final : public ArchiveBytes {
 public:
  MemoryBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  long ReadAt(uint64_t offset, uint8_t* buffer, size_t count) const override {
    if (offset >= size_) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
    std::copy_n(data_ + offset, n, buffer);
    return static_cast<long>(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
};
