// Writing archives: members packed by the add command's method choice
// (archive/member_packing.h), laid out as a new archive, into memory or
// streamed to a file, a descriptor or the caller's Output.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "api/archive_source.h"
#include "api/codec_runs.h"
#include "api/stored_names.h"
#include "api/writer_outputs.h"
#include "archive/archive_time.h"
#include "archive/member_header.h"
#include "coding/zq_format.h"
#include "platform/host_files.h"
#include "platform/own_file.h"
#include "vark/vark.h"

namespace vark {

// One engine serves every target: output decides where bytes go, while the engine counts members
// and guards the state. Once a member's bytes may have been put, it ends either in Kept, which
// counts it, or in Dropped, which tries to take it back.
struct ArchiveWriter::Engine {
  std::unique_ptr<CodecJob> job = detail::NewJob();
  MemberPacking packing;  // kept for the room its places take
  std::unique_ptr<detail::ArchiveOutput> output;
  // StreamOutput writes through this object without owning it, so it must stay here as long as
  // output is in use.
  std::unique_ptr<detail::DescriptorOutput> descriptor;  // the Output of a descriptor that cannot seek
  // Empty when no count was promised. When set, Ready refuses members beyond it and Finish refuses
  // an archive that holds fewer.
  std::optional<uint16_t> announced;
  uint16_t count = 0;
  bool streamed = false;
  bool finished = false;
  Result broken;  // once an output took part of a member and failed, every later call gets this

  // Whether another member may be added now.
  Result Ready() const {
    // A default Result is success and tests true, so this branch is taken only after a failure was
    // stored.
    if (!broken) return broken;
    if (finished) return {Status::InvalidArgument, "the archive is finished"};
    // count has 16 bits: one more member after 65535 would turn it to 0.
    if (count == kMaxMembers) return {Status::InvalidArgument, "an archive holds at most 65535 members"};
    if (announced && count == *announced)
      return {Status::InvalidArgument, "the archive announces " + std::to_string(*announced) + " members"};
    return {};
  }

  // A member that failed after some of it was written: a stream cannot
  // take it back, and is left failed.
  Result Dropped(Result failure) {
    // When the output can take the bytes back, the engine stays usable and count is unchanged, so
    // the next member takes the failed one's place. When it cannot, Ready and Finish return this
    // same failure from now on.
    if (!output->Drop()) broken = failure;
    return failure;
  }

  Result Kept() {
    // Raised before the output is told, so that Keep gets the total including this member: 3 after
    // the third.
    ++count;
    output->Keep(count);
    return {};
  }

  // Writes a member without data: its header only.
  Result AddHeader(const FileHeader& header, const std::string& path, const std::string& name) {
    const std::vector<uint8_t> bytes = EncodeMemberHeader(header, path, name);
    Result result = output->Put(bytes.data(), bytes.size());
    if (!result) return Dropped(result);
    return Kept();
  }

  // Packs size bytes (in memory at bytes, else read from file) as the
  // member with header's time and attributes.
  Result AddPacked(FileHeader header, const std::string& path, const std::string& name, const uint8_t* bytes,
                   int file, uint32_t size, const PackSettings& settings, Progress* progress) {
    // An empty file or buffer never reaches the codec. It becomes a stored member whose sizes and
    // CRC keep the values a new FileHeader starts with.
    if (size == 0) {
      header.type = kTypeCpy;
      return AddHeader(header, path, name);
    }
    MemberPacking& m = packing;
    m.name = path + name;
    m.size = size;
    m.input = file;
    m.inputBytes = bytes;
    m.report = nullptr;
    // The header is written after packing, since its type, sizes and CRC are known only then, but
    // its length is already fixed by the names: "DOCS\" and "A.TXT" add 10 bytes to the minimum.
    // Place gets this length before any packing is done.
    const auto headerSize = static_cast<uint32_t>(kMinHeaderBytes + path.size() + name.size());
    Result result = output->Place(m, headerSize);
    // Returned without Dropped, as neither the header nor packed data has been put yet.
    if (!result) return result;
    detail::ProgressHooks hooks(*job, progress);
    const PackEcho echo{nullptr, nullptr, hooks.hooks()};
    result = detail::FromCodec(PackMember(*job, m, detail::SwitchesFor(settings), echo), m.name);
    // packing outlives this call while the file and the buffer belong to the caller, so neither
    // may stay behind in it, whether packing worked or not.
    m.input = kNoHandle;
    m.inputBytes = nullptr;
    if (!result) return Dropped(result);
    // PackMember leaves the chosen method and the final figures in m; until they are copied,
    // header has only the time and attributes.
    header.type = m.type;
    header.originalSize = m.originalSize;
    header.packedSize = m.packedSize;
    header.crc = m.crc;
    const std::vector<uint8_t> head = EncodeMemberHeader(header, path, name);
    result = output->Put(head.data(), head.size());
    // The header goes first, then the data; a failure of either drops the whole member.
    if (result) result = output->PutPacked(m);
    if (!result) return Dropped(result);
    return Kept();
  }

