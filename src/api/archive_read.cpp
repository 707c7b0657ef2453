// Reading archives: the walk of the member headers and unpacking one member.
#include <algorithm>
#include <memory>
#include <span>
#include <string>

#include "api/archive_source.h"
#include "api/codec_runs.h"
#include "archive/archive_reader.h"
#include "archive/methods.h"
#include "archive/program_image.h"
#include "coding/zq_format.h"
#include "platform/host_files.h"
#include "platform/own_file.h"
#include "vark/vark.h"

namespace vark {

// The public header repeats the type bytes and limits a caller needs; they are the format's.
static_assert(static_cast<uint8_t>(Method::Cpy) == kTypeCpy && static_cast<uint8_t>(Method::Asc) == kTypeAsc &&
              static_cast<uint8_t>(Method::Hsc) == kTypeHsc);
static_assert(kTypeDirectoryEntry == ::kTypeDirectory && kTypeSpecialEntry == ::kTypeSpecial);
// Within this namespace the plain names are the public header's; the leading :: reaches the
// format's constants, without which each limit would be compared with itself.
static_assert(kMaxPathLength == ::kMaxPathLength && kMaxNameLength == ::kMaxNameLength);

// Offset and count go on to the chosen reader as they are: this keeps no position and knows no
// member bounds, which are MemberSource's work.
long Archive::Source::ReadAt(uint64_t offset, uint8_t* buffer, size_t count) const {
  switch (kind) {
    case Kind::File: return file.ReadAt(offset, buffer, count);
    case Kind::Input: return input->ReadAt(offset, buffer, count);
    case Kind::Memory: break;
  }
  return MemoryBytes(memory.data(), memory.size()).ReadAt(offset, buffer, count);
}

namespace {

// A member's packed data: reads stop at their end, so a damaged stream
// cannot reach into the next member.
class MemberSource final : public ByteSource {
 public:
  // Keeps a reference to source, which must outlive this object. With start 500 and size 100, end_
  // is 600 and the last byte that can be asked for is at 599.
  MemberSource(const Archive::Source& source, uint64_t start, uint32_t size)
      : source_(source), at_(start), end_(start + size) {}
  long Read(uint8_t* buffer, size_t count) override {
    // The minimum is taken in 64 bits and only then narrowed. With 36 bytes left, a request for 64
    // asks the source for 36, and the next one returns 0 as the end of the stream.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, end_ - at_));
    if (n == 0) return 0;
    const long got = source_.ReadAt(at_, buffer, n);
    // Moves by what arrived, not by what was asked, so after a short read the next one goes on at
    // the right byte. An error (-1) or an early end leaves the position alone.
    if (got > 0) at_ += static_cast<uint64_t>(got);
    return got;
  }

 private:
  const Archive::Source& source_;
  uint64_t at_;
  uint64_t end_;
};

// Lets the decoder write through a DescriptorWriter it does not own. A successful Write may still
// leave bytes held in the writer, so whoever made the writer has to flush it, as UnpackThrough
// does.
class WriterSink final : public ByteSink {
 public:
  explicit WriterSink(DescriptorWriter& writer) : writer_(writer) {}
  bool Write(const uint8_t* data, size_t size) override { return writer_.Write(data, size); }

