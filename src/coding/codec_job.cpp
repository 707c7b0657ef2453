/*
 * Connects the codec's byte streams to file handles and to memory, turning partial writes into
 * failures and keeping read positions where the handle does not.
 */
#include "coding/codec_job.h"

#include <algorithm>
#include <cstring>

#include "platform/file_services.h"

long FileSource::Read(uint8_t* buffer, size_t count) { return ReadFile(handle_, buffer, count); }

long FileAtSource::Read(uint8_t* buffer, size_t count) {
  const long got = ReadFileAt(handle_, buffer, count, position);
  // A failed read (-1) or the end (0) leaves the position where it was.
  if (got > 0) position += static_cast<uint64_t>(got);
  return got;
}

bool FileSink::Write(const uint8_t* data, size_t count) {
  if (count == 0) return true;  // a write of nothing would truncate the file
  return WriteFile(handle_, data, count) == static_cast<long>(count);
}

long MemorySource::Read(uint8_t* buffer, size_t count) {
  const size_t n = std::min(count, size_ - position_);
  if (n > 0) std::memcpy(buffer, data_ + position_, n);
  position_ += n;
  return static_cast<long>(n);
}

bool MemorySink::Write(const uint8_t* data, size_t count) {
  // The min keeps the subtraction from wrapping when the vector already exceeds the capacity. With
  // capacity 10 and 8 bytes held, 3 more are refused whole.
  if (count > capacity_ - std::min(capacity_, out_.size())) return false;
  out_.insert(out_.end(), data, data + count);
  return true;
}
