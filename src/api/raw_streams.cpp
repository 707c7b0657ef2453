// Raw ASC and HSC streams, without an archive around them.
#include <span>
#include <vector>

#include "api/codec_runs.h"
#include "coding/zq_format.h"
#include "vark/vark.h"

namespace vark {

namespace {

// A number that is not in the method table and a row that carries no data both come back as null,
// so callers need one test for both.
const MethodRow* Row(Method method) {
  const MethodRow* row = FindMethod(static_cast<uint8_t>(method));
  return row != nullptr && row->HasData() ? row : nullptr;
}

// Method, size and settings are checked in that order before the run starts. crc may be null, and
// is written only on success, so a failed run leaves the caller's value alone.
Result Pack(Method method, std::span<const uint8_t> input, ByteSink& sink, const PackSettings& settings,
            uint32_t* crc, Progress* progress) {
  const MethodRow* row = Row(method);
  if (row == nullptr) return {Status::InvalidArgument, "no such packing method"};
  // The bound also makes the cast to uint32_t below lossless: a span of 4 GiB + 5 bytes would
  // otherwise be packed as 5 bytes.
  if (input.size() > kMaxMemberSize) return {Status::InvalidArgument, "stream larger than 2 GiB - 1 bytes"};
  Result result = detail::CheckSettings(settings);
  if (!result) return result;
  uint32_t inputCrc = 0;
  result = detail::PackRun(*row, input.data(), static_cast<uint32_t>(input.size()), sink, settings, inputCrc,
                           progress);
  if (result && crc != nullptr) *crc = inputCrc;
  return result;
}

// A stored stream is checked by its length before any output: 10 packed bytes for an originalSize
// of 12 end as Damaged with nothing written. For the other methods a wrong size shows only during
// the run.
Result Unpack(Method method, std::span<const uint8_t> packed, uint32_t originalSize, ByteSink& sink,
              uint32_t* crc, Progress* progress) {
  const MethodRow* row = Row(method);
  if (row == nullptr) return {Status::InvalidArgument, "no such packing method"};
  if (originalSize > kMaxMemberSize) return {Status::InvalidArgument, "stream larger than 2 GiB - 1 bytes"};
  // A stored stream is the bytes themselves: any other count is damage.
  if (row->type == kTypeCpy && packed.size() != originalSize)
    return {Status::Damaged, "stream: " + std::to_string(packed.size()) + " stored bytes for a size of " +
                                 std::to_string(originalSize)};
  MemorySource source(packed.data(), packed.size());
  uint32_t outputCrc = 0;
  Result result = detail::UnpackRun(*row, source, sink, originalSize, outputCrc, "stream", progress);
  if (result && crc != nullptr) *crc = outputCrc;
  return result;
}

}  // namespace

Result PackStream(Method method, std::span<const uint8_t> input, std::vector<uint8_t>& packed,
                  const PackSettings& settings, uint32_t* crc, Progress* progress) {
  return detail::Guarded([&] {
    // The run fills a vector of its own, and packed is replaced only on success. A failure, or
    // memory running out halfway, leaves packed as it was.
    std::vector<uint8_t> stream;
    detail::VectorSink sink(stream);
    Result result = Pack(method, input, sink, settings, crc, progress);
    if (result) packed = std::move(stream);
    return result;
  });
}

Result PackStream(Method method, std::span<const uint8_t> input, Sink& sink, const PackSettings& settings,
                  uint32_t* crc, Progress* progress) {
  return detail::Guarded([&] {
    detail::SinkAdapter adapter(sink);
    return Pack(method, input, adapter, settings, crc, progress);
  });
}

Result UnpackStream(Method method, std::span<const uint8_t> packed, uint32_t originalSize,
                    std::vector<uint8_t>& out, uint32_t* crc, Progress* progress) {
  return detail::Guarded([&] {
    // Cleared before the run reads its input, so packed must not be a view of out. After a failure
    // out holds whatever bytes came before it.
    out.clear();
    detail::VectorSink sink(out);
    return Unpack(method, packed, originalSize, sink, crc, progress);
  });
}

Result UnpackStream(Method method, std::span<const uint8_t> packed, uint32_t originalSize, Sink& sink,
                    uint32_t* crc, Progress* progress) {
  return detail::Guarded([&] {
    detail::SinkAdapter adapter(sink);
    return Unpack(method, packed, originalSize, adapter, crc, progress);
  });
}

}  // namespace vark
