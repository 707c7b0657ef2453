// One codec run's record: its streams (source, sink, buffers, CRC register,
// size limit, trial budget, progress and break hooks), its coder, its work
// memory and the packers' settings. A job belongs to one thread at a time;
// any number of jobs may run at once. Allocate it once (it holds the arena,
// some 440 KB) and reuse it member after member; a run keeps its method's
// model and match finder on its own stack (under 64 KB).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "coding/arithmetic_coder.h"
#include "coding/codec_memory.h"
#include "coding/coding_streams.h"
#include "platform/dos_types.h"

inline constexpr uint16_t kDefaultSearchDepth = 1024;
inline constexpr uint16_t kDefaultDistanceLimit = 8192;

struct CodecJob {
  CodingStreams streams;
  ArithmeticCoder coder;
  CodecMemory memory;
  // The ASC packer's switches: candidates searched per position, and the
  // distance from which a 3-byte match is not worth taking.
  uint16_t searchDepth = kDefaultSearchDepth;
  uint16_t distanceLimit = kDefaultDistanceLimit;

  CodecJob() { coder.streams = &streams; }
  CodecJob(const CodecJob&) = delete;
  CodecJob& operator=(const CodecJob&) = delete;

  // Readies the job for one member: where it reads and writes, its size
  // (sizeLimit) and a preset CRC register; counts zeroed.
  void Begin(ByteSource& source, ByteSink& sink, uint32_t sizeLimit) {
    streams.source = &source;
    streams.sink = &sink;
    streams.sizeLimit = sizeLimit;
    streams.crc = 0xFFFFFFFF;
    streams.inputTotal = 0;
    streams.outputTotal = 0;
  }
};

// A file handle as source or sink.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(Handle handle) : handle_(handle) {}
  long Read(uint8_t* buffer, size_t count) override;

 private:
  Handle handle_;
};

// A file read from its own offset on, leaving the handle's position alone:
// any number of threads may read one handle at once.
class FileAtSource final : public ByteSource {
 public:
  explicit FileAtSource(Handle handle, uint64_t from = 0) : position(from), handle_(handle) {}
  long Read(uint8_t* buffer, size_t count) override;
  uint64_t position;

 private:
  Handle handle_;
};

class FileSink final : public ByteSink {
 public:
  explicit FileSink(Handle handle) : handle_(handle) {}
  bool Write(const uint8_t* data, size_t count) override;

 private:
  Handle handle_;
};

// Bytes in memory as source; reads past the end obtain nothing.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  long Read(uint8_t* buffer, size_t count) override;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// Appends everything to a vector, optionally up to a capacity beyond which
// writes fail (as a full disk does).
class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(std::vector<uint8_t>& out, size_t capacity = SIZE_MAX) : out_(out), capacity_(capacity) {}
  bool Write(const uint8_t* data, size_t count) override;

 private:
  std::vector<uint8_t>& out_;
  size_t capacity_;
};
