// Where an ArchiveWriter's archive goes: memory, a file written in place
// (its own new file, or a seekable descriptor of the caller's), or a stream
// written in order (a pipe, a socket, the caller's Output). Each decides
// where a member's packing runs go, as the archiver does: the first run
// straight into a file written in place, the HSC run of the whole-file
// pair into memory or, above kInMemoryMemberLimit, behind the first; a
// stream gets a member only once it is packed, so it is held meanwhile in
// memory or, when large, in an unnamed file of the writer's own.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/member_packing.h"
#include "platform/host_files.h"
#include "platform/own_file.h"
#include "vark/vark.h"

namespace vark::detail {

class ArchiveOutput {
 public:
  virtual ~ArchiveOutput() = default;

  // Writes the archive header with count (the announced count, or 0).
  virtual Result Begin(uint16_t count) = 0;
  // Points the packing's places where its runs go, for a member whose
  // header of headerSize bytes starts where the last member ended.
  virtual Result Place(MemberPacking& packing, uint32_t headerSize) = 0;
  // Writes the next bytes of the member being written: its header, or the
  // bytes of a member copied unchanged.
  virtual Result Put(const uint8_t* data, size_t size) = 0;
  // Writes its packed data, from the place packing chose.
  virtual Result PutPacked(const MemberPacking& packing) = 0;
  // The member is complete, with count members in all now.
  virtual void Keep(uint16_t count) = 0;
  // The member is dropped: false when bytes of it already went to a stream,
  // which cannot take them back.
  virtual bool Drop() = 0;
  // Completes the archive with its count; false when it cannot be done.
  virtual Result Finish(uint16_t count) = 0;
};

// The archive in the writer's vector, complete after each member.
std::unique_ptr<ArchiveOutput> MemoryOutput(std::vector<uint8_t>& bytes);

// A regular file written at offsets from `base`; with `file`, the writer's
// own new file, placed by Finish.
std::unique_ptr<ArchiveOutput> PlacedOutput(int fd, uint64_t base, std::unique_ptr<NewFileAt> file,
                                            std::string label);

// Bytes in order to the caller's Output (or to a descriptor through
// `writer`), the count at the end through Output::Rewrite unless
// `announced`; large members are held in a file in spillFolder.
std::unique_ptr<ArchiveOutput> StreamOutput(Output& output, bool announced, std::string spillFolder,
                                            std::string label);

// An Output over a descriptor that cannot seek (nothing buffered: the
// stream's pieces are members' headers and 32 KiB chunks).
class DescriptorOutput final : public Output {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd) {}
  bool Write(const uint8_t* data, size_t size) override;
  // The host's reason for a failed write, or empty.
  const std::string& reason() const { return reason_; }

 private:
  int fd_;
  std::string reason_;
};

}  // namespace vark::detail
