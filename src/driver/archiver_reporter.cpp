/*
 * Turns the events of a run into console text and, for some files not added or not deleted, a note
 * for the exit status. A member takes two steps: MemberLine stores its line and the screen
 * position, then MemberPacked adds the ratio, at that position on a terminal or as one whole line
 * elsewhere. CopyingBack and CopiedBack share the same remembered position, so each pair must run
 * in order.
 */
#include "driver/archiver_reporter.h"

#include "archive/methods.h"
#include "coding/zq_format.h"
#include "driver/exit_status.h"
#include "driver/program_state.h"
#include "driver/screen.h"

void ArchiverReporter::Skipped(const std::string& shownName, std::string_view reason) {
  WriteSkipWarning(shownName, reason);
}

void ArchiverReporter::ArchiveItselfNotAdded(const std::string& dosName) {
  WriteWarning("not added " + dosName + ": it is the archive itself");
  NoteFailure(kExitCouldNotCreate);
}

void ArchiverReporter::CreatingArchive() {
  if (Options.quiet) return;
  WriteMessage("Creating archive " + Printable(Options.archiveName) + "\n");
  ++Program.screenLines;
}

// Can run again for the same member: the carriage return puts the new text over the old. Off a
// terminal nothing is written yet; the stored line waits for MemberPacked.
void ArchiverReporter::MemberLine(uint8_t type, const std::string& name) {
  const std::string text =
      type == kTypeDirectory ? "Storing " + name : std::string("Packing ") + MethodName(type) + " " + name;
  std::string line = Printable(text);
  if (!Options.quiet && MessagesOnTerminal()) WriteMessage("\r" + line);
  packingLine_ = std::move(line);
  RememberProgressPosition();
}

void ArchiverReporter::MemberPacked(uint32_t packedSize, uint32_t originalSize) {
  if (Options.quiet) return;
  std::string ratio = "100.0%";
  // Tenths are cut, not rounded: 2 bytes from 3 give 200 / 3 = 66, remainder 2, then 20 / 3 = 6,
  // so 66.6%. An empty member, or one that did not shrink, keeps 100.0%; below 100 two integer
  // digits are enough.
  if (originalSize != 0) {
    // Widened before multiplying: in 32 bits the product would wrap from about 42.9 million packed
    // bytes.
    uint64_t scaled = uint64_t{packedSize} * 100;
    uint64_t r = scaled / originalSize;
    if (r < 100) {
      unsigned tenth = static_cast<unsigned>((scaled % originalSize) * 10 / originalSize);
      ratio = {static_cast<char>('0' + r / 10), static_cast<char>('0' + r % 10), '.', static_cast<char>('0' + tenth),
               '%'};
    }
  }
  if (MessagesOnTerminal()) {
    MoveToProgressPosition();
    WriteConsoleDevice(ratio + "\r\n");
  } else {
    WriteMessage(packingLine_ + " " + ratio + "\n");
  }
}

void ArchiverReporter::CopyingBack() {
  WriteMessage("Copying TMP to ZQ");
  RememberProgressPosition();
}

void ArchiverReporter::CopiedBack() {
  MoveToProgressPosition();
  WriteMessage("Done\n");
  CountLine();
}

void ArchiverReporter::MemberDeleted(const std::string& storedName) {
  if (!Options.quiet) WriteMessage("Deleting " + Printable(storedName) + "\n");
  CountLine();
}

void ArchiverReporter::NothingToDo() { WriteMessage("Nothing to do!\n"); }

void ArchiverReporter::DeletingEmptyArchive() {
  if (!Options.quiet) WriteMessage("Deleting empty archive\n");
}

void ArchiverReporter::StoredFileDeleting(const std::string& name) {
  WriteMessage("Deleting " + Printable(name) + "\n");
  CountLine();
}

void ArchiverReporter::StoredFileNotDeleted(const std::string& hostReason) {
  // An empty reason prints nothing, but the exit status still records the kept file.
  if (!hostReason.empty()) WriteHostReason(hostReason);
  NoteFailure(kExitFileKept);
}

void ArchiverReporter::StoredFileKept(const std::string& name, std::string_view reason) {
  WriteWarning("kept " + name + ": " + std::string(reason));
  NoteFailure(kExitFileKept);
}

ReplaceAnswer ArchiverReporter::AskReplaceProgram(const std::string& exeName) {
  WriteMessage("\rOverwrite file " + Printable(exeName) + "(Y/N)?");
  const char key = AnswerKey();
  if (key == 0) {
    // Nobody can answer: the program stays, and the log and the status say so.
    WriteMessage("n\n");
    WriteWarning("kept " + exeName + ": no terminal to answer");
    return ReplaceAnswer::NoAnswer;
  }
  // Every key but Y counts as a refusal.
  if (key != 'Y') return ReplaceAnswer::No;
  WriteMessage("\n");
  ++Program.screenLines;
  return ReplaceAnswer::Yes;
}

void ArchiverReporter::ProgramCreated(const std::string& exeName) {
  if (Options.quiet) return;
  WriteMessage("Created " + Printable(exeName) + "\n");
  CountLine();
}
