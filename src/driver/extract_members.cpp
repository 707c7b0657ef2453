#include <cerrno>
#include <deque>
#include <memory>
#include <string>

#include "archive/archive_reader.h"
#include "archive/archive_time.h"
#include "archive/driver_state.h"
#include "coding/zq_format.h"
#include "archive/member_job.h"
#include "archive/member_paths.h"
#include "archive/safe_target.h"
#include "archive/methods.h"
#include "archive/unpacking_ahead.h"
#include "driver/extract_members.h"
#include "driver/flows.h"
#include "driver/member_progress.h"
#include "driver/worker_threads.h"
#include "platform/console.h"
#include "platform/console_messages.h"
#include "platform/fatal_error.h"
#include "platform/extraction_target.h"
#include "platform/file_services.h"
#include "platform/io_error.h"
#include "select/left_out.h"
#include "select/mask_use.h"
#include "select/member_select.h"
#include "select/options.h"

namespace {

enum class Answer { Yes, No, Quit };

Answer AskOverwrite(const std::string& target) {
  for (;;) {
    WriteMessage("\rOverwrite file " + Printable(target) + " ? (y/n/a/q) ");
    char key = AnswerKey();
    if (key == 0) {  // nobody can answer: keep the file, and say so in the log
      key = 'N';
      WriteMessage("n");
      NoteLeftOut(LeftOut::UnansweredMember);
    }
    if (key == 'Q') return Answer::Quit;
    if (key == 'A') Options.overwriteAll = true;
    if (key == 'N' || key == 'A' || key == 'Y') {
      WriteMessage("\n");
      ++Driver.screenLines;
      return key == 'N' ? Answer::No : Answer::Yes;
    }
  }
}

std::string MemberText(const std::string& target) {
  return std::string(Options.test ? "Testing " : "Unpacking ") + MethodName(Header.type) + " " + Printable(target);
}

// Unpacks the member whose packed bytes start at dataStart, on this thread,
// into Driver.outputHandle (counting only when testing), leaving the walk's
// position as it was. False when the stream is damaged.
bool UnpackMemberAt(uint64_t dataStart) {
  const uint64_t walk = FilePosition(Driver.archiveHandle);
  SeekFile(Driver.archiveHandle, dataStart);
  CodecJob& job = MemberJobOn(Driver.inputHandle, Driver.outputHandle, Header.originalSize);
  const MethodRow* method = FindMethod(Header.type);
  // Directory and special entries produce nothing.
  const CodecResult result = method->HasData() ? method->unpack(job) : CodecResult::Ok;
  RaiseOnFailure(result);
  SeekFile(Driver.archiveHandle, walk);
  return result != CodecResult::Damaged;
}

// A message that makes the run fail, on standard output, and in a log also
// on standard error.
void ReportFailure(const std::string& text) {
  WriteMessage(text + "\n");
  EchoFailureOffTerminal(text);
}

void CouldNotCreate(const std::string& what) {
  const std::string text = "Could not create " + Printable(what);
  WriteMessage(text + "\n");
  // The host's reason names the file as well; only without one is the
  // message itself repeated on standard error.
  if (!WriteLastHostFailure()) EchoFailureOffTerminal(text);
  CountLine();
  NoteFailure(kExitCouldNotCreate);
}

// The unpacked length must be the stated one: a stream that ends early at
// its end symbol, or runs past the size, is damaged whatever its CRC.
bool LengthMatches(uint32_t produced, bool damaged) {
  if (Header.originalSize == 0) return true;
  if (!FindMethod(Header.type)->HasData()) return true;
  return produced == Header.originalSize && !damaged;
}

// The member's verdict, after its line and progress; Header.crc holds the
// CRC of what was unpacked.
void ShowVerdict(const std::string& target, uint32_t storedCrc, uint32_t produced, bool damaged) {
  if (!Options.quiet) MoveToProgressPosition();
  if (Header.crc != storedCrc || !LengthMatches(produced, damaged)) {
    // A log line names its member even with q.
    if (Options.quiet && !MessagesOnTerminal()) WriteMessage(MemberText(target) + " ");
    WriteMessage("CRC Error\n");
    EchoFailureOffTerminal("CRC Error: " + target);
    NoteFailure(kExitDamaged);
  } else if (!Options.quiet) {
    WriteMessage("CRC OK\n");
  }
  if (!Options.quiet) CountLine();
}

// The member's file is written under a temporary name in its folder and
// takes its name only when complete; missing folders are made first.
// Unsafe when a link turned up on the way meanwhile.
FolderCheck CreateTarget(const std::string& folder, const std::string& leaf, FolderCheck entered) {
  if (entered != FolderCheck::Ready) entered = EnterTargetFolder(folder, true);
  if (entered != FolderCheck::Ready) return entered;
  Driver.outputHandle = CreateTargetFile(leaf);
  return Driver.outputHandle == kNoHandle ? FolderCheck::NotAFolder : FolderCheck::Ready;
}

void RefuseUnsafe() {
  ReportFailure("Unsafe path, not extracted: " + Printable(Header.path + Header.name));
  CountLine();
  NoteFailure(kExitCouldNotCreate);
}

// A member whose header has been read, waiting for its turn; its bytes may
// be unpacked ahead meanwhile.
struct PendingMember {
  FileHeader header;
  uint64_t dataStart = 0;
  std::unique_ptr<UnpackedMember> run;  // none: unpacked in its turn
};

// Unpacks the member in its turn: takes what was unpacked ahead, showing the
// percentages its run recorded and writing its bytes, or unpacks it here. A
// run ahead that stopped other than on damage is made again here, on the
// main thread, which meets the failure itself and ends the program as one
// thread does. Leaves the CRC register and count in the member job's
// streams; false when the stream is damaged.
bool UnpackInTurn(PendingMember& member) {
  CodingStreams& streams = MemberJob().streams;
  streams.crc = 0xFFFFFFFF;
  streams.outputTotal = 0;
  UnpackedMember* run = member.run.get();
  if (run == nullptr) return Header.originalSize == 0 || UnpackMemberAt(member.dataStart);
  WaitForUnpackedMember(*run);
  if (run->result != CodecResult::Ok && run->result != CodecResult::Damaged) return UnpackMemberAt(member.dataStart);
  const CodecHooks& hooks = streams.hooks;
  // One thread polls the break all through its members; a break that came
  // after the workers were done must stop the run all the same.
  if (hooks.breakRequested != nullptr && hooks.breakRequested(hooks.context)) RaiseOnFailure(CodecResult::Interrupted);
  if (!Options.quiet && hooks.showProgress != nullptr)
    for (const ProgressRun& shown : run->progress)
      for (uint32_t i = 0; i < shown.repeats; ++i) hooks.showProgress(hooks.context, shown.percentage);
  if (!Options.test && !FileSink(Driver.outputHandle).Write(run->bytes(), run->held()))
    RaiseOnFailure(CodecResult::WriteError);
  streams.crc = run->crc;
  streams.outputTotal = run->outputTotal;
  return run->result == CodecResult::Ok;
}

// One member in archive order: the safety checks, the question, the file,
// the unpacking and the verdict. False when the answer was q.
bool ExtractInTurn(PendingMember& member) {
  Header = member.header;
  const bool isDirectory = (Header.attributes & 0x10) != 0;
  bool placed = true;  // the member's file took its name
  std::string target = Header.path + Header.name;  // testing shows the stored path
  if (!Options.test) {
    // Checked before anything is asked or made: the folders on the way that
    // exist are entered by handle, and a link among them refuses the member.
    std::string folder, leaf;
    FolderCheck entered = FolderCheck::Unsafe;
    if (SafeMemberTarget(Header.path, Header.name, !Options.noPaths, target)) {
      SplitTarget(target, folder, leaf);
      entered = EnterTargetFolder(folder, false);
    }
    if (entered == FolderCheck::Unsafe) {
      RefuseUnsafe();
      return true;
    }
    target = Options.extractPath + folder + leaf;
    if (isDirectory) {
      entered = EnterTargetFolder(folder, true);
      if (entered == FolderCheck::Unsafe) {
        RefuseUnsafe();
        return true;
      }
      if (entered != FolderCheck::Ready) {
        errno = ENOTDIR;
        IoErrorExit("make directory", target);
      }
      if (MakeFolderEntry(leaf, target)) {
        WriteMessage("Creating " + Printable(target) + "\n");
        CountLine();
      }
    } else {
      if (!Options.overwriteAll && entered == FolderCheck::Ready && EntryExists(leaf)) {
        const Answer answer = AskOverwrite(target);
        if (answer == Answer::Quit) return false;
        if (answer == Answer::No) return true;
      }
      entered = CreateTarget(folder, leaf, entered);
      if (entered == FolderCheck::Unsafe) {
        RefuseUnsafe();
        return true;
      }
      if (entered != FolderCheck::Ready) {
        CouldNotCreate(target);
        return true;
      }
    }
  }
  if (isDirectory) {
    if (!Options.quiet) WriteMessage("\r");
    return true;
  }
  const uint32_t storedCrc = Header.crc;
  if (!Options.quiet) WriteMessage(MemberText(target));
  RememberProgressPosition();
  const bool damaged = !UnpackInTurn(member);
  const CodingStreams& streams = MemberJob().streams;
  Header.crc = streams.crc ^ 0xFFFFFFFF;
  if (!Options.test) {
    if (!Options.touch) {
      DosDateTime stamp = ArchiveTimeToDos(Header.time);
      SetFileDateTime(Driver.outputHandle, DosDate(stamp), DosTime(stamp));
    }
    SetFileAttributes(Driver.outputHandle, Header.attributes);
    // Also after a CRC error: the bytes may be worth saving, and the
    // verdict says what they are.
    placed = CommitTargetFile(Driver.outputHandle);
  }
  ShowVerdict(target, storedCrc, streams.outputTotal, damaged);
  if (!placed) CouldNotCreate(target);
  return true;
}

// Whether a member is unpacked ahead: one with data, and, when its bytes are
// kept, not larger than the in-memory limit.
bool UnpackedAhead(const FileHeader& header) {
  if ((header.attributes & 0x10) != 0 || header.originalSize == 0) return false;
  if (!FindMethod(header.type)->HasData()) return false;
  return Options.test || header.originalSize <= kUnpackAheadLimit;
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

uint64_t UnpackWeight(const FileHeader& header) {
  return Options.test || header.originalSize >= kLongMember ? header.originalSize : 0;
}

}  // namespace

void ExtractOpenArchive() {
  Driver.inputHandle = Driver.archiveHandle;
  SetExtractionFolder(Options.extractPath);
  PrepareMemberJob(true, Options.test, Options.quiet);
  const uint16_t announced = Archive.memberCount;
  uint32_t membersRead = 0;
  bool quit = false;
  // With workers, members are handed out as their headers are read, with a
  // bounded number waiting and their unpacked bytes held in the crew's ring,
  // and taken in archive order; with one thread (or none started) each is
  // taken as it is read.
  const unsigned threads = WorkerThreads();
  const bool ahead = threads > 1 && StartUnpackingAhead(threads, Driver.archiveHandle, Options.quiet, !Options.test,
                                                        MemberJob().streams.hooks) > 0;
  const size_t window = ahead ? kPendingMembers : 0;
  std::deque<PendingMember> pending;
  const auto takeFront = [&] {
    PendingMember& front = pending.front();
    if (!quit) quit = !ExtractInTurn(front);
    // A member refused or not to be overwritten was never waited for; its
    // worker must be done with it before its room goes.
    if (front.run != nullptr) ReleaseUnpackedMember(*front.run);
    pending.pop_front();
  };
  while (!quit && ReadNextHeader()) {
    ++membersRead;
    const uint64_t next = NextMemberPosition();
    if (MemberSelected(Header.path, Header.name)) {
      PendingMember& member = pending.emplace_back();
      member.header = Header;
      member.dataStart = Archive.headerStart + Header.headerLength;
      // From here on only the member's own copy: taking an earlier member
      // makes the current Header that member's.
      const FileHeader& header = member.header;
      if (ahead && UnpackedAhead(header)) {
        auto run = std::make_unique<UnpackedMember>(header.type, member.dataStart, header.originalSize, !Options.test);
        // Room for its bytes first: earlier members are taken until there is
        // (with none left the ring is empty, and room for any member).
        bool posted;
        while (!(posted = PostUnpackedMember(*run, UnpackWeight(header))) && pending.size() > 1 && !quit) takeFront();
        if (posted) member.run = std::move(run);
      }
    }
    SeekFile(Driver.archiveHandle, next);
    while (!quit && !pending.empty() &&
           (pending.size() > window || pending.front().run == nullptr || UnpackedMemberDone(*pending.front().run)))
      takeFront();
  }
  while (!quit && !pending.empty()) takeFront();
  StopUnpackingAhead();
  CloseFile(Driver.archiveHandle);
  Driver.inputHandle = kNoHandle;
  if (quit) return;
  // The walk stops at the first header it cannot take; members the archive
  // header announces beyond it are lost, as the listing says too.
  if (membersRead < announced) {
    ReportFailure("Error in archive");
    CountLine();
    NoteFailure(kExitDamaged);
  }
  WarnUnusedMasks("selects no member");
}

void ExtractMembers() {
  OpenArchive();
  ExtractOpenArchive();
}
