// Reading archives: the walk of the member headers and unpacking one member.
#include <algorithm>
#include <memory>
#include <span>
#include <string>

#include "api/archive_source.h"
#include "api/codec_runs.h"
#include "archive/member_header.h"
#include "coding/zq_format.h"
#include "platform/host_files.h"
#include "platform/own_file.h"
#include "vark/vark.h"

namespace vark {

// The public header repeats the type bytes and limits a caller needs; they are the format's.
static_assert(static_cast<uint8_t>(Method::Cpy) == kTypeCpy && static_cast<uint8_t>(Method::Asc) == kTypeAsc &&
              static_cast<uint8_t>(Method::Hsc) == kTypeHsc);
static_assert(kTypeDirectoryEntry == ::kTypeDirectory && kTypeSpecialEntry == ::kTypeSpecial);
static_assert(kMaxPathLength == ::kMaxPathLength && kMaxNameLength == ::kMaxNameLength);

long Archive::Source::ReadAt(uint64_t offset, uint8_t* buffer, size_t count) const {
  switch (kind) {
    case Kind::File: return file.ReadAt(offset, buffer, count);
    case Kind::Input: return input->ReadAt(offset, buffer, count);
    case Kind::Memory: break;
  }
  if (offset >= memory.size()) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, memory.size() - offset));
  std::copy_n(memory.data() + offset, n, buffer);
  return static_cast<long>(n);
}

namespace {

// A member's packed data: reads stop at their end, so a damaged stream
// cannot reach into the next member.
class MemberSource final : public ByteSource {
 public:
  MemberSource(const Archive::Source& source, uint64_t start, uint32_t size)
      : source_(source), at_(start), end_(start + size) {}
  long Read(uint8_t* buffer, size_t count) override {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, end_ - at_));
    if (n == 0) return 0;
    const long got = source_.ReadAt(at_, buffer, n);
    if (got > 0) at_ += static_cast<uint64_t>(got);
    return got;
  }

 private:
  const Archive::Source& source_;
  uint64_t at_;
  uint64_t end_;
};

class WriterSink final : public ByteSink {
 public:
  explicit WriterSink(DescriptorWriter& writer) : writer_(writer) {}
  bool Write(const uint8_t* data, size_t size) override { return writer_.Write(data, size); }

 private:
  DescriptorWriter& writer_;
};

Result Walk(const Archive::Source& source, const std::string& label, std::vector<Member>& members,
            uint16_t& announced) {
  uint8_t head[kArchiveHeaderSize];
  const long got = source.ReadAt(0, head, sizeof head);
  if (got < 0) return {Status::ReadError, label + ": read error"};
  if (got != static_cast<long>(sizeof head) || head[0] != kMagic0 || head[1] != kMagic1)
    return {Status::NotArchive, label + " is not valid ZQ-archive"};
  announced = static_cast<uint16_t>(head[2] | (head[3] << 8));
  uint64_t at = kArchiveHeaderSize;
  for (uint32_t i = 0; i < announced; ++i) {
    uint8_t buffer[kHeaderReadSize];
    const long read = source.ReadAt(at, buffer, sizeof buffer);
    if (read < 0) return {Status::ReadError, label + ": read error"};
    FileHeader header;
    if (!ParseMemberHeader(buffer, static_cast<uint32_t>(read), header))
      return {Status::BadArchive, label + ": Error in archive after " + std::to_string(i) + " of " +
                                      std::to_string(announced) + " members"};
    Member m;
    m.path = std::move(header.path);
    m.name = std::move(header.name);
    m.type = header.type;
    m.originalSize = header.originalSize;
    m.packedSize = header.packedSize;
    m.crc = header.crc;
    m.time = header.time;
    m.attributes = header.attributes;
    m.headerOffset = at;
    m.dataOffset = at + header.headerLength;
    at = m.dataOffset + m.packedSize;
    members.push_back(std::move(m));
  }
  return {};
}

}  // namespace

namespace detail {

std::string MemberLabel(const Member& member) { return member.path + member.name; }

Result UnpackMember(const Archive::Source* source, const Member& member, ByteSink& sink, Progress* progress) {
  const std::string what = MemberLabel(member);
  const MethodRow* row = FindMethod(member.type);
  if (source == nullptr || row == nullptr) return {Status::InvalidArgument, what + ": not a member of this archive"};
  if (!row->HasData()) return {};
  if (member.dataOffset + member.packedSize > source->size)
    return {Status::Damaged, what + ": packed data run past the end of the archive"};
  // Stored bytes are the member itself: fewer or more are damage, not a failed read.
  if (member.type == kTypeCpy && member.packedSize != member.originalSize)
    return {Status::Damaged, what + ": " + std::to_string(member.packedSize) + " stored bytes for a size of " +
                                 std::to_string(member.originalSize)};
  MemberSource data(*source, member.dataOffset, member.packedSize);
  uint32_t crc = 0;
  Result result = UnpackRun(*row, data, sink, member.originalSize, crc, what, progress);
  if (!result) return result;
  if (crc != member.crc) return {Status::Damaged, what + ": CRC error"};
  return {};
}

}  // namespace detail

