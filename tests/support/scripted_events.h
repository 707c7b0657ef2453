// A program for the engine's runs in the unit tests: each event is recorded
// as one line ("FolderMade SUB"), questions are answered from a script, and
// a break comes when the test says so.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_run.h"
#include "archive/run_events.h"
#include "platform/host.h"
#include "select/options.h"

// One object implements both interfaces, so the events of either land in told in the order they
// arrive.
class ScriptedEvents final : public RunEvents, public ChangeEvents {
 public:
  // One line per recorded event, oldest first; nothing here clears it.
  std::vector<std::string> told;
  // The reply to every overwrite question: the script is one fixed answer for each kind of
  // question, not a sequence.
  OverwriteAnswer overwriteAnswer = OverwriteAnswer::No;
  ReplaceAnswer replaceAnswer = ReplaceAnswer::NoAnswer;
  // Counts both kinds of question together; told shows which was asked.
  int questions = 0;
  // A running sum over all kinds of left-out entries.
  uint64_t leftOut = 0;
  // Atomic, so one thread can set it while another polls it. Once set, it stays set until the test
  // clears it.
  std::atomic<bool> breakRequested{false};

  bool BreakRequested() override { return breakRequested; }
  // Leaves no line, so the expected contents of told do not depend on how often progress is
  // reported.
  void Progress(unsigned) override {}
  void ArchiveOpened(uint16_t memberCount) override { Tell("ArchiveOpened " + std::to_string(memberCount)); }
  void WaitingForLock() override { Tell("WaitingForLock"); }
  void Warning(const std::string& text) override { Tell("Warning " + text); }
  void HostReason(const std::string& text) override { Tell("HostReason " + text); }
  // The parameter's type needs the leading :: because this method's own name hides it inside the
  // class.
  void LeftOut(::LeftOut, uint64_t count) override { leftOut += count; }
  void UnmeantEntries(uint64_t) override {}
  void MaskUnused(const UnusedMask& mask) override { Tell("MaskUnused " + mask.text); }
  void Skipped(const std::string& shownName, std::string_view reason) override {
    Tell("Skipped " + shownName + ": " + std::string(reason));
  }
  void ArchiveItselfNotAdded(const std::string& dosName) override { Tell("ArchiveItselfNotAdded " + dosName); }
  void FolderMade(const std::string& dosName) override { Tell("FolderMade " + dosName); }
  void UnsafePath(const std::string& storedName) override { Tell("UnsafePath " + storedName); }
  // The question is recorded before the answer is returned, so it stands in told ahead of whatever
  // events the answer leads to.
  OverwriteAnswer AskOverwrite(const std::string& target) override {
    ++questions;
    Tell("AskOverwrite " + target);
    return overwriteAnswer;
  }
  void DirectoryMemberDone() override { Tell("DirectoryMemberDone"); }
  void MemberBegins(uint8_t, const std::string& target) override { Tell("MemberBegins " + target); }
  // A good result for A.TXT reads "Verdict A.TXT good"; the leading number is not recorded.
  void Verdict(uint8_t, const std::string& target, bool good) override {
    Tell("Verdict " + target + (good ? " good" : " bad"));
  }
  // The second string is dropped, so a test compares the target alone.
  void CouldNotCreate(const std::string& target, const std::string&) override { Tell("CouldNotCreate " + target); }
  void ArchiveEndedEarly() override { Tell("ArchiveEndedEarly"); }
  void WalkStopped(uint64_t at) override { Tell("WalkStopped " + std::to_string(at)); }
  // Offset first, then length: 100 and 20 give "DamageSkipped 100 20".
  void DamageSkipped(uint64_t at, uint64_t length) override {
    Tell("DamageSkipped " + std::to_string(at) + " " + std::to_string(length));
  }
  void CreatingArchive() override { Tell("CreatingArchive"); }
  void MemberLine(uint8_t, const std::string& name) override { Tell("MemberLine " + name); }
  // Leaves no line, so expectations do not depend on the two numbers.
  void MemberPacked(uint32_t, uint32_t) override {}
  void CopyingBack() override { Tell("CopyingBack"); }
  void CopiedBack() override { Tell("CopiedBack"); }
  void MemberDeleted(const std::string& storedName) override { Tell("MemberDeleted " + storedName); }
  void NothingToDo() override { Tell("NothingToDo"); }
  void DeletingEmptyArchive() override { Tell("DeletingEmptyArchive"); }
  void StoredFileDeleting(const std::string& name) override { Tell("StoredFileDeleting " + name); }
  void StoredFileNotDeleted(const std::string& hostReason) override { Tell("StoredFileNotDeleted " + hostReason); }
  void StoredFileKept(const std::string& name, std::string_view reason) override {
    Tell("StoredFileKept " + name + ": " + std::string(reason));
  }
  ReplaceAnswer AskReplaceProgram(const std::string& exeName) override {
    ++questions;
    Tell("AskReplaceProgram " + exeName);
    return replaceAnswer;
  }
  void ProgramCreated(const std::string& exeName) override { Tell("ProgramCreated " + exeName); }

 private:
  // Takes no lock, so recorded events must come from one thread at a time.
  void Tell(std::string line) { told.push_back(std::move(line)); }
};

// A run of the engine with a host record, options and scripted events of its
// own; Start makes the run itself, once the options are set.
struct TestRun {
  Host host;
  OptionSet options;
  ScriptedEvents events;
  // Declared last, so it is destroyed before the host, options and events it was built with.
  std::unique_ptr<ArchiveRun> run;

  // A further call replaces the run and ends the life of the one returned earlier, while the
  // recorded lines and counters carry on.
  ArchiveRun& Start(unsigned threads = 1) {
    // The same events object goes in by reference and by pointer, so reports through either reach
    // one list.
    run = std::make_unique<ArchiveRun>(host, options, events, threads, &events);
    return *run;
  }
};
