// Writing archives: the method choice of the add command on bytes in
// memory, and the member layout of a new archive.
#include <algorithm>
#include <memory>
#include <span>
#include <string>

#include "api/codec_runs.h"
#include "archive/member_packing.h"
#include "archive/archive_time.h"
#include "archive/member_header.h"
#include "coding/zq_format.h"
#include "platform/host_files.h"
#include "vark/vark.h"

namespace vark {

struct ArchiveWriter::Engine {
  std::unique_ptr<CodecJob> job = detail::NewJob();
  uint16_t count = 0;
};

namespace {

constexpr uint32_t kMaxMemberSize = 0x7FFFFFFF;  // sizes are compared as signed numbers

// Splits and checks a stored name; the path keeps its final "\".
Result StoredName(const std::string& stored, std::string& path, std::string& name) {
  const size_t cut = stored.rfind('\\');
  path = cut == std::string::npos ? std::string() : stored.substr(0, cut + 1);
  name = cut == std::string::npos ? stored : stored.substr(cut + 1);
  for (std::string* part : {&path, &name})
    for (char& c : *part) {
      if (c == '\0' || static_cast<uint8_t>(c) == kStoredSeparator)
        return {Status::InvalidArgument, stored + ": a stored name cannot hold the bytes 0 or 0xFF"};
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    }
  if (name.empty() || name.size() > kMaxNameLength)
    return {Status::InvalidArgument, stored + ": a stored name has 1 to 12 characters"};
  if (path.size() > kMaxPathLength)
    return {Status::InvalidArgument, stored + ": a stored path has at most 67 characters"};
  return {};
}

struct Chosen {
  uint8_t type = kTypeCpy;
  std::vector<uint8_t> packed;
  uint32_t crcRegister = 0xFFFFFFFF;
};

// The add command's choice: forced method, both whole, or trials on the
// middle; a packed result larger than the data is stored instead.
Result Choose(CodecJob& job, const PackSettings& settings, std::span<const uint8_t> data, const std::string& what,
              Chosen& out) {
  const uint8_t* bytes = data.data();
  const auto size = static_cast<uint32_t>(data.size());
  const MethodRow& asc = *FindMethod(kTypeAsc);
  const MethodRow& hsc = *FindMethod(kTypeHsc);
  auto take = [&](const MethodRow& row, detail::PackRun& run) -> Result {
    Result result = detail::FromCodec(run.result, what);
    if (!result) return result;
    out.type = row.type;
    out.packed = std::move(run.packed);
    out.crcRegister = run.crcRegister;
    return {};
  };
  const MethodRow* single = nullptr;
  if (settings.choice == PackSettings::Choice::Forced) {
    single = FindMethod(static_cast<uint8_t>(settings.forced));
    if (single == nullptr || !single->HasData()) return {Status::InvalidArgument, what + ": no such packing method"};
  } else if (settings.choice == PackSettings::Choice::BothWhole || size <= kWholeFileLimit) {
    detail::PackRun a = detail::Pack(job, asc, bytes, size, settings);
    Result result = detail::FromCodec(a.result, what);
    if (!result) return result;
    detail::PackRun h = detail::Pack(job, hsc, bytes, size, settings);
    // ASC packs the same bytes the same way again: its first run stands in
    // for the archiver's second one.
    const bool hscWins =
        HscWinsWholeRun(static_cast<uint32_t>(a.packed.size()), static_cast<uint32_t>(h.packed.size()));
    result = hscWins ? take(hsc, h) : take(asc, a);
    if (!result) return result;
  } else {
    const uint32_t middle = size / 2;
    uint32_t a = 0, h = 0;
    Result result = detail::FromCodec(detail::Trial(job, asc, bytes, size, middle, settings, a), what);
    if (result) result = detail::FromCodec(detail::Trial(job, hsc, bytes, size, middle, settings, h), what);
    if (!result) return result;
    single = HscWinsTrial(a, h) ? &hsc : &asc;
  }
  if (single != nullptr) {
    detail::PackRun run = detail::Pack(job, *single, bytes, size, settings);
    Result result = take(*single, run);
    if (!result) return result;
  }
  if (out.packed.size() > size) {
    // The packing run's CRC already covers the data.
    out.type = kTypeCpy;
    out.packed.assign(data.begin(), data.end());
  }
  return {};
}

}  // namespace

ArchiveWriter::ArchiveWriter(PackSettings settings)
    : settings_(settings), engine_(std::make_unique<Engine>()), bytes_{kMagic0, kMagic1, 0, 0} {}

ArchiveWriter::~ArchiveWriter() = default;

uint16_t ArchiveWriter::memberCount() const { return engine_->count; }

namespace {

Result CheckSettings(const PackSettings& s) {
  if (s.searchDepth == 0 || s.distanceLimit == 0)
    return {Status::InvalidArgument, "the search depth and the distance limit are at least 1"};
  return {};
}

void AppendMember(std::vector<uint8_t>& archive, uint16_t& count, const FileHeader& header, const std::string& path,
                  const std::string& name, const std::vector<uint8_t>& packed) {
  const std::vector<uint8_t> head = EncodeMemberHeader(header, path, name);
  archive.insert(archive.end(), head.begin(), head.end());
  archive.insert(archive.end(), packed.begin(), packed.end());
  ++count;
  archive[2] = static_cast<uint8_t>(count);
  archive[3] = static_cast<uint8_t>(count >> 8);
}

FileHeader HeaderFor(const MemberInfo& info) {
  FileHeader header;
  header.time = DosToArchiveTime(DosDate(info.dosDateTime), DosTime(info.dosDateTime));
  header.attributes = info.attributes;
  return header;
}

}  // namespace

Result ArchiveWriter::AddMemory(const MemberInfo& info, std::span<const uint8_t> data) {
  std::string path, name;
  Result result = StoredName(info.storedName, path, name);
  if (result) result = CheckSettings(settings_);
  if (!result) return result;
  if (engine_->count == 0xFFFF) return {Status::InvalidArgument, "an archive holds at most 65535 members"};
  if (data.size() > kMaxMemberSize) return {Status::InvalidArgument, info.storedName + ": larger than 2 GiB - 1 bytes"};
  FileHeader header = HeaderFor(info);
  header.originalSize = static_cast<uint32_t>(data.size());
  Chosen chosen;
  if (!data.empty()) {
    result = Choose(*engine_->job, settings_, data, info.storedName, chosen);
    if (!result) return result;
  }
  header.type = chosen.type;
  header.packedSize = static_cast<uint32_t>(chosen.packed.size());
  header.crc = chosen.crcRegister ^ 0xFFFFFFFF;
  AppendMember(bytes_, engine_->count, header, path, name, chosen.packed);
  return {};
}

Result ArchiveWriter::AddDirectory(const MemberInfo& info) {
  std::string path, name;
  Result result = StoredName(info.storedName, path, name);
  if (!result) return result;
  if (engine_->count == 0xFFFF) return {Status::InvalidArgument, "an archive holds at most 65535 members"};
  FileHeader header = HeaderFor(info);
  header.type = kTypeDirectory;
  AppendMember(bytes_, engine_->count, header, path, name, {});
  return {};
}

Result ArchiveWriter::AddFile(const std::string& hostPath, const std::string& storedName) {
  DirEntry entry;
  std::string reason;
  if (!HostEntryOf(hostPath, entry, reason)) return {Status::NotFound, reason};
  const MemberInfo info{storedName, entry.attributes, entry.dateTime};
  if ((entry.attributes & kAttrDirectory) != 0) return AddDirectory(info);
  std::vector<uint8_t> data;
  if (!ReadHostFile(hostPath, data, reason)) return {Status::ReadError, reason};
  return AddMemory(info, data);
}

Result ArchiveWriter::WriteTo(const std::string& path) const {
  std::string reason;
  if (!WriteHostFileWhole(path, bytes_.data(), bytes_.size(), reason)) return {Status::WriteError, reason};
  return {};
}

}  // namespace vark
