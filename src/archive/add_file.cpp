#include "archive/add_file.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_limits.h"
#include "archive/archive_run.h"
#include "archive/archive_time.h"
#include "archive/member_header.h"
#include "archive/member_packing.h"
#include "archive/methods.h"
#include "archive/pack_input.h"
#include "archive/packing_ahead.h"
#include "archive/run_switches.h"
#include "coding/zq_format.h"
#include "platform/file_services.h"
#include "select/mask.h"

namespace {

// Writes the header at the output's position, where the member starts; the
// member's data, run.header.packedSize bytes, follows it.
void WriteHeader(ArchiveRun& run, const FileEntry& entry, size_t pathLength) {
  const std::string_view name = entry.name;
  const std::vector<uint8_t> bytes =
      EncodeMemberHeader(run.header, name.substr(0, pathLength), name.substr(entry.dirLength));
  CheckArchiveEnd(run, FilePosition(run.outputHandle) + bytes.size() + run.header.packedSize);
  if (WriteFile(run.host, run.outputHandle, bytes.data(), bytes.size()) != static_cast<long>(bytes.size()))
    StopRun(ErrorCode::WriteError);
}

std::string ComparedName(const OptionSet& options, const FileEntry& entry) {
  return AddDot(options.noPaths ? entry.name.substr(entry.dirLength) : entry.name);
}

void EchoLine(void* run, uint8_t type, const std::string& name) {
  static_cast<ArchiveRun*>(run)->changes->MemberLine(type, name);
}

// Shows what the member's packing showed, as it would have appeared had
// the member been packed here.
void Replay(ArchiveRun& run, const MemberPacking& packing) {
  const CodecHooks& hooks = run.member.job().streams.hooks;
  for (const PackEvent& event : packing.events) {
    if (event.line) {
      run.changes->MemberLine(event.type, packing.name);
    } else if (!run.options.quiet && hooks.showProgress != nullptr) {
      for (uint32_t i = 0; i < event.repeats; ++i) hooks.showProgress(hooks.context, event.percentage);
    }
  }
}

// Writes the member's bytes where the output stands, from the place that
// holds them: memory, a file of their own, or the archive further on.
void WriteData(ArchiveRun& run, const PackPlace& place, uint32_t size) {
  if (size == 0) return;
  if (place.InMemory()) {
    if (WriteFile(run.host, run.outputHandle, place.memory().data(), size) != static_cast<long>(size))
      StopRun(ErrorCode::WriteError);
    return;
  }
  CodecJob& job = run.member.On(place.file(), run.outputHandle, size);
  // Behind the member in the archive, the archive's position is the writing one.
  FileAtSource behind(place.file(), place.base());
  if (place.file() == run.outputHandle) {
    job.streams.source = &behind;
  } else {
    SeekFile(place.file(), place.base());
  }
  job.streams.skipCopyCrc = true;
  const bool quiet = job.streams.quiet;
  job.streams.quiet = true;
  const CodecResult result = CopyStored(job.streams);
  job.streams.quiet = quiet;
  RaiseOnFailure(result);
}

// The first header fields of a member about to be packed or written.
void BeginMember(ArchiveRun& run, FileEntry& entry) {
  CountMemberWritten(run);
  entry.state = kStateStored;
  run.header.machineType = kMachineType;
  run.header.attributes = entry.attributes;
  run.header.time = DosToArchiveTime(DosDate(entry.dosDateTime), DosTime(entry.dosDateTime));
}

void TakeHeaderFields(ArchiveRun& run, const MemberPacking& packing) {
  // A file that grew past what the format's reader takes while it was
  // read cannot be stored as it was read.
  if (packing.originalSize > kMaxMemberSize) {
    run.host.failure.Note("read", HostPath(run.host, packing.name), EFBIG);
    StopRun(ErrorCode::ReadingError);
  }
  run.header.type = packing.type;
  run.header.originalSize = packing.originalSize;
  run.header.crc = packing.crc;
  run.header.packedSize = packing.packedSize;
}

// Writes a member packed ahead; false when its packing failed, for the
// caller to pack it here and meet the failure itself.
bool WritePackedAhead(ArchiveRun& run, FileEntry& entry, PackedAhead& ahead) {
  // One thread polls the break all through its members; a break that came
  // after the workers were done must stop the run all the same.
  const CodecHooks& hooks = run.member.job().streams.hooks;
  if (ahead.result == CodecResult::Ok && hooks.breakRequested != nullptr && hooks.breakRequested(hooks.context))
    ahead.result = CodecResult::Interrupted;
  if (ahead.result == CodecResult::Interrupted) {
    Replay(run, ahead.packing);
    run.packingAhead->Release(&ahead);
    RaiseOnFailure(CodecResult::Interrupted);
  }
  if (ahead.result != CodecResult::Ok) {
    run.packingAhead->Release(&ahead);
    return false;
  }
  BeginMember(run, entry);
  TakeHeaderFields(run, ahead.packing);
  Replay(run, ahead.packing);
  WriteHeader(run, entry, run.options.noPaths ? 0 : entry.dirLength);
  WriteData(run, ahead.packing.places[ahead.packing.chosen], ahead.packing.packedSize);
  run.packingAhead->Release(&ahead);
  run.changes->MemberPacked(run.header.packedSize, run.header.originalSize);
  return true;
}

// The packing on the run's own thread, kept for the room of its memory. Its
// first run goes straight into the archive; the HSC run of the whole-file
// pair into memory, or, for a file above the in-memory limit, into the
// archive behind the first run's bytes.
void PackHere(ArchiveRun& run, const FileEntry& entry, uint64_t dataStart) {
  if (run.packing == nullptr) run.packing = std::make_unique<MemberPacking>();
  MemberPacking& packing = *run.packing;
  packing.name = entry.name;
  packing.size = run.header.originalSize;
  packing.input = run.inputHandle;
  packing.report = &run.host;
  packing.places[0].UseFile(run.outputHandle, dataStart, &run.host);
  if (packing.size <= kInMemoryMemberLimit) {
    packing.places[1].UseMemory();
  } else {
    packing.places[1].UseFileBehind(packing.places[0]);
  }
  const PackEcho echo{EchoLine, &run, run.member.job().streams.hooks};
  RaiseOnFailure(PackMember(run.member.job(), packing, SwitchesOfRun(run.options), echo));
  if (packing.chosen != 0) {
    SeekFile(run.outputHandle, dataStart);
    WriteData(run, packing.places[packing.chosen], packing.packedSize);
  }
  TakeHeaderFields(run, packing);
}

}  // namespace

