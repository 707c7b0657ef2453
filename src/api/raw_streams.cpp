// Raw ASC and HSC streams, without an archive around them.
#include <span>
#include <vector>

#include "api/codec_runs.h"
#include "vark/vark.h"

namespace vark {

namespace {

const MethodRow* Row(Method method) {
  const MethodRow* row = FindMethod(static_cast<uint8_t>(method));
  return row != nullptr && row->HasData() ? row : nullptr;
}

}  // namespace

Result PackStream(Method method, std::span<const uint8_t> input, std::vector<uint8_t>& packed,
                  const PackSettings& settings, uint32_t* crc) {
  const MethodRow* row = Row(method);
  if (row == nullptr) return {Status::InvalidArgument, "no such packing method"};
  if (input.size() > 0x7FFFFFFF) return {Status::InvalidArgument, "stream larger than 2 GiB - 1 bytes"};
  if (settings.searchDepth == 0 || settings.distanceLimit == 0)
    return {Status::InvalidArgument, "the search depth and the distance limit are at least 1"};
  std::unique_ptr<CodecJob> job = detail::NewJob();
  detail::PackRun run = detail::Pack(*job, *row, input.data(), static_cast<uint32_t>(input.size()), settings);
  Result result = detail::FromCodec(run.result, "stream");
  if (!result) return result;
  packed = std::move(run.packed);
  if (crc != nullptr) *crc = run.crcRegister ^ 0xFFFFFFFF;
  return {};
}

Result UnpackStream(Method method, std::span<const uint8_t> packed, uint32_t originalSize,
                    std::vector<uint8_t>& out) {
  const MethodRow* row = Row(method);
  if (row == nullptr) return {Status::InvalidArgument, "no such packing method"};
  out.clear();
  MemorySource source(packed.data(), packed.size());
  MemorySink sink(out);
  uint32_t crc = 0;
  return detail::UnpackRun(*row, source, sink, originalSize, crc, "stream");
}

}  // namespace vark
