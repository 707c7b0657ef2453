// The program's side of a run of the engine: every event becomes exactly
// the console lines, questions, pauses and exit statuses the program has
// always shown, on the program's console (driver/screen.h), by the options
// of its command line. The self-extractor shares it, with an archive line
// of its own.
#pragma once
#include <string>
#include <string_view>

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
  void Skipped(const std::string& shownName, std::string_view reason) override;
  void ArchiveItselfNotAdded(const std::string& dosName) override;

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

  void CreatingArchive() override;
  void MemberLine(uint8_t type, const std::string& name) override;
  void MemberPacked(uint32_t packedSize, uint32_t originalSize) override;
  void CopyingBack() override;
  void CopiedBack() override;
  void MemberDeleted(const std::string& storedName) override;
  void NothingToDo() override;
  void DeletingEmptyArchive() override;
  void StoredFileDeleting(const std::string& name) override;
  void StoredFileNotDeleted(const std::string& hostReason) override;
  void StoredFileKept(const std::string& name, std::string_view reason) override;

  ReplaceAnswer AskReplaceProgram(const std::string& exeName) override;
  void ProgramCreated(const std::string& exeName) override;

 private:
  // The member's packing line as last shown; a log gets it once, with the
  // ratio, since only a screen can overwrite the texts of the trial runs.
  std::string packingLine_;
};
