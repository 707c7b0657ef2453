#include "archive/add_file.h"

#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_time.h"
#include "archive/driver_state.h"
#include "archive/file_header.h"
#include "archive/member_header.h"
#include "archive/member_job.h"
#include "archive/methods.h"
#include "archive/packing_ahead.h"
#include "coding/zq_format.h"
#include "platform/console.h"
#include "platform/fatal_error.h"
#include "platform/file_services.h"
#include "select/mask.h"
#include "select/options.h"

namespace {

// The member's line as last shown; a log gets it once, with the ratio, since
// only a screen can overwrite the texts of the trial runs.
std::string packingLine;

void ShowLine(std::string line) {
  if (!Options.quiet && MessagesOnTerminal()) WriteMessage("\r" + line);
  packingLine = std::move(line);
  RememberProgressPosition();
}

void ShowPacking(const FileEntry& entry, uint8_t type) {
  ShowLine(std::string("Packing ") + MethodName(type) + " " + entry.name);
}

void ShowRatio() {
  std::string ratio = "100.0%";
  if (Header.originalSize != 0) {
    uint64_t scaled = uint64_t{Header.packedSize} * 100;
    uint64_t r = scaled / Header.originalSize;
    if (r < 100) {
      unsigned tenth = static_cast<unsigned>((scaled % Header.originalSize) * 10 / Header.originalSize);
      ratio = {static_cast<char>('0' + r / 10), static_cast<char>('0' + r % 10), '.', static_cast<char>('0' + tenth),
               '%'};
    }
  }
  if (MessagesOnTerminal()) {
    MoveToProgressPosition();
    WriteConsoleDevice(ratio + "\r\n");
  } else {
    WriteMessage(packingLine + " " + ratio + "\n");
  }
}

// The job on the member's file and the archive being written, with the
// switches of this run.
CodecJob& Job() {
  CodecJob& job = MemberJobOn(Driver.inputHandle, Driver.outputHandle, Header.originalSize);
  job.searchDepth = static_cast<uint16_t>(Options.searchDepth);
  job.distanceLimit = static_cast<uint16_t>(Options.distanceLimit);
  return job;
}

void Pack(uint8_t type) {
  const MethodRow* method = FindMethod(type);
  RaiseOnFailure(method->pack(Job()));
  Header.type = method->type;
}

uint32_t PackedSize() { return MemberJob().streams.outputTotal; }

uint32_t Trial(uint8_t type) {
  RaiseOnFailure(FindMethod(type)->trial(Job(), kTrialBudget));
  return PackedSize();
}

void Rewind(uint32_t dataStart) {
  SeekFile(Driver.inputHandle, 0);
  SeekFile(Driver.outputHandle, dataStart);
}

void ChooseAndPack(const FileEntry& entry, uint32_t dataStart) {
  const uint32_t size = Header.originalSize;
  if (size == 0) {
    MemberJob().streams.outputTotal = 0;
    if (entry.attributes & 0x10) {
      ShowLine("Storing " + entry.name);
      Header.type = kTypeDirectory;
    } else {
      ShowPacking(entry, kTypeCpy);
      Header.type = kTypeCpy;
    }
    return;
  }
  if (Options.methodForced) {
    ShowPacking(entry, Options.method);
    Pack(Options.method);
    return;
  }
  if (Options.method != 0 || size <= kWholeFileLimit) {
    ShowPacking(entry, kTypeAsc);
    Pack(kTypeAsc);
    const uint32_t asc = PackedSize();
    Rewind(dataStart);
    ShowPacking(entry, kTypeHsc);
    Pack(kTypeHsc);
    if (!HscWinsWholeRun(asc, PackedSize())) {
      Rewind(dataStart);
      ShowPacking(entry, kTypeAsc);
      Pack(kTypeAsc);
    }
    return;
  }
  const uint32_t middle = FileLength(Driver.inputHandle) / 2;
  SeekFile(Driver.inputHandle, middle);
  const uint32_t a = Trial(kTypeAsc);
  SeekFile(Driver.inputHandle, middle);
  const uint32_t h = Trial(kTypeHsc);
  Rewind(dataStart);
  if (HscWinsTrial(a, h)) {
    ShowPacking(entry, kTypeHsc);
    Pack(kTypeHsc);
  } else {
    ShowPacking(entry, kTypeAsc);
    Pack(kTypeAsc);
  }
}

void WriteHeader(const FileEntry& entry, size_t pathLength) {
  const std::string_view name = entry.name;
  const std::vector<uint8_t> bytes =
      EncodeMemberHeader(Header, name.substr(0, pathLength), name.substr(entry.dirLength));
  if (WriteFile(Driver.outputHandle, bytes.data(), bytes.size()) != static_cast<long>(bytes.size()))
    FatalError(ErrorCode::WriteError);
}

std::string ComparedName(const FileEntry& entry) {
  return AddDot(Options.noPaths ? entry.name.substr(entry.dirLength) : entry.name);
}

// Shows what the member's packing showed, as it would have appeared had
// the member been packed here.
void Replay(const PackedAhead& ahead) {
  const CodecHooks& hooks = MemberJob().streams.hooks;
  for (const PackEvent& event : ahead.events) {
    if (!event.line.empty()) {
      ShowLine(event.line);
    } else if (!Options.quiet && hooks.showProgress != nullptr) {
      hooks.showProgress(hooks.context, event.percentage);
    }
  }
}

void WriteData(const PackedAhead& ahead) {
  const uint32_t size = ahead.packedSize;
  if (size == 0) return;
  if (ahead.spillHandle[ahead.chosen] == kNoHandle) {
    if (WriteFile(Driver.outputHandle, ahead.bytes[ahead.chosen].data(), size) != static_cast<long>(size))
      FatalError(ErrorCode::WriteError);
    return;
  }
  const Handle spill = ahead.spillHandle[ahead.chosen];
  SeekFile(spill, 0);
  CodecJob& job = MemberJobOn(spill, Driver.outputHandle, size);
  job.streams.skipCopyCrc = true;
  const bool quiet = job.streams.quiet;
  job.streams.quiet = true;
  RaiseOnFailure(CopyStored(job.streams));
  job.streams.quiet = quiet;
}

// Writes a member packed ahead; false when its packing failed, for the
// caller to pack it here and meet the failure itself.
bool WritePackedAhead(FileEntry& entry, PackedAhead& ahead) {
  if (ahead.result == CodecResult::Interrupted) {
    Replay(ahead);
    ReleasePackedAhead(&ahead);
    RaiseOnFailure(CodecResult::Interrupted);
  }
  if (ahead.result != CodecResult::Ok) {
    ReleasePackedAhead(&ahead);
    return false;
  }
  entry.state = kStateStored;
  Header.machineType = kMachineType;
  Header.attributes = entry.attributes;
  ++Archive.memberCount;
  Header.time = DosToArchiveTime(DosDate(entry.dosDateTime), DosTime(entry.dosDateTime));
  Header.type = ahead.type;
  Header.originalSize = ahead.originalSize;
  Header.crc = ahead.crc;
  Header.packedSize = ahead.packedSize;
  Replay(ahead);
  WriteHeader(entry, Options.noPaths ? 0 : entry.dirLength);
  WriteData(ahead);
  ReleasePackedAhead(&ahead);
  if (!Options.quiet) ShowRatio();
  return true;
}

}  // namespace

