// An open archive's bytes (a host file, memory or the caller's Input), read
// at offsets from any thread, and the unpacking of one member from them,
// which every way of unpacking goes through.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "archive/archive_bytes.h"
#include "coding/coding_streams.h"
#include "platform/host.h"
#include "platform/host_files.h"
#include "vark/vark.h"

namespace vark {

struct Archive::Source final : ArchiveBytes {
  HostReader file;
  std::span<const uint8_t> memory;
  std::unique_ptr<Input> input;
  enum class Kind : uint8_t { File, Memory, Input } kind = Kind::File;
  uint64_t size = 0;
  // For extracting below folders: the listings read, taken by one call at a
  // time (api/extract_to.cpp).
  std::mutex hostLock;
  Host host;

  // Up to count bytes from offset: the number read (0 at the end), or -1.
  long ReadAt(uint64_t offset, uint8_t* buffer, size_t count) const override;
};

namespace detail {

// "PATH\NAME", as messages name a member.
std::string MemberLabel(const Member& member);

// Unpacks member from source into sink, checking its length and CRC-32.
Result UnpackMember(const Archive::Source* source, const Member& member, ByteSink& sink, Progress* progress);
// The same through writer (to a file or descriptor), which is flushed at the end.
Result UnpackThrough(const Archive::Source* source, const Member& member, DescriptorWriter& writer,
                     Progress* progress);

}  // namespace detail
}  // namespace vark