Archive::Archive() = default;
Archive::~Archive() = default;
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;

Result Archive::Load(std::unique_ptr<Source> source, std::string label, Archive& out) {
  Archive opened;
  opened.label_ = std::move(label);
  Result result = Walk(*source, opened.label_, opened.members_, opened.announced_);
  opened.source_ = std::move(source);
  // A bad header keeps the members before it; any other failure keeps nothing.
  out = result || result.status() == Status::BadArchive ? std::move(opened) : Archive();
  return result;
}

Result Archive::Open(const std::string& path, Archive& out) {
  return detail::Guarded([&] {
    out = Archive();
    auto source = std::make_unique<Source>();
    std::string reason;
    if (!source->file.Open(path, reason)) return Result{Status::NotFound, reason};
    source->size = source->file.Size();
    return Load(std::move(source), path, out);
  });
}

Result Archive::OpenDescriptor(int fd, Archive& out) {
  return detail::Guarded([&] {
    out = Archive();
    auto source = std::make_unique<Source>();
    std::string reason;
    if (!source->file.OpenDescriptor(fd, reason)) return Result{Status::NotFound, reason};
    source->size = source->file.Size();
    return Load(std::move(source), "descriptor " + std::to_string(fd), out);
  });
}

Result Archive::FromMemory(std::span<const uint8_t> bytes, Archive& out) {
  return detail::Guarded([&] {
    out = Archive();
    auto source = std::make_unique<Source>();
    source->kind = Source::Kind::Memory;
    source->memory = bytes;
    source->size = bytes.size();
    return Load(std::move(source), "memory", out);
  });
}

Result Archive::FromInput(std::unique_ptr<Input> input, Archive& out) {
  return detail::Guarded([&] {
    out = Archive();
    if (input == nullptr) return Result{Status::InvalidArgument, "no input"};
    auto source = std::make_unique<Source>();
    source->kind = Source::Kind::Input;
    source->size = input->Size();
    source->input = std::move(input);
    return Load(std::move(source), "input", out);
  });
}

Result Archive::Unpack(const Member& member, Sink& sink, Progress* progress) const {
  return detail::Guarded([&] {
    detail::SinkAdapter adapter(sink);
    return detail::UnpackMember(source_.get(), member, adapter, progress);
  });
}

Result Archive::UnpackToMemory(const Member& member, std::vector<uint8_t>& out, Progress* progress) const {
  return detail::Guarded([&] {
    out.clear();
    detail::VectorSink sink(out);
    return detail::UnpackMember(source_.get(), member, sink, progress);
  });
}

Result Archive::Test(const Member& member, Progress* progress) const {
  return detail::Guarded([&] {
    detail::DiscardSink sink;
    return detail::UnpackMember(source_.get(), member, sink, progress);
  });
}

namespace detail {

// Unpacks member through writer, then writes out what it still holds.
Result UnpackThrough(const Archive::Source* source, const Member& member, DescriptorWriter& writer,
                     Progress* progress) {
  WriterSink sink(writer);
  Result result = UnpackMember(source, member, sink, progress);
  if (result.status() == Status::WriteError && !writer.reason().empty()) return {Status::WriteError, writer.reason()};
  if (!result) return result;
  if (!writer.Flush()) return {Status::WriteError, writer.reason()};
  return {};
}

}  // namespace detail

Result Archive::UnpackToDescriptor(const Member& member, int fd, Progress* progress) const {
  return detail::Guarded([&] {
    DescriptorWriter writer(fd);
    return detail::UnpackThrough(source_.get(), member, writer, progress);
  });
}

Result Archive::UnpackToFile(const Member& member, const std::string& path, Progress* progress) const {
  return detail::Guarded([&] {
    NewFileAt file;
    std::string reason;
    if (!file.Create(path, reason)) return Result{Status::WriteError, reason};
    DescriptorWriter writer(file.fd());
    Result result = detail::UnpackThrough(source_.get(), member, writer, progress);
    if (!result) return result;  // the file goes with the writer
    if (!file.Place(reason)) return Result{Status::WriteError, reason};
    return Result{};
  });
}

}  // namespace vark
