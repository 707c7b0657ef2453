#include "select/mask_arguments.h"

#include <new>
#include <string>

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

std::string unopenedListFile;

}  // namespace

const std::string& UnopenedListFile() { return unopenedListFile; }

namespace {

// Each mask of the include list, from the line or from a list file, is
// remembered under the text the user wrote.
void AddNamedMask(std::string_view text, MaskList& list) {
  const size_t first = list.size();
  AddMask(text, list);
  if (&list == &Options.includeMasks) NoteNamedMask(MaskKind::Include, std::string(text), first, list.size());
  if (&list == &Options.excludeMasks) NoteNamedMask(MaskKind::Exclude, std::string(text), first, list.size());
}

}  // namespace

void AddMaskArgument(std::string_view text, MaskList& list) {
  if (text.empty() || text.front() != '@') {
    AddNamedMask(text, list);
    return;
  }
  TextFile file;
  if (!file.Open(text.substr(1))) {
    unopenedListFile = text.substr(1);
    FatalError(ErrorCode::CantOpenListFile);
  }
  try {
    while (!file.AtEnd()) {
      std::string line = file.ReadLine();
      if (line.size() > kMaxMaskLength) line.resize(kMaxMaskLength);
      UpperCaseLine(line);
      AddNamedMask(line, list);
    }
  } catch (const std::bad_alloc&) {
    file.Close();
    FatalError(ErrorCode::NotEnoughMemory);
  }
  file.Close();
}
