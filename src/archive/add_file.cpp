#include "archive/add_file.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_limits.h"
#include "archive/archive_time.h"
#include "archive/driver_state.h"
#include "archive/file_header.h"
#include "archive/member_header.h"
#include "archive/member_job.h"
#include "archive/member_packing.h"
#include "archive/methods.h"
#include "archive/pack_input.h"
#include "archive/packing_ahead.h"
#include "archive/run_switches.h"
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

void ShowLine(const std::string& text) {
  std::string line = Printable(text);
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

// Writes the header at the output's position, where the member starts; the
// member's data, Header.packedSize bytes, follows it.
void WriteHeader(const FileEntry& entry, size_t pathLength) {
  const std::string_view name = entry.name;
  const std::vector<uint8_t> bytes =
      EncodeMemberHeader(Header, name.substr(0, pathLength), name.substr(entry.dirLength));
  CheckArchiveEnd(FilePosition(Driver.outputHandle) + bytes.size() + Header.packedSize);
  if (WriteFile(Driver.outputHandle, bytes.data(), bytes.size()) != static_cast<long>(bytes.size()))
    FatalError(ErrorCode::WriteError);
}

std::string ComparedName(const FileEntry& entry) {
  return AddDot(Options.noPaths ? entry.name.substr(entry.dirLength) : entry.name);
}

// Shows what the member's packing showed, as it would have appeared had
// the member been packed here.
void Replay(const MemberPacking& packing) {
  const CodecHooks& hooks = MemberJob().streams.hooks;
  for (const PackEvent& event : packing.events) {
    if (!event.line.empty()) {
      ShowLine(event.line);
    } else if (!Options.quiet && hooks.showProgress != nullptr) {
      for (uint32_t i = 0; i < event.repeats; ++i) hooks.showProgress(hooks.context, event.percentage);
    }
  }
}

void EchoLine(const std::string& line) { ShowLine(line); }

// Writes the member's bytes where the output stands, from the place that
// holds them: memory, a file of their own, or the archive further on.
void WriteData(const PackPlace& place, uint32_t size) {
  if (size == 0) return;
  if (place.InMemory()) {
    if (WriteFile(Driver.outputHandle, place.memory().data(), size) != static_cast<long>(size))
      FatalError(ErrorCode::WriteError);
    return;
  }
  CodecJob& job = MemberJobOn(place.file(), Driver.outputHandle, size);
  // Behind the member in the archive, the archive's position is the writing one.
  FileAtSource behind(place.file(), place.base());
  if (place.file() == Driver.outputHandle) {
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
void BeginMember(FileEntry& entry) {
  CountMemberWritten();
  entry.state = kStateStored;
  Header.machineType = kMachineType;
  Header.attributes = entry.attributes;
  Header.time = DosToArchiveTime(DosDate(entry.dosDateTime), DosTime(entry.dosDateTime));
}

void TakeHeaderFields(const MemberPacking& packing) {
  // A file that grew past what the format's reader takes while it was
  // read cannot be stored as it was read.
  if (packing.originalSize > kMaxMemberSize) {
    NoteHostOperation("read", HostPath(packing.name), EFBIG);
    FatalError(ErrorCode::ReadingError);
  }
  Header.type = packing.type;
  Header.originalSize = packing.originalSize;
  Header.crc = packing.crc;
  Header.packedSize = packing.packedSize;
}

// Writes a member packed ahead; false when its packing failed, for the
// caller to pack it here and meet the failure itself.
bool WritePackedAhead(FileEntry& entry, PackedAhead& ahead) {
  // One thread polls the break all through its members; a break that came
  // after the workers were done must stop the run all the same.
  const CodecHooks& hooks = MemberJob().streams.hooks;
  if (ahead.result == CodecResult::Ok && hooks.breakRequested != nullptr && hooks.breakRequested(hooks.context))
    ahead.result = CodecResult::Interrupted;
  if (ahead.result == CodecResult::Interrupted) {
    Replay(ahead.packing);
    ReleasePackedAhead(&ahead);
    RaiseOnFailure(CodecResult::Interrupted);
  }
  if (ahead.result != CodecResult::Ok) {
    ReleasePackedAhead(&ahead);
    return false;
  }
  BeginMember(entry);
  TakeHeaderFields(ahead.packing);
  Replay(ahead.packing);
  WriteHeader(entry, Options.noPaths ? 0 : entry.dirLength);
  WriteData(ahead.packing.places[ahead.packing.chosen], ahead.packing.packedSize);
  ReleasePackedAhead(&ahead);
  if (!Options.quiet) ShowRatio();
  return true;
}

// The packing on this thread, kept for the room of its memory. Its first
// run goes straight into the archive; the HSC run of the whole-file pair
// into memory, or, for a file above the in-memory limit, into the archive
// behind the first run's bytes.
MemberPacking& HerePacking() {
  static MemberPacking packing;
  return packing;
}

void PackHere(const FileEntry& entry, uint64_t dataStart) {
  MemberPacking& packing = HerePacking();
  packing.name = entry.name;
  packing.size = Header.originalSize;
  packing.input = Driver.inputHandle;
  packing.reported = true;
  packing.places[0].UseFile(Driver.outputHandle, dataStart, true);
  if (packing.size <= kInMemoryMemberLimit) {
    packing.places[1].UseMemory();
  } else {
    packing.places[1].UseFileBehind(packing.places[0]);
  }
  const PackEcho echo{EchoLine, MemberJob().streams.hooks};
  RaiseOnFailure(PackMember(MemberJob(), packing, SwitchesOfRun(), echo));
  if (packing.chosen != 0) {
    SeekFile(Driver.outputHandle, dataStart);
    WriteData(packing.places[packing.chosen], packing.packedSize);
  }
  TakeHeaderFields(packing);
}

}  // namespace

void AddFile(FileEntry& entry) {
  if (PackedAhead* ahead = TakePackedAhead(entry); ahead != nullptr && WritePackedAhead(entry, *ahead)) return;
  BeginMember(entry);
  // Reading needs no change of attributes here: a read-only file is readable.
  const bool isDirectory = (entry.attributes & 0x10) != 0;
  Driver.inputHandle = isDirectory ? kNoHandle : OpenToPack(entry);
  const size_t pathLength = Options.noPaths ? 0 : entry.dirLength;
  const size_t nameLength = entry.name.size() - entry.dirLength;
  Header.originalSize = isDirectory ? 0 : entry.size;
  const uint64_t memberStart = FilePosition(Driver.outputHandle);
  const uint64_t dataStart = memberStart + kMinHeaderBytes + pathLength + nameLength;
  if (Header.originalSize == 0) {
    if (isDirectory) {
      ShowLine("Storing " + entry.name);
      Header.type = kTypeDirectory;
    } else {
      ShowPacking(entry, kTypeCpy);
      Header.type = kTypeCpy;
    }
    Header.crc = 0;
    Header.packedSize = 0;
  } else {
    PackHere(entry, dataStart);
  }
  CloseFile(Driver.inputHandle);
  SeekFile(Driver.outputHandle, dataStart + Header.packedSize);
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
