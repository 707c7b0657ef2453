#include "select/mask_arguments.h"

#include <string>

#include "platform/file_services.h"
#include "select/mask.h"
#include "select/mask_use.h"

namespace {

// List-file lines get the same upper-casing as command-line arguments.
void UpperCaseLine(std::string& line) {
  for (char& c : line)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
}

MaskList& ListOf(OptionSet& options, MaskKind kind) {
  return kind == MaskKind::Include ? options.includeMasks : options.excludeMasks;
}

// Each mask, from the line or from a list file, is remembered under the
// text the user wrote.
void AddNamedMask(OptionSet& options, std::string_view text, MaskKind kind) {
  MaskList& list = ListOf(options, kind);
  const size_t first = list.size();
  AddMask(text, list, options.command);
  NoteNamedMask(options, kind, std::string(text), first, list.size());
}

MaskArgument Failed(MaskArgument::Status status, std::string_view name) {
  MaskArgument result;
  result.status = status;
  result.listFile = std::string(name);
  return result;
}

}  // namespace

MaskArgument AddMaskArgument(Host& host, OptionSet& options, std::string_view text, MaskKind kind,
                             BreakPoll breakPoll) {
  if (text.empty() || text.front() != '@') {
    AddNamedMask(options, text, kind);
    return {};
  }
  const std::string_view name = text.substr(1);
  TextFile file(breakPoll);
  if (!file.Open(host, name))
    return Failed(file.Interrupted() ? MaskArgument::Status::Interrupted : MaskArgument::Status::CannotOpen, name);
  size_t lines = 0;
  size_t cut = 0;
  while (!file.AtEnd()) {
    std::string line = file.ReadLine();
    if (file.Interrupted()) return Failed(MaskArgument::Status::Interrupted, name);
    if (++options.listFileLines > kMaxListMasks) {
      host.failure.Refuse("read", HostPath(host, name),
                          "more than " + std::to_string(kMaxListMasks) + " masks in list files");
      return Failed(MaskArgument::Status::CannotRead, name);
    }
    ++lines;
    if (file.LineCut()) ++cut;
    UpperCaseLine(line);
    AddNamedMask(options, line, kind);
  }
  if (file.Interrupted()) return Failed(MaskArgument::Status::Interrupted, name);
  if (file.Failed()) return Failed(MaskArgument::Status::CannotRead, name);
  file.Close();
  MaskArgument result;
  if (cut != 0)
    result.warnings.push_back(std::string(name) + ": " + std::to_string(cut) + (cut == 1 ? " line" : " lines") +
                              " longer than " + std::to_string(kMaxMaskLength) + " characters cut");
  if (lines == 0) result.warnings.push_back("list file " + std::string(name) + " holds no mask");
  return result;
}
