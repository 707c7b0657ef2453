// The programs' side of a run of the engine: every event becomes exactly
// the console lines, questions, pauses and exit statuses the programs have
// always shown, on the program's console (driver/screen.h), by the options
// of the command line. This part tells what any run tells, alike in vark
// and in the self-extractor, which says its archive line its own way; the
// events of vark's changes are its own reporter's (driver/archiver_reporter.h).
#pragma once
#include <string>

#include "archive/run_events.h"

class ConsoleReporter : public RunEvents {
 public:
  bool BreakRequested() override;
  void Progress(unsigned percentage) override;
  void ArchiveOpened(uint16_t memberCount) override;
  void WaitingForLock() override;
  void Warning(const std::string& text) override;
  void HostReason(const std::string& text) override;
  void LeftOut(::LeftOut what, uint64_t count) override;
  void UnmeantEntries(uint64_t count) override;
  void MaskUnused(const UnusedMask& mask) override;

  void FolderMade(const std::string& dosName) override;
  void UnsafePath(const std::string& storedName) override;
  OverwriteAnswer AskOverwrite(const std::string& target) override;
  void DirectoryMemberDone() override;
  void MemberBegins(uint8_t type, const std::string& target) override;
  void Verdict(uint8_t type, const std::string& target, bool good) override;
  void CouldNotCreate(const std::string& target, const std::string& hostReason) override;
  void ArchiveEndedEarly() override;
  void WalkStopped(uint64_t at) override;
  void DamageSkipped(uint64_t at, uint64_t length) override;

 protected:
  ~ConsoleReporter() = default;
};
