// Reading archives: the walk of the member headers and unpacking one member.
#include <algorithm>
#include <memory>
#include <span>
#include <string>

#include "api/codec_runs.h"
#include "archive/archive_time.h"
#include "archive/member_header.h"
#include "coding/zq_format.h"
#include "platform/host_files.h"
#include "vark/vark.h"

namespace vark {

// The public header repeats the type bytes a caller needs; they are the format's.
static_assert(static_cast<uint8_t>(Method::Cpy) == kTypeCpy && static_cast<uint8_t>(Method::Asc) == kTypeAsc &&
              static_cast<uint8_t>(Method::Hsc) == kTypeHsc);
static_assert(kTypeDirectoryEntry == ::kTypeDirectory && kTypeSpecialEntry == ::kTypeSpecial);

struct Archive::Source {
  HostReader file;
  std::span<const uint8_t> memory;
  bool inMemory = false;

  uint64_t Size() const { return inMemory ? memory.size() : file.Size(); }
  long ReadAt(uint64_t offset, uint8_t* buffer, size_t count) const {
    if (!inMemory) return file.ReadAt(offset, buffer, count);
    if (offset >= memory.size()) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, memory.size() - offset));
    std::copy_n(memory.data() + offset, n, buffer);
    return static_cast<long>(n);
  }
};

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

class VectorSink final : public Sink {
 public:
  explicit VectorSink(std::vector<uint8_t>& out) : out_(out) {}
  bool Write(const uint8_t* data, size_t size) override {
    out_.insert(out_.end(), data, data + size);
    return true;
  }

 private:
  std::vector<uint8_t>& out_;
};

std::string MemberLabel(const Member& member) { return member.path + member.name; }

}  // namespace

uint32_t Member::DosDateTime() const { return ArchiveTimeToDos(time); }

const char* MethodName(uint8_t type) { return ::MethodName(type); }

Archive::Archive() = default;
Archive::~Archive() = default;
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;

namespace {

Result Walk(const Archive::Source& source, const std::string& label, std::vector<Member>& members,
            uint16_t& announced) {
  members.clear();
  announced = 0;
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

Result Archive::Open(const std::string& path, Archive& out) {
  auto source = std::make_unique<Source>();
  std::string reason;
  if (!source->file.Open(path, reason)) return {Status::NotFound, reason};
  out = Archive();
  out.label_ = path;
  Result result = Walk(*source, path, out.members_, out.announced_);
  out.source_ = std::move(source);
  return result;
}

Result Archive::FromMemory(std::span<const uint8_t> bytes, Archive& out) {
  auto source = std::make_unique<Source>();
  source->memory = bytes;
  source->inMemory = true;
  out = Archive();
  out.label_ = "memory";
  Result result = Walk(*source, out.label_, out.members_, out.announced_);
  out.source_ = std::move(source);
  return result;
}

Result Archive::Unpack(const Member& member, Sink& sink) const {
  const std::string what = MemberLabel(member);
  const MethodRow* row = FindMethod(member.type);
  if (source_ == nullptr || row == nullptr) return {Status::InvalidArgument, what + ": not a member of this archive"};
  if (!row->HasData()) return {};
  if (member.dataOffset + member.packedSize > source_->Size())
    return {Status::Damaged, what + ": packed data run past the end of the archive"};
  MemberSource source(*source_, member.dataOffset, member.packedSize);
  detail::SinkAdapter adapter(sink);
  uint32_t crc = 0;
  Result result = detail::UnpackRun(*row, source, adapter, member.originalSize, crc, what);
  if (!result) return result;
  if (crc != member.crc) return {Status::Damaged, what + ": CRC error"};
  return {};
}

Result Archive::UnpackToMemory(const Member& member, std::vector<uint8_t>& out) const {
  out.clear();
  VectorSink sink(out);
  return Unpack(member, sink);
}

Result Archive::Test(const Member& member) const {
  class Drop final : public Sink {
    bool Write(const uint8_t*, size_t) override { return true; }
  } sink;
  return Unpack(member, sink);
}

Result Archive::UnpackToFile(const Member& member, const std::string& path) const {
  std::vector<uint8_t> bytes;
  Result result = UnpackToMemory(member, bytes);
  if (!result) return result;
  std::string reason;
  if (!WriteHostFileWhole(path, bytes.data(), bytes.size(), reason)) return {Status::WriteError, reason};
  return {};
}

}  // namespace vark
