/*
 * Runs each command as one ArchiveRun over the global Options, with a reporter that lives as long
 * as the function. EndOnFailure follows each engine step that returns an outcome, so a later step
 * relies on the earlier one having succeeded.
 */
#include "driver/flows.h"

#include "archive/archive_changes.h"
#include "archive/archive_run.h"
#include "archive/extraction.h"
#include "archive/sfx_conversion.h"
#include "driver/archiver_reporter.h"
#include "driver/list_archive.h"
#include "driver/program_end.h"
#include "driver/program_state.h"
#include "driver/worker_threads.h"

void ListArchive() {
  ArchiverReporter reporter;
  // The last number is the thread count: listing, deleting and converting use one, while
  // extracting and adding ask WorkerThreads.
  ArchiveRun run(ProgramHost, Options, reporter, 1);
  EndOnFailure(OpenArchiveToRead(run, false));
  ShowListing(run);
}

void ExtractArchive() {
  ArchiverReporter reporter;
  ArchiveRun run(ProgramHost, Options, reporter, WorkerThreads());
  EndOnFailure(OpenArchiveToRead(run, false));
  EndOnFailure(ExtractMembers(run));
}

void AddMembers() {
  ArchiverReporter reporter;
  // The flows that change an archive pass the reporter a second time, for the events of changes.
  ArchiveRun run(ProgramHost, Options, reporter, WorkerThreads(), &reporter);
  EndOnFailure(AddToArchive(run));
}

void DeleteMembers() {
  ArchiverReporter reporter;
  ArchiveRun run(ProgramHost, Options, reporter, 1, &reporter);
  EndOnFailure(DeleteFromArchive(run));
}

void ConvertArchive() {
  ArchiverReporter reporter;
  ArchiveRun run(ProgramHost, Options, reporter, 1, &reporter);
  const RunOutcome outcome = ConvertToSfx(run);
  EndOnFailure(outcome);
  // A declined conversion is no failure, so it gets past EndOnFailure and ends the program here
  // with status 0.
  if (outcome.declined) EndProgram(0);
}
