// The codec runs behind the library interface: one member or raw stream
// through a job of its own, with no hooks (nothing to poll, nothing shown),
// and the codec's result turned into a Result with a message.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "archive/methods.h"
#include "coding/codec_job.h"
#include "vark/vark.h"

namespace vark::detail {

// A public Sink seen by the coding streams.
class SinkAdapter final : public ByteSink {
 public:
  explicit SinkAdapter(Sink& sink) : sink_(sink) {}
  bool Write(const uint8_t* data, size_t count) override { return count == 0 || sink_.Write(data, count); }

 private:
  Sink& sink_;
};

// Accepts and drops everything.
class DiscardSink final : public ByteSink {
 public:
  bool Write(const uint8_t*, size_t) override { return true; }
};

// A fresh job, quiet and without hooks.
std::unique_ptr<CodecJob> NewJob();

// The message of a failed codec run on what (a member's or stream's name).
Result FromCodec(CodecResult result, const std::string& what);

// Unpacks size bytes of the method in row from source into sink; Damaged
// unless exactly size bytes came out. crc gets the CRC-32 of those bytes.
Result UnpackRun(const MethodRow& row, ByteSource& source, ByteSink& sink, uint32_t size, uint32_t& crc,
                 const std::string& what);

// One packing run over data: the packed bytes, the CRC-32 register (not yet
// inverted) and the bytes read.
struct PackRun {
  CodecResult result = CodecResult::Ok;
  std::vector<uint8_t> packed;
  uint32_t crcRegister = 0;
  uint32_t inputTotal = 0;
};
PackRun Pack(CodecJob& job, const MethodRow& row, const uint8_t* data, uint32_t size, const PackSettings& settings);
// A trial over at most budget bytes from data + from; the packed size.
CodecResult Trial(CodecJob& job, const MethodRow& row, const uint8_t* data, uint32_t size, uint32_t from,
                  const PackSettings& settings, uint32_t& packedSize);

}  // namespace vark::detail
