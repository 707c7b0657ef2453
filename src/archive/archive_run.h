// One command's run of the engine over an archive: what it was asked (the
// options), the host record it works with, the program it tells (events),
// the handles and files of its own it holds, where its walk of the archive
// stands, and the jobs and crews its members go through. Whoever starts a
// run owns its record; nothing of it is program-wide, so any number of runs
// may go at once on different threads.
#pragma once
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "archive/file_header.h"
#include "archive/member_job.h"
#include "archive/run_events.h"
#include "platform/dos_types.h"
#include "platform/entry_place.h"
#include "platform/extraction_target.h"
#include "platform/file_lock.h"
#include "platform/host.h"
#include "platform/own_file.h"
#include "platform/run_failure.h"
#include "select/file_list.h"
#include "select/mask_use.h"
#include "select/options.h"

class PackingAhead;
class UnpackingAhead;
struct MemberPacking;

struct ArchiveRun {
  // threads: how many members may be packed or unpacked at once (1: one
  // after another, on the run's own thread). A run that changes an archive
  // or makes a program is given the change events too.
  ArchiveRun(Host& host, OptionSet& options, RunEvents& events, unsigned threads, ChangeEvents* changes = nullptr);
  ~ArchiveRun();  // gives up whatever is still held
  ArchiveRun(const ArchiveRun&) = delete;
  ArchiveRun& operator=(const ArchiveRun&) = delete;

  Host& host;
  OptionSet& options;
  RunEvents& events;
  ChangeEvents* changes;
  unsigned threads;

  Handle archiveHandle = kNoHandle;
  Handle inputHandle = kNoHandle;
  Handle outputHandle = kNoHandle;
  OwnFile tempArchive;  // the temporary archive, while this run owns it
  OwnFile tempCopy;     // its copy on the archive's file system, while being made
  OwnFile tempProgram;  // the self-extracting program, while being written
  // The archive a change works on: its folder, held from the start, its
  // name there, the file it was when locked and the lock. Never packed,
  // never deleted but by d when it is left without members.
  EntryPlace archivePlace;
  FileIdentity archiveIdentity;
  FileLock lock;

  uint64_t archiveStart = 0;  // where the archive begins in its file (behind a program's image)
  ArchiveState archive;
  FileHeader header;  // the member the walk stands at
  MaskUse masks;
  FileList gathered;
  ExtractionTarget target;
  MemberJob member;
  std::unique_ptr<MemberPacking> packing;  // the packing on the run's own thread, kept for its room
  std::unique_ptr<PackingAhead> packingAhead;
  std::unique_ptr<UnpackingAhead> unpackingAhead;

  // Stops the crews and closes the handles; removes the files of the run's
  // own that are unfinished (its temporary archive and copy, the
  // self-extracting program being written, the workers' files) and the
  // temporary file of a member being extracted: an old file stays as it was.
  void GiveUp();
};

// The codec hooks of the run's own thread: the events' break poll and
// progress field.
CodecHooks RunHooks(ArchiveRun& run);
// Readies the member job for a command: its modes and the run's hooks.
void PrepareMemberJob(ArchiveRun& run, bool unpacking, bool testMode);

// How a run ended.
struct RunOutcome {
  bool failed = false;
  RunFailure failure{ErrorCode::NotEnoughMemory};
  // s: the question was answered no; nothing was done.
  bool declined = false;

  explicit operator bool() const { return !failed; }
};

// Runs body (a step of the run) and turns a failure into the outcome, after
// giving up what the run holds. An exception of the program's own (from an
// event) passes through, after the same.
template <typename Body>
RunOutcome Guarded(ArchiveRun& run, Body&& body) {
  RunOutcome outcome;
  try {
    body();
    return outcome;
  } catch (const RunFailure& failure) {
    outcome.failure = failure;
  } catch (const std::bad_alloc&) {
    outcome.failure = RunFailure{ErrorCode::NotEnoughMemory};
  } catch (...) {
    run.GiveUp();
    throw;
  }
  run.GiveUp();
  outcome.failed = true;
  return outcome;
}