void AddFile(FileEntry& entry) {
  if (PackedAhead* ahead = TakePackedAhead(entry); ahead != nullptr && WritePackedAhead(entry, *ahead)) return;
  entry.state = kStateStored;
  Header.machineType = kMachineType;
  Header.attributes = entry.attributes;
  ++Archive.memberCount;
  // Reading needs no change of attributes here: a read-only file is readable.
  const bool isDirectory = (entry.attributes & 0x10) != 0;
  Driver.inputHandle = isDirectory ? kNoHandle : OpenForReading(entry.name);
  const size_t pathLength = Options.noPaths ? 0 : entry.dirLength;
  const size_t nameLength = entry.name.size() - entry.dirLength;
  Header.time = DosToArchiveTime(DosDate(entry.dosDateTime), DosTime(entry.dosDateTime));
  Header.originalSize = isDirectory ? 0 : entry.size;
  const uint32_t memberStart = FilePosition(Driver.outputHandle);
  const uint32_t dataStart = memberStart + kMinHeaderBytes + static_cast<uint32_t>(pathLength + nameLength);
  SeekFile(Driver.outputHandle, dataStart);
  CodingStreams& streams = MemberJob().streams;
  streams.crc = 0xFFFFFFFF;
  ChooseAndPack(entry, dataStart);
  // A file that changed length while it was read is stored as it was read:
  // the sizes and CRC always describe the bytes in the member.
  if (Header.type == kTypeAsc || Header.type == kTypeHsc) Header.originalSize = streams.inputTotal;
  if (streams.outputTotal > Header.originalSize) {
    Rewind(dataStart);
    ShowPacking(entry, kTypeCpy);
    Job().streams.skipCopyCrc = true;  // the packing run's CRC already covers the file
    RaiseOnFailure(CopyStored(streams));
    Header.type = kTypeCpy;
  }
  Header.crc = streams.crc ^ 0xFFFFFFFF;
  CloseFile(Driver.inputHandle);
  Header.packedSize = streams.outputTotal;
  TruncateFile(Driver.outputHandle);  // drops what a longer, discarded run wrote
  SeekFile(Driver.outputHandle, memberStart);
  WriteHeader(entry, pathLength);
  SeekFile(Driver.outputHandle, dataStart + Header.packedSize);
  if (!Options.quiet) ShowRatio();
}

GatheredMatch FindGatheredFile() {
  const DosDateTime member = ArchiveTimeToDos(Header.time);
  const std::string key = AddDot(Header.path + Header.name);
  GatheredMatch newer{Comparison::Newer};
  GatheredMatch older{Comparison::Older};
  for (FileEntry& entry : Files.entries) {
    if (entry.state != kStateToAdd || ComparedName(entry) != key) continue;
    if (entry.dosDateTime == member) {
      if (entry.attributes == Header.attributes && entry.size == Header.originalSize)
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

bool ReplaceMember(GatheredMatch& match) {
  const bool keepsUnchanged = Options.freshen || Options.update;
  switch (match.result) {
    case Comparison::Identical:
      if (!keepsUnchanged) return true;
      match.entry->state = kStateKept;
      return false;
    case Comparison::Newer: return true;
    case Comparison::Older:
      if (!keepsUnchanged) return true;
      if (Options.update) match.entry->state = kStateKept;
      return false;
    case Comparison::None: return false;
  }
  return false;
}
