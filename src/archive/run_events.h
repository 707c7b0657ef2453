// What a run of the engine tells the program that started it, as it goes:
// the engine decides, the program shows. Every line of the console, every
// question and every pause is the program's, made from these events; the
// engine never writes to the console and never ends the program. A program
// that must end while an event is being told (a break while it waits for a
// key, a console it cannot write to) throws: the run gives up what it holds
// and lets the exception through.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "select/gather_events.h"
#include "select/left_out.h"
#include "select/mask_use.h"

// The answers to the question before a file is replaced. Where nobody can
// answer, the program keeps the file (No) and counts it as left out.
enum class OverwriteAnswer : uint8_t {
  Yes,
  No,
  All,   // yes, and to every later question
  Quit,  // the run ends at once, as a success
};

// The answer to the question before the self-extracting program is replaced.
enum class ReplaceAnswer : uint8_t { Yes, No, NoAnswer };

// What every run tells: reading an archive, listing, testing, extracting,
// and what any run meets on its way.
class RunEvents {
 public:
  // ---- polled while the run goes; any thread may ask

  // True stops the run with Interrupted at its next poll.
  virtual bool BreakRequested() = 0;

  // ---- on the thread that runs the run

  // The share done of the member under way, 0..100 (not while quiet).
  virtual void Progress(unsigned percentage) = 0;
  // The archive's header was read; it announces memberCount members.
  virtual void ArchiveOpened(uint16_t memberCount) = 0;
  // Another run is changing the archive; this one waits for it.
  virtual void WaitingForLock() = 0;
  // Something the run goes on without (text names it, for standard error).
  virtual void Warning(const std::string& text) = 0;
  // The host's reason for the failure about to end the run, or for a
  // refusal ("cannot write ARC.ZQ: it would hold ... members").
  virtual void HostReason(const std::string& text) = 0;
  // Something asked for that the run leaves undone (select/left_out.h), and
  // entries a walk could not show that no mask meant.
  virtual void LeftOut(::LeftOut what, uint64_t count) = 0;
  virtual void UnmeantEntries(uint64_t count) = 0;
  // A mask the user named found nothing.
  virtual void MaskUnused(const UnusedMask& mask) = 0;

  // ---- extraction and testing (e, x, t and the self-extractor)

  // A folder was made below the extraction folder (also a directory member's).
  virtual void FolderMade(const std::string& dosName) = 0;
  // A member whose stored path leads out of the extraction folder or through
  // a link: nothing is written for it.
  virtual void UnsafePath(const std::string& storedName) = 0;
  // The member's target exists: replace it?
  virtual OverwriteAnswer AskOverwrite(const std::string& target) = 0;
  // A directory member is done (made, or found).
  virtual void DirectoryMemberDone() = 0;
  // A member of type `type` starts unpacking (or testing) into target.
  virtual void MemberBegins(uint8_t type, const std::string& target) = 0;
  // Its verdict: the CRC and length checked.
  virtual void Verdict(uint8_t type, const std::string& target, bool good) = 0;
  // Its file could not be created or put in place; hostReason is empty when
  // the host gave none.
  virtual void CouldNotCreate(const std::string& target, const std::string& hostReason) = 0;
  // The walk stopped at a header it cannot take before the count the
  // archive announces.
  virtual void ArchiveEndedEarly() = 0;

  // ---- reading damaged archives (l, t, e, x and the self-extractor)

  // The walk stopped, before the count the archive announces and before the
  // end of the file, at the file position `at`, where salvage (switch k)
  // would search on. Told before the
  // run ends with ErrorInArchive or tells ArchiveEndedEarly.
  virtual void WalkStopped(uint64_t at) = 0;
  // Salvage skipped `length` damaged bytes from the file position `at`.
  virtual void DamageSkipped(uint64_t at, uint64_t length) = 0;

 protected:
  ~RunEvents() = default;
};

// What a run that changes an archive or makes a self-extracting program
// tells besides, on the thread that runs it; the walk that gathers the
// files to add tells its own (select/gather_events.h) through it.
class ChangeEvents : public GatherEvents {
 public:
  // ---- adding (a, f, u), deleting (d) and moving (m)

  // A new archive is being made (none of that name existed).
  virtual void CreatingArchive() = 0;
  // The member's text as its packing goes: "Packing " + method + name, or
  // "Storing " + name for a directory (type is then the directory type).
  virtual void MemberLine(uint8_t type, const std::string& name) = 0;
  // The member is in the archive: its packed and original sizes.
  virtual void MemberPacked(uint32_t packedSize, uint32_t originalSize) = 0;
  // The temporary archive lies on another file system and is copied back
  // beside the archive; then it is done.
  virtual void CopyingBack() = 0;
  virtual void CopiedBack() = 0;
  // d: a member is dropped.
  virtual void MemberDeleted(const std::string& storedName) = 0;
  // d: no member was selected.
  virtual void NothingToDo() = 0;
  // d: no member is left; the archive goes.
  virtual void DeletingEmptyArchive() = 0;
  // m: a stored file is being deleted; then, when that failed, why.
  virtual void StoredFileDeleting(const std::string& name) = 0;
  virtual void StoredFileNotDeleted(const std::string& hostReason) = 0;
  // m: a stored file stays, for the reason given.
  virtual void StoredFileKept(const std::string& name, std::string_view reason) = 0;

  // ---- the self-extracting conversion (s)

  // The program exists: replace it?
  virtual ReplaceAnswer AskReplaceProgram(const std::string& exeName) = 0;
  virtual void ProgramCreated(const std::string& exeName) = 0;

 protected:
  ~ChangeEvents() = default;
};