  Result Stream(std::unique_ptr<detail::ArchiveOutput> to, std::optional<uint16_t> announcedCount) {
    output = std::move(to);
    announced = announcedCount;
    streamed = true;
    // Without an announced count 0 stands in for it, and Finish later hands the output the real
    // number. A failure here is stored at once, so no member can be added to a stream that never
    // began.
    Result result = output->Begin(announced.value_or(0));
    if (!result) broken = result;
    return result;
  }
};

namespace {

// Expects a date and time that CheckTime has accepted; every caller runs that first. Type, sizes
// and CRC are left for the caller to set.
FileHeader HeaderFor(const MemberInfo& info) {
  FileHeader header;
  header.time = DosToArchiveTime(DosDate(info.dosDateTime), DosTime(info.dosDateTime));
  header.attributes = info.attributes;
  return header;
}

// Run before anything is written, so a bad date costs the archive nothing and leaves the writer
// usable.
Result CheckTime(const std::string& what, uint32_t dosDateTime) {
  if (DosDateTimeValid(dosDateTime)) return {};
  return {Status::InvalidArgument, what + ": the date and time are no valid DOS date and time from 1980-01-01 to "
                                          "2106-02-06 06:28:14, which the archive time holds"};
}

// The folder of a stream's held members.
std::string SpillFolder(const StreamOptions& options) {
  // The caller's folder wins, then TMPDIR, then /tmp. A TMPDIR that is set but empty counts as not
  // set.
  if (!options.spillFolder.empty()) return options.spillFolder;
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace

// A writer starts out collecting into bytes_ and changes its target only if one of the Stream
// calls follows. The settings are not checked here, where no Result could be returned, but by each
// call that packs.
ArchiveWriter::ArchiveWriter(PackSettings settings) : settings_(settings), engine_(std::make_unique<Engine>()) {
  engine_->output = detail::MemoryOutput(bytes_);
  (void)engine_->output->Begin(0);
}

// Defaulted here because Engine is complete only in this file, and deleting it needs the complete
// type.
ArchiveWriter::~ArchiveWriter() = default;

uint16_t ArchiveWriter::memberCount() const { return engine_->count; }

Result ArchiveWriter::StreamToFile(const std::string& path) {
  return detail::Guarded([&] {
    // Members already collected in memory would not be carried over to the new output, so the
    // target can be chosen only before the first one, and only once.
    if (engine_->streamed || engine_->count != 0)
      return Result{Status::InvalidArgument, "a writer streams only from its start"};
    auto file = std::make_unique<NewFileAt>();
    std::string reason;
    if (!file->Create(path, reason)) return Result{Status::WriteError, reason};
    // Fetched in a statement of its own: arguments have no fixed order of evaluation, so within
    // the call below file might already have been moved from.
    const int fd = file->fd();
    bytes_.clear();
    return engine_->Stream(detail::PlacedOutput(fd, 0, std::move(file), path), std::nullopt);
  });
}

Result ArchiveWriter::StreamToDescriptor(int fd, const StreamOptions& options) {
  return detail::Guarded([&] {
    if (engine_->streamed || engine_->count != 0)
      return Result{Status::InvalidArgument, "a writer streams only from its start"};
    const std::string label = "descriptor " + std::to_string(fd);
    OutputDescriptor kind;
    std::string reason;
    if (!DescribeOutput(fd, kind, reason)) return Result{Status::WriteError, reason};
    bytes_.clear();
    // A descriptor written in place starts at its present position, not at 0, so what comes before
    // that in the file is left alone. It needs no announced count, and the null file says that
    // there is nothing to put in place at the end.
    if (kind.inPlace)
      return engine_->Stream(detail::PlacedOutput(fd, kind.position, nullptr, label), options.announcedCount);
    if (!options.announcedCount)
      return Result{Status::InvalidArgument, label + " cannot go back to write the member count: announce it"};
    engine_->descriptor = std::make_unique<detail::DescriptorOutput>(fd);
    return engine_->Stream(detail::StreamOutput(*engine_->descriptor, true, SpillFolder(options), label),
                           options.announcedCount);
  });
}

// Unlike a descriptor that cannot go back, an Output may come without an announced count;
// StreamOutput is told which case it is. output is used by reference until Finish, so the caller
// must keep it alive.
Result ArchiveWriter::StreamTo(Output& output, const StreamOptions& options) {
  return detail::Guarded([&] {
    if (engine_->streamed || engine_->count != 0)
      return Result{Status::InvalidArgument, "a writer streams only from its start"};
    bytes_.clear();
    return engine_->Stream(
        detail::StreamOutput(output, options.announcedCount.has_value(), SpillFolder(options), "output"),
        options.announcedCount);
  });
}

Result ArchiveWriter::AddMemory(const MemberInfo& info, std::span<const uint8_t> data, Progress* progress) {
  return detail::Guarded([&] {
    std::string path, name;
    // Each check runs only if those before it passed, so the first failure is the one reported and
    // nothing has been written by then.
    Result result = engine_->Ready();
    if (result) result = detail::SplitStoredName(info.storedName, path, name);
    if (result) result = detail::CheckSettings(settings_);
    if (result) result = CheckTime(info.storedName, info.dosDateTime);
    if (!result) return result;
    // Must come before the cast below, which would cut a size of 4 GiB + 1 down to 1.
    if (data.size() > kMaxMemberSize)
      return Result{Status::InvalidArgument, info.storedName + ": larger than 2 GiB - 1 bytes"};
    return engine_->AddPacked(HeaderFor(info), path, name, data.data(), kNoHandle,
                              static_cast<uint32_t>(data.size()), settings_, progress);
  });
}

Result ArchiveWriter::AddDirectory(const MemberInfo& info) {
  return detail::Guarded([&] {
    std::string path, name;
    Result result = engine_->Ready();
    if (result) result = detail::SplitStoredName(info.storedName, path, name);
    if (result) result = CheckTime(info.storedName, info.dosDateTime);
    if (!result) return result;
    // A folder is a header alone. Nothing is packed, so the settings are not checked and sizes and
    // CRC stay as a new FileHeader has them.
    FileHeader header = HeaderFor(info);
    header.type = kTypeDirectory;
    return engine_->AddHeader(header, path, name);
  });
}

Result ArchiveWriter::AddFile(const std::string& hostPath, const std::string& storedName, Progress* progress) {
  return detail::Guarded([&] {
    // Every limit is checked before a byte of the file is read.
    std::string path, name;
    Result result = engine_->Ready();
    if (result) result = detail::SplitStoredName(storedName, path, name);
    if (result) result = detail::CheckSettings(settings_);
    if (!result) return result;
    HostInput input;
    std::string reason;
    if (!OpenHostInput(hostPath, input, reason)) return Result{Status::NotFound, reason};
    // Time and attributes come from the file itself, so its time can only be checked after opening
    // it, and the message then names the host path.
    const MemberInfo info{storedName, input.attributes, input.dateTime};
    result = CheckTime(hostPath, info.dosDateTime);
    if (!result) return result;
    // A folder given as hostPath becomes a directory entry of its own; what is inside it is not
    // added.
    if (input.folder) {
      FileHeader header = HeaderFor(info);
      header.type = kTypeDirectory;
      return engine_->AddHeader(header, path, name);
    }
    if (input.size > kMaxMemberSize)
      return Result{Status::InvalidArgument, hostPath + ": larger than 2 GiB - 1 bytes"};
    // A null buffer with a descriptor makes the packing read from the file. input owns that
    // descriptor and stays open until the call returns.
    return engine_->AddPacked(HeaderFor(info), path, name, nullptr, input.file.fd(),
                              static_cast<uint32_t>(input.size), settings_, progress);
  });
}

// Copies header and packed data as one run of bytes, without unpacking: method, names, time and
// CRC stay as they were, and the writer's settings play no part. The CRC is not checked, so a
// member with damaged data is copied as it is.
Result ArchiveWriter::CopyMember(const Archive& from, const Member& member, Progress* progress) {
  return detail::Guarded([&] {
    Result result = engine_->Ready();
    if (!result) return result;
    const Archive::Source* source = from.source_.get();
    const std::string what = detail::MemberLabel(member);
    const uint64_t end = member.dataOffset + member.packedSize;
    // Offsets found by the walk always pass: a header lies behind the archive header and its data
    // behind it. A Member filled in by hand, with offsets left at 0, is turned away here.
    if (source == nullptr || member.headerOffset < kArchiveHeaderSize || member.dataOffset <= member.headerOffset)
      return Result{Status::InvalidArgument, what + ": not a member of this archive"};
    if (end > source->size) return Result{Status::Damaged, what + ": packed data run past the end of the archive"};
    uint8_t buffer[32 * 1024];
    for (uint64_t at = member.headerOffset; at < end;) {
      if (progress != nullptr) {
        progress->Advance(at - member.headerOffset, end - member.headerOffset);
        if (progress->Cancelled()) return engine_->Dropped({Status::Cancelled, what + ": cancelled"});
      }
      // A member of 70000 bytes goes in pieces of 32768, 32768 and 4464; a short read only makes
      // for more turns.
      const long got = source->ReadAt(at, buffer, static_cast<size_t>(std::min<uint64_t>(sizeof buffer, end - at)));
      // 0 is a failure too: end lies within the source's size, so the bytes should be there, and
      // going on would repeat the same read for ever.
      if (got <= 0) return engine_->Dropped({Status::ReadError, what + ": read error"});
      result = engine_->output->Put(buffer, static_cast<size_t>(got));
      if (!result) return engine_->Dropped(result);
      at += static_cast<uint64_t>(got);
    }
    return engine_->Kept();
  });
}

Result ArchiveWriter::Finish() {
  return detail::Guarded([&] {
    Engine& e = *engine_;
    if (!e.broken) return e.broken;
    if (e.finished) return Result{Status::InvalidArgument, "the archive is finished"};
    // With 3 announced and 2 added the header already promises a member that is not there. The
    // failure is kept, so adding the third afterwards is refused as well.
    if (e.announced && e.count != *e.announced) {
      e.broken = {Status::InvalidArgument, "the archive announces " + std::to_string(*e.announced) +
                                               " members but holds " + std::to_string(e.count)};
      return e.broken;
    }
    Result result = e.output->Finish(e.count);
    if (!result) {
      e.broken = result;
      return result;
    }
    // Set only on success; from then on Ready and a second Finish both refuse.
    e.finished = true;
    return Result{};
  });
}

Result ArchiveWriter::WriteTo(const std::string& path) const {
  return detail::Guarded([&] {
    if (engine_->streamed) return Result{Status::InvalidArgument, "a streamed archive is written as it goes"};
    NewFileAt file;
    std::string reason;
    // reason stays empty when the file was created but writing to it failed; the text then comes
    // from HostReason.
    if (!file.Create(path, reason) || !WriteAll(file.fd(), bytes_.data(), bytes_.size()))
      return Result{Status::WriteError, reason.empty() ? HostReason("write", path) : reason};
    // The file is put at path only after every byte was written, so a failed write does not leave
    // a partial archive there.
    if (!file.Place(reason)) return Result{Status::WriteError, reason};
    return Result{};
  });
}

}  // namespace vark
