#include <deque>
#include <memory>
#include <string>

#include "archive/archive_reader.h"
#include "archive/archive_time.h"
#include "archive/driver_state.h"
#include "coding/zq_format.h"
#include "archive/member_job.h"
#include "archive/member_paths.h"
#include "archive/methods.h"
#include "archive/testing_ahead.h"
#include "driver/extract_members.h"
#include "driver/flows.h"
#include "driver/member_progress.h"
#include "driver/worker_threads.h"
#include "platform/console.h"
#include "platform/console_messages.h"
#include "platform/fatal_error.h"
#include "platform/file_services.h"
#include "platform/extraction_target.h"
#include "select/mask_use.h"
#include "select/member_select.h"
#include "select/options.h"

namespace {

enum class Answer { Yes, No, Quit };

Answer AskOverwrite(const std::string& target) {
  for (;;) {
    WriteMessage("\rOverwrite file " + target + " ? (y/n/a/q) ");
    char key = AnswerKey();
    if (key == 0) {  // nobody can answer: keep the file, and say so in the log
      key = 'N';
      WriteMessage("n");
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
  return std::string(Options.test ? "Testing " : "Unpacking ") + MethodName(Header.type) + " " + target;
}

// False when the member's stream is damaged.
bool UnpackMember() {
  CodecJob& job = MemberJobOn(Driver.inputHandle, Driver.outputHandle, Header.originalSize);
  const MethodRow* method = FindMethod(Header.type);
  // Directory and special entries produce nothing.
  const CodecResult result = method->HasData() ? method->unpack(job) : CodecResult::Ok;
  RaiseOnFailure(result);
  return result != CodecResult::Damaged;
}

void CouldNotCreate(const std::string& what) {
  WriteMessage("Could not create " + what + "\n");
  WriteLastHostFailure();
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
    NoteFailure(kExitDamaged);
  } else if (!Options.quiet) {
    WriteMessage("CRC OK\n");
  }
  if (!Options.quiet) CountLine();
}

// A member tested ahead, waiting for its turn to be shown.
struct PendingTest {
  FileHeader header;
  uint32_t dataStart = 0;
  std::unique_ptr<TestedMember> run;  // none for an entry without data
};

// Shows a member tested ahead as the one-thread test shows it. A run that
// stopped other than on damage is made again here, on the main thread,
// which meets the failure itself and ends the program as one thread does.
void ShowTested(PendingTest& pending) {
  Header = pending.header;
  if ((Header.attributes & 0x10) != 0) {
    if (!Options.quiet) WriteMessage("\r");
    return;
  }
  const std::string target = Header.path + Header.name;
  const uint32_t storedCrc = Header.crc;
  uint32_t crc = 0xFFFFFFFF;
  uint32_t produced = 0;
  bool damaged = false;
  if (!Options.quiet) WriteMessage(MemberText(target));
  RememberProgressPosition();
  if (TestedMember* run = pending.run.get(); run != nullptr) {
    WaitForTestedMember(*run);
    const CodecHooks& hooks = MemberJob().streams.hooks;
    if (!Options.quiet && hooks.showProgress != nullptr)
      for (unsigned percentage : run->percentages) hooks.showProgress(hooks.context, percentage);
    crc = run->crc;
    produced = run->outputTotal;
    damaged = run->result == CodecResult::Damaged;
    if (run->result != CodecResult::Ok && !damaged) {
      const uint32_t walk = FilePosition(Driver.archiveHandle);
      SeekFile(Driver.archiveHandle, pending.dataStart);
      CodingStreams& streams = MemberJob().streams;
      streams.crc = 0xFFFFFFFF;
      streams.outputTotal = 0;
      damaged = !UnpackMember();
      crc = streams.crc;
      produced = streams.outputTotal;
      SeekFile(Driver.archiveHandle, walk);
    }
  }
  Header.crc = crc ^ 0xFFFFFFFF;
  ShowVerdict(target, storedCrc, produced, damaged);
}

// The walk of `t` with workers: members are handed out as their headers are
// read, at most two per worker waiting, and shown in archive order.
void TestAhead(unsigned threads, uint32_t& membersRead) {
  StartTestingAhead(threads, Driver.archiveHandle, Options.quiet, MemberJob().streams.hooks);
  std::deque<PendingTest> pending;
  const size_t window = size_t{threads} * 2;
  while (ReadNextHeader()) {
    ++membersRead;
    const uint32_t next = NextMemberPosition();
    if (MemberSelected(Header.path, Header.name)) {
      PendingTest& p = pending.emplace_back();
      p.header = Header;
      p.dataStart = Archive.headerStart + Header.headerLength;
      const MethodRow* method = FindMethod(Header.type);
      if ((Header.attributes & 0x10) == 0 && Header.originalSize != 0 && method->HasData()) {
        p.run = std::make_unique<TestedMember>(Header.type, p.dataStart, Header.originalSize);
        PostTestedMember(*p.run);
      }
    }
    SeekFile(Driver.archiveHandle, next);
    while (!pending.empty() &&
           (pending.size() > window || pending.front().run == nullptr || TestedMemberDone(*pending.front().run))) {
      ShowTested(pending.front());
      pending.pop_front();
    }
  }
  for (; !pending.empty(); pending.pop_front()) ShowTested(pending.front());
  StopTestingAhead();
}

// The member's file is written under a temporary name beside target and
// takes its name only when complete; a missing folder is made on the second
// try.
bool CreateTarget(const std::string& target) {
  Driver.outputHandle = CreateTargetFile(target);
  if (Driver.outputHandle == kNoHandle) {
    CreatePath(target);
    Driver.outputHandle = CreateTargetFile(target);
  }
  return Driver.outputHandle != kNoHandle;
}

}  // namespace

void ExtractMembers() {
  OpenArchive();
  ExtractOpenArchive();
}

void ExtractOpenArchive() {
  Driver.inputHandle = Driver.archiveHandle;
  PrepareMemberJob(true, Options.test, Options.quiet);
  CodingStreams& streams = MemberJob().streams;
  const uint16_t announced = Archive.memberCount;
  uint32_t membersRead = 0;
  bool quit = false;
  const unsigned threads = Options.test ? WorkerThreads() : 1;
  if (threads > 1) TestAhead(threads, membersRead);
  while (threads == 1 && ReadNextHeader()) {
    ++membersRead;
    const uint32_t next = NextMemberPosition();
    if (!MemberSelected(Header.path, Header.name)) {
      SeekFile(Driver.archiveHandle, next);
      continue;
    }
    const bool isDirectory = (Header.attributes & 0x10) != 0;
    bool placed = true;  // the member's file took its name
    std::string target = Header.path + Header.name;  // testing shows the stored path
    if (!Options.test) {
      if (!SafeMemberTarget(Header.path, Header.name, !Options.noPaths, target) ||
          !TargetBelow(Options.extractPath, target)) {
        WriteMessage("Unsafe path, not extracted: " + Header.path + Header.name + "\n");
        CountLine();
        NoteFailure(kExitCouldNotCreate);
        SeekFile(Driver.archiveHandle, next);
        continue;
      }
      target = Options.extractPath + target;
      if (isDirectory) {
        CreatePath(target);
        if (!EntryExists(target)) {
          MakeDirectory(target);
          WriteMessage("Creating " + target + "\n");
          CountLine();
        }
      } else {
        if (!Options.overwriteAll && EntryExists(target)) {
          Answer answer = AskOverwrite(target);
          if (answer == Answer::Quit) {
            quit = true;
            break;
          }
          if (answer == Answer::No) {
            SeekFile(Driver.archiveHandle, next);
            continue;
          }
        }
        if (!CreateTarget(target)) {
          CouldNotCreate(target);
          SeekFile(Driver.archiveHandle, next);
          continue;
        }
      }
    }
    const uint32_t storedCrc = Header.crc;
    streams.crc = 0xFFFFFFFF;
    streams.outputTotal = 0;
    bool damaged = false;
    if (!isDirectory) {
      if (!Options.quiet) WriteMessage(MemberText(target));
      RememberProgressPosition();
      if (Header.originalSize != 0) damaged = !UnpackMember();
    }
    Header.crc = streams.crc ^ 0xFFFFFFFF;
    if (!Options.test && !isDirectory) {
      if (!Options.touch) {
        DosDateTime stamp = ArchiveTimeToDos(Header.time);
        SetFileDateTime(Driver.outputHandle, DosDate(stamp), DosTime(stamp));
      }
      SetFileAttributes(Driver.outputHandle, Header.attributes);
      // Also after a CRC error: the bytes may be worth saving, and the
      // verdict says what they are.
      placed = CommitTargetFile(Driver.outputHandle);
    }
    if (!isDirectory) {
      ShowVerdict(target, storedCrc, streams.outputTotal, damaged);
      if (!placed) CouldNotCreate(target);
    } else if (!Options.quiet) {
      WriteMessage("\r");
    }
    SeekFile(Driver.archiveHandle, next);
  }
  CloseFile(Driver.archiveHandle);
  Driver.inputHandle = kNoHandle;
  if (quit) return;
  // The walk stops at the first header it cannot take; members the archive
  // header announces beyond it are lost, as the listing says too.
  if (membersRead < announced) {
    WriteMessage("Error in archive\n");
    CountLine();
    NoteFailure(kExitDamaged);
  }
  WarnUnusedMasks("selects no member");
}
