#include <string>

#include "archive/archive_reader.h"
#include "archive/archive_time.h"
#include "archive/driver_state.h"
#include "coding/zq_format.h"
#include "archive/member_job.h"
#include "archive/member_paths.h"
#include "archive/methods.h"
#include "driver/extract_members.h"
#include "driver/flows.h"
#include "driver/member_progress.h"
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
bool LengthMatches(bool damaged) {
  if (Header.originalSize == 0) return true;
  if (!FindMethod(Header.type)->HasData()) return true;
  return MemberJob().streams.outputTotal == Header.originalSize && !damaged;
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
  while (ReadNextHeader()) {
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
      if (!Options.quiet) MoveToProgressPosition();
      if (Header.crc != storedCrc || !LengthMatches(damaged)) {
        // A log line names its member even with q.
        if (Options.quiet && !MessagesOnTerminal()) WriteMessage(MemberText(target) + " ");
        WriteMessage("CRC Error\n");
        NoteFailure(kExitDamaged);
      } else if (!Options.quiet) {
        WriteMessage("CRC OK\n");
      }
      if (!Options.quiet) CountLine();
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
