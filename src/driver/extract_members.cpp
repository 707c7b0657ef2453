#include <string>

#include "archive/archive_reader.h"
#include "archive/archive_time.h"
#include "archive/format.h"
#include "archive/member_paths.h"
#include "asc/asc.h"
#include "coding/codec_memory.h"
#include "coding/coding_streams.h"
#include "coding/crc32.h"
#include "driver/console_messages.h"
#include "driver/driver_state.h"
#include "driver/fatal_error.h"
#include "driver/flows.h"
#include "driver/extract_members.h"
#include "driver/options.h"
#include "hsc/hsc.h"
#include "platform/console.h"
#include "platform/file_services.h"
#include "select/mask_use.h"
#include "select/member_select.h"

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

void UnpackMember() {
  switch (Header.type) {
    case kTypeCpy:
      streams.skipCopyCrc = false;
      CopyStored(Driver.inputHandle, Driver.outputHandle);
      break;
    case kTypeAsc: UnpackAsc(); break;
    case kTypeHsc: UnpackHsc(); break;
    default: break;  // directory and special entries produce nothing
  }
}

void CouldNotCreate(const std::string& what) {
  WriteMessage("Could not create " + what + "\n");
  WriteLastHostFailure();
  CountLine();
  NoteFailure(kExitCouldNotCreate);
}

// The unpacked length must be the stated one: a stream that ends early at
// its end symbol, or runs past the size, is damaged whatever its CRC.
bool LengthMatches() {
  if (Header.originalSize == 0) return true;
  switch (Header.type) {
    case kTypeCpy:
    case kTypeAsc:
    case kTypeHsc: return streams.outputTotal == Header.originalSize && !streams.outputOverrun;
    default: return true;
  }
}

}  // namespace

void ExtractMembers() {
  MarkHeap();
  OpenArchive();
  ExtractOpenArchive();
}

void ExtractOpenArchive() {
  Driver.inputHandle = Driver.archiveHandle;
  BuildCrcTable();
  ResetStreams(true, Options.test, Options.quiet);
  const uint16_t announced = Archive.memberCount;
  uint32_t membersRead = 0;
  bool quit = false;
  while (ReadNextHeader()) {
    ++membersRead;
    const uint32_t next = NextMemberPosition();
    if (!MemberSelected()) {
      SeekFile(Driver.archiveHandle, next);
      continue;
    }
    const bool isDirectory = (Header.attributes & 0x10) != 0;
    std::string target = Header.path + Header.name;  // testing shows the stored path
    if (!Options.test) {
      if (!SafeMemberTarget(Header.path, Header.name, !Options.noPaths, target)) {
        WriteMessage("Unsafe path, not extracted: " + Header.path + Header.name + "\n");
        CountLine();
        NoteFailure(kExitCouldNotCreate);
        SeekFile(Driver.archiveHandle, next);
        continue;
      }
      target = Options.extractPath + target;
      if (isDirectory) {
        CreatePath(target);
        if (!FileExists(target)) {
          MakeDirectory(target);
          WriteMessage("Creating " + target + "\n");
          CountLine();
        }
      } else {
        if (!Options.overwriteAll && FileExists(target)) {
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
        SetAttributes(target, 0);
        Driver.outputHandle = CreateFile(target);
        if (Driver.outputHandle == kNoHandle) {
          CreatePath(target);
          Driver.outputHandle = CreateFile(target);
        }
        if (Driver.outputHandle == kNoHandle) {
          CouldNotCreate(target);
          SeekFile(Driver.archiveHandle, next);
          continue;
        }
      }
    }
    const uint32_t storedCrc = Header.crc;
    Header.crc = 0xFFFFFFFF;
    streams.outputTotal = 0;
    streams.outputOverrun = false;
    if (!isDirectory) {
      if (!Options.quiet) WriteMessage(MemberText(target));
      RememberProgressPosition();
      if (Header.originalSize != 0) UnpackMember();
    }
    Header.crc ^= 0xFFFFFFFF;
    if (!Options.test && !isDirectory) {
      if (!Options.touch) {
        DosDateTime stamp = ArchiveTimeToDos(Header.time);
        SetFileDateTime(Driver.outputHandle, DosDate(stamp), DosTime(stamp));
      }
      CloseFile(Driver.outputHandle);
      SetAttributes(target, Header.attributes);
    }
    if (!isDirectory) {
      if (!Options.quiet) MoveToProgressPosition();
      if (Header.crc != storedCrc || !LengthMatches()) {
        // A log line names its member even with q.
        if (Options.quiet && !MessagesOnTerminal()) WriteMessage(MemberText(target) + " ");
        WriteMessage("CRC Error\n");
        NoteFailure(kExitDamaged);
      } else if (!Options.quiet) {
        WriteMessage("CRC OK\n");
      }
      if (!Options.quiet) CountLine();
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
