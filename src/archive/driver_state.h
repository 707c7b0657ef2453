// The run's state shared by every flow: the three handles, the console line
// count and the exit status. The driver owns it; it lives at the lowest
// layer that opens, switches and closes these handles, the archive flows.
#pragma once
#include <cstdint>

#include "platform/dos_types.h"
#include "platform/entry_place.h"
#include "platform/own_file.h"

struct DriverState {
  Handle archiveHandle = kNoHandle;
  Handle inputHandle = kNoHandle;
  Handle outputHandle = kNoHandle;
  OwnFile tempArchive;         // the temporary archive, while this run owns it
  OwnFile tempCopy;            // its copy on the archive's file system, while being made
  OwnFile tempProgram;         // the self-extracting program, while being written
  // The archive a change works on: its folder, held from the start, its
  // name there and the file it was when locked. Never packed, never deleted
  // but by d when it is left without members.
  EntryPlace archivePlace;
  FileIdentity archiveIdentity;
  uint16_t screenLines = 0;
  uint8_t exitStatus = 0;
};

extern DriverState Driver;

inline constexpr uint8_t kExitCouldNotCreate = 11;
// A member failed its check (CRC, length, damaged stream) or the archive
// ended before the count its header announces; the same code as fatal
// error 7 "Error in archive".
inline constexpr uint8_t kExitDamaged = 7;
// With m, a file stayed where it was: it changed after it was gathered or
// the host would not delete it. Its member is in the archive all the same.
inline constexpr uint8_t kExitFileKept = 14;

// Something asked for was not done while the run went on: files a walk
// skipped, masks that matched nothing, members or a program kept because
// nobody could answer (select/left_out.h). The least grave of the statuses.
inline constexpr uint8_t kExitIncomplete = 15;

// A failure that lets the run go on: the end status is the gravest one
// met, damage (7) before files not written (11) before a moved file kept
// (14) before something left out (15).
void NoteFailure(uint8_t code);

// The status of a run that went to its end (also after the answer q or a
// declined question). When something was left out, writes the summary
// line on standard error and takes kExitIncomplete unless a graver status
// stands.
uint8_t FinalExitStatus();