 private:
  DescriptorWriter& writer_;
};

// What a walk found: the members, the count announced, where the archive
// stands in the file and what salvage passed over.
struct Walked {
  std::vector<Member> members;
  std::vector<SkippedRegion> skipped;
  // Set, like the count, only once LocateArchive has succeeded; until then both stay 0.
  uint64_t archiveOffset = 0;
  uint16_t announced = 0;
};

// Goes from header to header by the announced count, never reading packed data: each member's data
// offset and packed size give the place of the next header. Whatever was found before a failure
// stays in out, and Load decides whether to keep it.
Result Walk(const Archive::Source& source, const std::string& label, bool salvage, Walked& out) {
  ArchiveLocation location;
  switch (LocateArchive(source, location)) {
    case HeadStatus::Ok: break;
    case HeadStatus::ReadError: return {Status::ReadError, label + ": read error"};
    case HeadStatus::NotArchive: return {Status::NotArchive, label + " is not valid ZQ-archive"};
  }
  out.archiveOffset = location.start;
  out.announced = location.memberCount;
  uint64_t skippedBytes = 0;
  uint64_t at = location.start + kArchiveHeaderSize;
  for (uint32_t i = 0; i < out.announced; ++i) {
    FileHeader header;
    const WalkStep step = ReadWalkStep(source, at, source.size, salvage, header);
    // Noted before the outcome of the read is looked at, so a region that was passed over without
    // finding another member still reaches the report.
    if (step.skipped != 0) {
      out.skipped.push_back({step.skippedFrom, step.skipped});
      skippedBytes += step.skipped;
    }
    if (step.read == MemberRead::ReadError) return {Status::ReadError, label + ": read error"};
    if (step.read == MemberRead::Rejected) {
      // Once a region has been skipped, the summary after the loop reports the damage. Otherwise a
      // bad header ends the walk at once: if the third of 5 is rejected, i is 2 and the message
      // says "after 2 of 5 members".
      if (!out.skipped.empty()) break;
      return {Status::BadArchive, label + ": Error in archive after " + std::to_string(i) + " of " +
                                      std::to_string(out.announced) + " members"};
    }
    Member m;
    // The strings are moved out of header, which is declared anew on each turn; only its numbers
    // are used below.
    m.path = std::move(header.path);
    m.name = std::move(header.name);
    m.type = header.type;
    m.originalSize = header.originalSize;
    m.packedSize = header.packedSize;
    m.crc = header.crc;
    m.time = header.time;
    m.attributes = header.attributes;
    // Taken from the step and not from at, because after skipped bytes the header lies further on
    // than where the search began.
    m.headerOffset = step.headerStart;
    m.dataOffset = step.headerStart + header.headerLength;
    // The next header follows the packed data directly: a header at 100 of 30 bytes with 50 packed
    // bytes puts the data at 130 and the next header at 180.
    at = m.dataOffset + m.packedSize;
    out.members.push_back(std::move(m));
  }
  // Salvage that passed over anything reports BadArchive even when it found every announced
  // member, so callers should look at the members as well as the status.
  if (!out.skipped.empty())
    return {Status::BadArchive, label + ": skipped " + std::to_string(skippedBytes) + " damaged bytes in " +
                                    std::to_string(out.skipped.size()) + (out.skipped.size() == 1 ? " region" : " regions") +
                                    "; " + std::to_string(out.members.size()) + " of " + std::to_string(out.announced) +
                                    " members found"};
  return {};
}

}  // namespace

namespace detail {

std::string MemberLabel(const Member& member) { return member.path + member.name; }

// Bytes reach the sink while the CRC is still being worked out, so a CRC error comes after the
// whole member has been delivered. Callers must treat the sink's contents as valid only when the
// result is success.
Result UnpackMember(const Archive::Source* source, const Member& member, ByteSink& sink, Progress* progress) {
  const std::string what = MemberLabel(member);
  const MethodRow* row = FindMethod(member.type);
  // source is null for an Archive that was never opened or whose opening failed; row is null for a
  // type byte that the method table does not have.
  if (source == nullptr || row == nullptr) return {Status::InvalidArgument, what + ": not a member of this archive"};
  // Types without data, such as folders, succeed here without a single write to the sink.
  if (!row->HasData()) return {};
  if (member.dataOffset + member.packedSize > source->size)
    return {Status::Damaged, what + ": packed data run past the end of the archive"};
  // Stored bytes are the member itself: fewer or more are damage, not a failed read.
  if (member.type == kTypeCpy && member.packedSize != member.originalSize)
    return {Status::Damaged, what + ": " + std::to_string(member.packedSize) + " stored bytes for a size of " +
                                 std::to_string(member.originalSize)};
  MemberSource data(*source, member.dataOffset, member.packedSize);
  // Filled in by UnpackRun over the unpacked bytes; it means something only when that run
  // succeeded, hence the order of the two tests below.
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

// Builds the archive in a local and assigns out once at the end, so out never shows a half-filled
// state. All ways of opening end here, differing only in the source and the label that starts the
// messages.
Result Archive::Load(std::unique_ptr<Source> source, std::string label, const OpenOptions& options, Archive& out) {
  Archive opened;
  opened.label_ = std::move(label);
  Walked walked;
  // Has to come before source is moved into opened below, since the walk reads through it.
  Result result = Walk(*source, opened.label_, options.salvage, walked);
  opened.members_ = std::move(walked.members);
  opened.skipped_ = std::move(walked.skipped);
  opened.archiveOffset_ = walked.archiveOffset;
  opened.announced_ = walked.announced;
  opened.source_ = std::move(source);
  // A bad header keeps the members before it; any other failure keeps nothing.
  out = result || result.status() == Status::BadArchive ? std::move(opened) : Archive();
  return result;
}

Result Archive::Open(const std::string& path, Archive& out) {
  return Open(path, out, OpenOptions{});
}

Result Archive::Open(const std::string& path, Archive& out, const OpenOptions& options) {
  return detail::Guarded([&] {
    // Emptied before anything can fail, so after an error out does not still hold the archive it
    // had before.
    out = Archive();
    auto source = std::make_unique<Source>();
    std::string reason;
    if (!source->file.Open(path, reason)) return Result{Status::NotFound, reason};
    source->size = source->file.Size();
    return Load(std::move(source), path, options, out);
  });
}

Result Archive::OpenDescriptor(int fd, Archive& out) {
  return OpenDescriptor(fd, out, OpenOptions{});
}

Result Archive::OpenDescriptor(int fd, Archive& out, const OpenOptions& options) {
  return detail::Guarded([&] {
    out = Archive();
    auto source = std::make_unique<Source>();
    std::string reason;
    if (!source->file.OpenDescriptor(fd, reason)) return Result{Status::NotFound, reason};
    source->size = source->file.Size();
    // No path is known here, so messages name the number, for example "descriptor 5: read error".
    return Load(std::move(source), "descriptor " + std::to_string(fd), options, out);
  });
}

Result Archive::FromMemory(std::span<const uint8_t> bytes, Archive& out) {
  return FromMemory(bytes, out, OpenOptions{});
}

Result Archive::FromMemory(std::span<const uint8_t> bytes, Archive& out, const OpenOptions& options) {
  return detail::Guarded([&] {
    out = Archive();
    auto source = std::make_unique<Source>();
    source->kind = Source::Kind::Memory;
    // Only the span is kept, not a copy: the caller's bytes must stay in place and unchanged for
    // as long as the archive is used.
    source->memory = bytes;
    source->size = bytes.size();
    return Load(std::move(source), "memory", options, out);
  });
}

Result Archive::FromInput(std::unique_ptr<Input> input, Archive& out) {
  return FromInput(std::move(input), out, OpenOptions{});
}

Result Archive::FromInput(std::unique_ptr<Input> input, Archive& out, const OpenOptions& options) {
  return detail::Guarded([&] {
    out = Archive();
    if (input == nullptr) return Result{Status::InvalidArgument, "no input"};
    auto source = std::make_unique<Source>();
    source->kind = Source::Kind::Input;
    // Asked for before input is moved into the source on the next line, after which the parameter
    // is null. This size is then the limit for the walk and for unpacking.
    source->size = input->Size();
    source->input = std::move(input);
    return Load(std::move(source), "input", options, out);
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
    // Earlier contents are dropped even if the member is then refused. After a failure out may
    // hold part of the member, or all of it when only the CRC was wrong.
    out.clear();
    detail::VectorSink sink(out);
    return detail::UnpackMember(source_.get(), member, sink, progress);
  });
}

Result Archive::Test(const Member& member, Progress* progress) const {
  return detail::Guarded([&] {
    // Runs the full decoding with its size and CRC checks and throws the bytes away, so a result
    // here matches what unpacking would find, apart from failures to write.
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
  // The run knows only that the sink refused bytes; the writer knows why, so its reason replaces
  // the general message when it has one.
  if (result.status() == Status::WriteError && !writer.reason().empty()) return {Status::WriteError, writer.reason()};
  if (!result) return result;
  // Bytes still held are written only now, so a full disk may show up here, after the member
  // itself has passed its CRC check.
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
    // Reached only when the member has been decoded, checked and flushed, so a damaged member is
    // never placed at path.
    if (!file.Place(reason)) return Result{Status::WriteError, reason};
    return Result{};
  });
}

}  // namespace vark
