/*
 * Writes engine events as console text and keeps the screen-line count and the exit status in step
 * with them. A member's output comes in two halves: MemberBegins writes its line and remembers the
 * cursor, and Verdict goes back there to write the result over the percentage. Failures reach the
 * exit status through NoteFailure, where a graver one already noted stays. WalkStopped only stores
 * a position, so it has to come before ArchiveEndedEarly for the note about it to appear.
 */
#include "driver/console_reporter.h"

#include "archive/methods.h"
#include "coding/zq_format.h"
#include "driver/damage_notes.h"
#include "driver/exit_status.h"
#include "driver/left_out_record.h"
#include "driver/program_state.h"
#include "driver/screen.h"

namespace {

// A message that makes the run fail, on standard output, and in a log also
// on standard error.
void ReportFailure(const std::string& text) {
  WriteMessage(text + "\n");
  EchoFailureOffTerminal(text);
}

// Shared by MemberBegins and the quiet branch of Verdict, so a log names a member in the same
// words either way.
std::string MemberText(uint8_t type, const std::string& target) {
  return std::string(Options.test ? "Testing " : "Unpacking ") + MethodName(type) + " " + Printable(target);
}

// What the user more likely meant by a mask that matched nothing.
std::string HintText(const UnusedMask& mask) {
  // With the text "docs", AddFolder ends in "write docs/)" and NoDot in "write docs.* or docs/)";
  // None falls through to the empty string, which leaves the warning without a hint.
  switch (mask.hint) {
    case MaskHint::AddFolder: return " (to add a folder, write " + mask.text + "/)";
    case MaskHint::ExtractionFolder: return " (an extraction folder ends with /)";
    case MaskHint::NoDot:
      return " (a mask without a dot matches names without an extension: write " + mask.text + ".* or " +
             mask.text + "/)";
    case MaskHint::None: break;
  }
  return {};
}

}  // namespace

bool ConsoleReporter::BreakRequested() { return breakRequested != 0; }

// " 05%", " 42%", "100%".
void ConsoleReporter::Progress(unsigned percentage) {
  // Starts as "100%", so 100 and anything above it needs no digits worked out; 7 becomes ' ', '0',
  // '7', '%', keeping the field four characters wide.
  char field[4] = {'1', '0', '0', '%'};
  if (percentage < 100) {
    field[0] = ' ';
    field[1] = static_cast<char>('0' + percentage / 10);
    field[2] = static_cast<char>('0' + percentage % 10);
  }
  WriteProgressField(std::string_view(field, 4));
}

void ConsoleReporter::ArchiveOpened(uint16_t memberCount) {
  if (Options.quiet) return;
  WriteMessage("Archive: " + Printable(Options.archiveName) + " (" + std::to_string(memberCount) + " files)\n\n");
  // Two lines, for the two line ends just written; the cast narrows the int sum back to the
  // counter's 16 bits.
  Program.screenLines = static_cast<uint16_t>(Program.screenLines + 2);
}

void ConsoleReporter::WaitingForLock() {
  WriteErrorLine("waiting for " + Options.archiveName + ": another run is changing it");
}

void ConsoleReporter::Warning(const std::string& text) { WriteWarning(text); }

void ConsoleReporter::HostReason(const std::string& text) { WriteHostReason(text); }

// The parameter type needs the leading ::, because inside the class the plain name LeftOut finds
// this method and not the enum.
void ConsoleReporter::LeftOut(::LeftOut what, uint64_t count) { NoteLeftOut(what, count); }

void ConsoleReporter::UnmeantEntries(uint64_t count) { NoteUnmeantEntries(count); }

void ConsoleReporter::MaskUnused(const UnusedMask& mask) {
  std::string line = mask.kind == MaskKind::Exclude ? "exclusion " : "";
  line.append(mask.text)
      .append(Options.command == CommandKind::Add ? " matches no file" : " selects no member")
      .append(HintText(mask));
  WriteWarning(line);
  // No leading :: is needed here: a name before :: is looked up among types and namespaces only,
  // so the method LeftOut is passed over.
  NoteLeftOut(LeftOut::UnmatchedMask);
}

void ConsoleReporter::FolderMade(const std::string& dosName) {
  WriteMessage("Creating " + Printable(dosName) + "\n");
  CountLine();
}

void ConsoleReporter::UnsafePath(const std::string& storedName) {
  ReportFailure("Unsafe path, not extracted: " + Printable(storedName));
  CountLine();
  NoteFailure(kExitCouldNotCreate);
}

OverwriteAnswer ConsoleReporter::AskOverwrite(const std::string& target) {
  // Any key other than the four answers asks again, the "\r" putting the question back at the
  // start of its line. Quit returns at once, with no line end and no line counted. All is only
  // returned, not recorded here, so the caller has to remember it.
  for (;;) {
    WriteMessage("\rOverwrite file " + Printable(target) + " ? (y/n/a/q) ");
    char key = AnswerKey();
    if (key == 0) {  // nobody can answer: keep the file, and say so in the log
      key = 'N';
      WriteMessage("n");
      NoteLeftOut(LeftOut::UnansweredMember);
    }
    if (key == 'Q') return OverwriteAnswer::Quit;
    if (key == 'N' || key == 'A' || key == 'Y') {
      WriteMessage("\n");
      ++Program.screenLines;
      return key == 'N' ? OverwriteAnswer::No : key == 'A' ? OverwriteAnswer::All : OverwriteAnswer::Yes;
    }
  }
}

void ConsoleReporter::DirectoryMemberDone() {
  if (!Options.quiet) WriteMessage("\r");
}

void ConsoleReporter::MemberBegins(uint8_t type, const std::string& target) {
  if (!Options.quiet) WriteMessage(MemberText(type, target));
  RememberProgressPosition();
}

void ConsoleReporter::Verdict(uint8_t type, const std::string& target, bool good) {
  // Relies on the position MemberBegins remembered for this same member; with q no member line was
  // written, so the cursor stays where it is.
  if (!Options.quiet) MoveToProgressPosition();
  if (!good) {
    // A log line names its member even with q.
    if (Options.quiet && !MessagesOnTerminal()) WriteMessage(MemberText(type, target) + " ");
    WriteMessage("CRC Error\n");
    EchoFailureOffTerminal("CRC Error: " + target);
    NoteFailure(kExitDamaged);
  } else if (!Options.quiet) {
    WriteMessage("CRC OK\n");
  }
  if (!Options.quiet) CountLine();
}

void ConsoleReporter::CouldNotCreate(const std::string& target, const std::string& hostReason) {
  const std::string text = "Could not create " + Printable(target);
  WriteMessage(text + "\n");
  // The host's reason names the file as well; only without one is the
  // message itself repeated on standard error.
  if (!hostReason.empty()) {
    WriteHostReason(hostReason);
  } else {
    EchoFailureOffTerminal(text);
  }
  CountLine();
  NoteFailure(kExitCouldNotCreate);
}

void ConsoleReporter::ArchiveEndedEarly() {
  ReportFailure("Error in archive");
  // Writes nothing unless WalkStopped has stored a position earlier in the run.
  WriteWalkStopNote();
  CountLine();
  NoteFailure(kExitDamaged);
}

void ConsoleReporter::WalkStopped(uint64_t at) { Program.walkStoppedAt = at; }

void ConsoleReporter::DamageSkipped(uint64_t at, uint64_t length) {
  // Goes to standard error alone, so no screen line is counted; the run continues, but its exit
  // status now says damaged.
  WriteErrorLine(SkippedDamageText(at, length));
  NoteFailure(kExitDamaged);
}