void AddFile(ArchiveRun& run, FileEntry& entry) {
  if (run.packingAhead != nullptr) {
    if (PackedAhead* ahead = run.packingAhead->Take(entry); ahead != nullptr && WritePackedAhead(run, entry, *ahead))
      return;
  }
  BeginMember(run, entry);
  FileHeader& header = run.header;
  // Reading needs no change of attributes here: a read-only file is readable.
  const bool isDirectory = (entry.attributes & 0x10) != 0;
  run.inputHandle = isDirectory ? kNoHandle : OpenToPack(run, entry);
  const size_t pathLength = run.options.noPaths ? 0 : entry.dirLength;
  const size_t nameLength = entry.name.size() - entry.dirLength;
  header.originalSize = isDirectory ? 0 : entry.size;
  const uint64_t memberStart = FilePosition(run.outputHandle);
  const uint64_t dataStart = memberStart + kMinHeaderBytes + pathLength + nameLength;
  if (header.originalSize == 0) {
    header.type = isDirectory ? kTypeDirectory : kTypeCpy;
    run.changes->MemberLine(header.type, entry.name);
    header.crc = 0;
    header.packedSize = 0;
  } else {
    PackHere(run, entry, dataStart);
  }
  CloseFile(run.inputHandle);
  SeekFile(run.outputHandle, dataStart + header.packedSize);
  TruncateFile(run.outputHandle);  // drops what a longer, discarded run wrote
  SeekFile(run.outputHandle, memberStart);
  WriteHeader(run, entry, pathLength);
  SeekFile(run.outputHandle, dataStart + header.packedSize);
  run.changes->MemberPacked(header.packedSize, header.originalSize);
}

GatheredMatch FindGatheredFile(ArchiveRun& run) {
  const FileHeader& header = run.header;
  const DosDateTime member = ArchiveTimeToDos(header.time);
  const std::string key = AddDot(header.path + header.name);
  GatheredMatch newer{Comparison::Newer};
  GatheredMatch older{Comparison::Older};
  for (FileEntry& entry : run.gathered.entries) {
    if (entry.state != kStateToAdd || ComparedName(run.options, entry) != key) continue;
    if (entry.dosDateTime == member) {
      if (entry.attributes == header.attributes && entry.size == header.originalSize)
        return GatheredMatch{Comparison::Identical, &entry};
      // Same time but another size or attributes: the file replaces its
      // member, so one name never gets two members.
      if (newer.entry == nullptr) newer.entry = &entry;
    } else if (static_cast<int32_t>(entry.dosDateTime) > static_cast<int32_t>(member)) {
      if (newer.entry == nullptr) newer.entry = &entry;
    } else if (older.entry == nullptr) {
      older.entry = &entry;
    }
  }
  if (newer.entry != nullptr) return newer;
  if (older.entry != nullptr) return older;
  return GatheredMatch{};
}

bool ReplaceMember(const ArchiveRun& run, GatheredMatch& match) {
  const bool keepsUnchanged = run.options.freshen || run.options.update;
  switch (match.result) {
    case Comparison::Identical:
      if (!keepsUnchanged) return true;
      match.entry->state = kStateKept;
      return false;
    case Comparison::Newer: return true;
    case Comparison::Older:
      if (!keepsUnchanged) return true;
      if (run.options.update) match.entry->state = kStateKept;
      return false;
    case Comparison::None: return false;
  }
  return false;
}
