/*
 * Turns one mask argument into entries of a mask list: a plain text goes straight to AddNamedMask,
 * and the lines of an "@NAME" file take the same path one by one. AddNamedMask also notes which
 * entries a text became, so that mask_use can tell later whether it found anything. A failure does
 * not return: it leaves the name and the stage in two variables for ListFileMessage and ends the
 * run.
 */
#include "select/mask_arguments.h"

#include <string>

#include "platform/console.h"
#include "platform/fatal_error.h"
#include "platform/file_services.h"
#include "select/mask.h"
#include "select/mask_use.h"
#include "select/options.h"

namespace {

// List-file lines get the same upper-casing as command-line arguments.
void UpperCaseLine(std::string& line) {
  for (char& c : line)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
}

// The list file that ended the run, and whether it had been opened.
std::string failedListFile;
bool failedAfterOpen = false;

[[noreturn]] void ListFileFailed(std::string_view name, bool opened) {
  // Both variables are set before FatalError, which does not return, so that ListFileMessage can
  // read them.
  failedListFile = name;
  failedAfterOpen = opened;
  FatalError(ErrorCode::CantOpenListFile);
}

// Each mask of the include list, from the line or from a list file, is
// remembered under the text the user wrote.
void AddNamedMask(std::string_view text, MaskList& list) {
  // The sizes around AddMask bound the new entries: a list of 2 that gains 2 gives first 2, end 4.
  const size_t first = list.size();
  AddMask(text, list);
  if (&list == &Options.includeMasks) NoteNamedMask(MaskKind::Include, std::string(text), first, list.size());
  if (&list == &Options.excludeMasks) NoteNamedMask(MaskKind::Exclude, std::string(text), first, list.size());
}

}  // namespace

std::string ListFileMessage() {
  return std::string(failedAfterOpen ? "Can't read list file " : "Can't open list file ") + failedListFile;
}

void AddMaskArgument(std::string_view text, MaskList& list) {
  if (text.empty() || text.front() != '@') {
    AddNamedMask(text, list);
    return;
  }
  const std::string_view name = text.substr(1);
  TextFile file;
  if (!file.Open(name)) {
    if (file.Interrupted()) FatalError(ErrorCode::Interrupted);
    ListFileFailed(name, false);
  }
  size_t lines = 0;
  size_t cut = 0;
  while (!file.AtEnd()) {
    std::string line = file.ReadLine();
    if (file.Interrupted()) FatalError(ErrorCode::Interrupted);
    if (++Options.listFileLines > kMaxListMasks) {
      NoteHostRefusal("read", HostPath(name), "more than " + std::to_string(kMaxListMasks) + " masks in list files");
      ListFileFailed(name, true);
    }
    ++lines;
    if (file.LineCut()) ++cut;
    UpperCaseLine(line);
    AddNamedMask(line, list);
  }
  // Asked before Failed, so that a break is never reported as an unreadable file.
  if (file.Interrupted()) FatalError(ErrorCode::Interrupted);
  if (file.Failed()) ListFileFailed(name, true);
  file.Close();
  if (cut != 0)
    WriteWarning(std::string(name) + ": " + std::to_string(cut) + (cut == 1 ? " line" : " lines") + " longer than " +
                 std::to_string(kMaxMaskLength) + " characters cut");
  if (lines == 0) WriteWarning("list file " + std::string(name) + " holds no mask");
}
