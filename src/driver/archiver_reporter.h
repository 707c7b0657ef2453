// vark's reporter: what any run tells, as the self-extractor tells it too
// (driver/console_reporter.h), and the events of the runs that change an
// archive or make a self-extracting program, as vark has always shown them.
#pragma once
#include <string>
#include <string_view>

#include "driver/console_reporter.h"

class ArchiverReporter final : public ConsoleReporter, public ChangeEvents {
 public:
  void Skipped(const std::string& shownName, std::string_view reason) override;
  void ArchiveItselfNotAdded(const std::string& dosName) override;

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
