#include "archive/extraction.h"

#include <cerrno>
#include <deque>
#include <memory>
#include <string>

#include "archive/archive_walk.h"
#include "archive/archive_time.h"
#include "archive/member_job.h"
#include "archive/member_selection.h"
#include "archive/member_target.h"
#include "archive/methods.h"
#include "archive/safe_target.h"
#include "archive/unpacking_ahead.h"
#include "coding/zq_format.h"
#include "platform/extraction_target.h"
#include "platform/file_services.h"

namespace {

// A folder that cannot be made ends the run: nothing below it can be written.
[[noreturn]] void CannotMake(const MakeFailure& failure) {
  StopRunOnHost("make directory", failure.dosName, failure.error);
}

// Enters the member's folder below the extraction folder; with `make`, the
// missing folders are made, parents first, each told as FolderMade.
FolderCheck EnterTargetFolder(ArchiveRun& run, const std::string& folder, bool make) {
  FolderMade made;
  if (make) made = [&run](const std::string& dosName) { run.events.FolderMade(dosName); };
  const FolderCheck check = run.target.EnterMemberFolder(folder, made);
  if (check == FolderCheck::CannotMake) CannotMake(run.target.madeFailure());
  return check;
}

// Unpacks the member whose packed bytes start at dataStart, on the run's own
// thread, into run.outputHandle (counting only when testing). False when the
// stream is damaged.
bool UnpackMemberAt(ArchiveRun& run, uint64_t dataStart) {
  const FileHeader& header = run.header;
  CodecJob& job = run.member.OnAt(run.archiveHandle, dataStart, run.outputHandle, header.originalSize);
  const MethodRow* method = FindMethod(header.type);
  // Directory and special entries produce nothing.
  const CodecResult result = method->HasData() ? method->unpack(job) : CodecResult::Ok;
  RaiseOnFailure(result);
  return result != CodecResult::Damaged;
}

void CouldNotCreate(ArchiveRun& run, const std::string& target) {
  run.events.CouldNotCreate(target, run.host.failure.Take());
}

// The unpacked length must be the stated one: a stream that ends early at
// its end symbol, or runs past the size, is damaged whatever its CRC.
bool LengthMatches(const FileHeader& header, uint32_t produced, bool damaged) {
  if (header.originalSize == 0) return true;
  if (!FindMethod(header.type)->HasData()) return true;
  return produced == header.originalSize && !damaged;
}

// The member's file is written under a temporary name in its folder and
// takes its name only when complete; missing folders are made first.
// Unsafe when a link turned up on the way meanwhile.
FolderCheck CreateTarget(ArchiveRun& run, const std::string& folder, const std::string& leaf, FolderCheck entered) {
  if (entered != FolderCheck::Ready) entered = EnterTargetFolder(run, folder, true);
  if (entered != FolderCheck::Ready) return entered;
  run.outputHandle = run.target.CreateTargetFile(leaf);
  return run.outputHandle == kNoHandle ? FolderCheck::NotAFolder : FolderCheck::Ready;
}

void RefuseUnsafe(ArchiveRun& run) { run.events.UnsafePath(run.header.path + run.header.name); }

// A member whose header has been read, waiting for its turn; its bytes may
// be unpacked ahead meanwhile.
struct PendingMember {
  FileHeader header;
  uint64_t dataStart = 0;
  std::unique_ptr<UnpackedMember> run;  // none: unpacked in its turn
  // Damage salvage skipped before it, told in its turn; only that when no
  // member is selected.
  uint64_t skippedFrom = 0;
  uint64_t skipped = 0;
  bool selected = true;
};

// Unpacks the member in its turn: takes what was unpacked ahead, showing the
// percentages its run recorded and writing its bytes, or unpacks it here. A
// run ahead that stopped other than on damage is made again here, on the
// run's own thread, which meets the failure itself and ends the run as one
// thread does. Leaves the CRC register and count in the member job's
// streams; false when the stream is damaged.
bool UnpackInTurn(ArchiveRun& run, PendingMember& member) {
  CodingStreams& streams = run.member.job().streams;
  streams.crc = 0xFFFFFFFF;
  streams.outputTotal = 0;
  UnpackedMember* ahead = member.run.get();
  if (ahead == nullptr) return run.header.originalSize == 0 || UnpackMemberAt(run, member.dataStart);
  run.unpackingAhead->WaitFor(*ahead);
  if (ahead->result != CodecResult::Ok && ahead->result != CodecResult::Damaged)
    return UnpackMemberAt(run, member.dataStart);
  const CodecHooks& hooks = streams.hooks;
  // One thread polls the break all through its members; a break that came
  // after the workers were done must stop the run all the same.
  if (hooks.breakRequested != nullptr && hooks.breakRequested(hooks.context)) RaiseOnFailure(CodecResult::Interrupted);
  if (!run.options.quiet && hooks.showProgress != nullptr)
    for (const ProgressRun& shown : ahead->progress)
      for (uint32_t i = 0; i < shown.repeats; ++i) hooks.showProgress(hooks.context, shown.percentage);
  if (!run.options.test) {
    ReportedFileSink sink(run.host);
    sink.Use(run.outputHandle);
    if (!sink.Write(ahead->bytes(), ahead->held())) RaiseOnFailure(CodecResult::WriteError);
  }
  streams.crc = ahead->crc;
  streams.outputTotal = ahead->outputTotal;
  return ahead->result == CodecResult::Ok;
}

// One member in archive order: the safety checks, the question, the file,
// the unpacking and the verdict. False when the answer was q.
bool ExtractInTurn(ArchiveRun& run, PendingMember& member) {
  OptionSet& options = run.options;
  FileHeader& header = run.header;
  header = member.header;
  const bool isDirectory = (header.attributes & 0x10) != 0;
  bool placed = true;  // the member's file took its name
  std::string target = header.path + header.name;  // testing shows the stored path
  if (!options.test) {
    // Checked before anything is asked or made: the folders on the way that
    // exist are entered by handle, and a link among them refuses the member.
    std::string folder, leaf;
    FolderCheck entered = FolderCheck::Unsafe;
    if (SafeMemberTarget(header.path, header.name, !options.noPaths, target)) {
      SplitTarget(target, folder, leaf);
      entered = EnterTargetFolder(run, folder, false);
    }
    if (entered == FolderCheck::Unsafe) {
      RefuseUnsafe(run);
      return true;
    }
    target = options.extractPath + folder + leaf;
    if (isDirectory) {
      entered = EnterTargetFolder(run, folder, true);
      if (entered == FolderCheck::Unsafe) {
        RefuseUnsafe(run);
        return true;
      }
      if (entered != FolderCheck::Ready) StopRunOnHost("make directory", target, ENOTDIR);
      switch (run.target.MakeFolderEntry(leaf, target)) {
        case ExtractionTarget::FolderEntry::Made: run.events.FolderMade(target); break;
        case ExtractionTarget::FolderEntry::CannotMake: CannotMake(run.target.madeFailure());
        case ExtractionTarget::FolderEntry::Folder:
        case ExtractionTarget::FolderEntry::Other: break;
      }
    } else {
      if (!options.overwriteAll && entered == FolderCheck::Ready && run.target.EntryExists(leaf)) {
        switch (run.events.AskOverwrite(target)) {
          case OverwriteAnswer::Quit: return false;
          case OverwriteAnswer::No: return true;
          case OverwriteAnswer::All: options.overwriteAll = true; break;
          case OverwriteAnswer::Yes: break;
        }
      }
      entered = CreateTarget(run, folder, leaf, entered);
      if (entered == FolderCheck::Unsafe) {
        RefuseUnsafe(run);
        return true;
      }
      if (entered != FolderCheck::Ready) {
        CouldNotCreate(run, target);
        return true;
      }
    }
  }
  if (isDirectory) {
    run.events.DirectoryMemberDone();
    return true;
  }
  const uint32_t storedCrc = header.crc;
  run.events.MemberBegins(header.type, target);
  const bool damaged = !UnpackInTurn(run, member);
  const CodingStreams& streams = run.member.job().streams;
  header.crc = streams.crc ^ 0xFFFFFFFF;
  if (!options.test) {
    // Also after a CRC error: the bytes may be worth saving, and the
    // verdict says what they are.
    placed = PlaceMemberFile(run.target, run.outputHandle,
                             options.touch ? std::nullopt : std::optional(ArchiveTimeToDos(header.time)),
                             header.attributes);
  }
  run.events.Verdict(header.type, target, header.crc == storedCrc && LengthMatches(header, streams.outputTotal, damaged));
  if (!placed) CouldNotCreate(run, target);
  return true;
}

// Whether a member is unpacked ahead: one with data, and, when its bytes are
// kept, not larger than the in-memory limit.
bool UnpackedAhead(const OptionSet& options, const FileHeader& header) {
  if ((header.attributes & 0x10) != 0 || header.originalSize == 0) return false;
  if (!FindMethod(header.type)->HasData()) return false;
  return options.test || header.originalSize <= kUnpackAheadLimit;
}

// Members waiting for their turn, at most: enough to reach the long ones of
// an archive of small files early. The unpacked bytes held have their own
// bound.
constexpr size_t kPendingMembers = 1024;
// Extracting, a member from this size on is unpacked before the smaller
// ones posted earlier: one long member started late would be the last to
// end. The small ones keep their order, which the thread that writes them
// follows. Testing writes nothing, so there every member goes by its size.
constexpr uint32_t kLongMember = 64u << 10;

uint64_t UnpackWeight(const OptionSet& options, const FileHeader& header) {
  return options.test || header.originalSize >= kLongMember ? header.originalSize : 0;
}

void Extract(ArchiveRun& run) {
  const OptionSet& options = run.options;
  run.target.SetFolder(options.extractPath);
  PrepareMemberJob(run, true, options.test);
  bool quit = false;
  // With workers, members are handed out as their headers are read, with a
  // bounded number waiting and their unpacked bytes held in the crew's ring,
  // and taken in archive order; with one thread (or none started) each is
  // taken as it is read.
  bool ahead = false;
  if (run.threads > 1) {
    run.unpackingAhead = std::make_unique<UnpackingAhead>();
    ahead = run.unpackingAhead->Start(run.threads, run.archiveHandle, options.quiet, !options.test,
                                      run.member.job().streams.hooks) > 0;
  }
  const size_t window = ahead ? kPendingMembers : 0;
  std::deque<PendingMember> pending;
  // The workers must be done with the members waiting before those go, also
  // when the run stops on the way.
  struct StopFirst {
    UnpackingAhead* crew;
    ~StopFirst() {
      if (crew != nullptr) crew->Stop();
    }
  } stopFirst{run.unpackingAhead.get()};
  const auto takeFront = [&] {
    PendingMember& front = pending.front();
    if (!quit && front.skipped != 0) run.events.DamageSkipped(front.skippedFrom, front.skipped);
    if (!quit && front.selected) quit = !ExtractInTurn(run, front);
    // A member refused or not to be overwritten was never waited for; its
    // worker must be done with it before its room goes.
    if (front.run != nullptr) run.unpackingAhead->Release(*front.run);
    pending.pop_front();
  };
  const ArchiveState& archive = run.archive;
  bool read = false;
  while (!quit && (read = ReadNextHeader(run))) {
    const uint64_t next = NextMemberPosition(run.archive, run.header);
    const bool selected = Selected(run, run.header);
    // Skipped damage waits for its turn too: its line comes where one
    // thread would write it.
    if (selected || archive.skipLength != 0) {
      PendingMember& member = pending.emplace_back();
      member.skippedFrom = archive.skipFrom;
      member.skipped = archive.skipLength;
      member.selected = selected;
    }
    if (selected) {
      PendingMember& member = pending.back();
      member.header = run.header;
      member.dataStart = run.archive.headerStart + run.header.headerLength;
      // From here on only the member's own copy: taking an earlier member
      // makes the run's header that member's.
      const FileHeader& header = member.header;
      if (ahead && UnpackedAhead(options, header)) {
        auto unpacked =
            std::make_unique<UnpackedMember>(header.type, member.dataStart, header.originalSize, !options.test);
        // Room for its bytes first: earlier members are taken until there is
        // (with none left the ring is empty, and room for any member).
        bool posted;
        while (!(posted = run.unpackingAhead->Post(*unpacked, UnpackWeight(options, header))) && pending.size() > 1 &&
               !quit)
          takeFront();
        if (posted) member.run = std::move(unpacked);
      }
    }
    run.archive.position = next;
    while (!quit && !pending.empty() &&
           (pending.size() > window || pending.front().run == nullptr ||
            run.unpackingAhead->Done(*pending.front().run)))
      takeFront();
  }
  while (!quit && !pending.empty()) takeFront();
  if (stopFirst.crew != nullptr) stopFirst.crew->Stop();
  CloseFile(run.archiveHandle);
  if (quit) return;
  // The damage the last read skipped, up to the end.
  if (!read && archive.skipLength != 0) run.events.DamageSkipped(archive.skipFrom, archive.skipLength);
  // The walk stops at the first header it cannot take; members the archive
  // header announces beyond it are lost, as the listing says too.
  if (run.archive.membersRead < run.archive.announced && EndedEarly(run)) run.events.ArchiveEndedEarly();
  TellUnusedMasks(run);
}

}  // namespace

RunOutcome OpenArchiveToRead(ArchiveRun& run, bool ownProgram) {
  return Guarded(run, [&] {
    run.archive.salvage = run.options.keepGoing;
    if (ownProgram) {
      OpenOwnArchive(run);
    } else {
      OpenArchiveOrProgram(run);
    }
  });
}

RunOutcome ExtractMembers(ArchiveRun& run) {
  return Guarded(run, [&] { Extract(run); });
}
