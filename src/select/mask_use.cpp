/*
 * Joins the texts the user wrote with the entries they became and a flag for each entry that
 * matched something. NoteNamedMask records the texts while the masks are collected, NoteMaskUsed
 * and ExcludedByMask set flags during selection, and WarnUnusedMasks compares the two at the end.
 * Entries are known by their index alone, so the lists in Options must keep their order in
 * between.
 */
#include "select/mask_use.h"

#include <array>
#include <vector>

#include "platform/console.h"
#include "platform/dos_types.h"
#include "platform/file_services.h"
#include "select/left_out.h"
#include "select/mask.h"
#include "select/options.h"

namespace {

struct NamedMask {
  MaskKind kind = MaskKind::Include;
  std::string text;
  size_t first = 0;
  size_t end = 0;
};

struct MaskUse {
  std::vector<NamedMask> named;
  std::array<std::vector<bool>, 2> used;  // by kind, then by mask index
};
MaskUse maskUse;

std::vector<bool>& UsedOf(MaskKind kind) { return maskUse.used[static_cast<size_t>(kind)]; }

bool Used(const NamedMask& mask) {
  const std::vector<bool>& used = UsedOf(mask.kind);
  // The flags reach no further than the highest index noted: with entry 3 alone used there are 4
  // flags, and entry 5 counts as unused.
  for (size_t i = mask.first; i < mask.end; ++i)
    if (i < used.size() && used[i]) return true;
  return false;
}

bool NamesHostFolder(const std::string& text) {
  uint8_t attributes = 0;
  return !text.empty() && !HasWildcard(text) && GetAttributes(text, attributes) &&
         (attributes & kAttrDirectory) != 0;
}

// What the user more likely meant by a mask that matched nothing.
std::string Hint(const NamedMask& mask) {
  // The folder hints come before the dot hint, since a folder name often has no dot and would
  // otherwise get the wrong advice.
  if (mask.kind == MaskKind::Include && Options.command == CommandKind::Add && NamesHostFolder(mask.text))
    return " (to add a folder, write " + mask.text + "/)";
  if (mask.kind == MaskKind::Include && Options.command == CommandKind::Extract && NamesHostFolder(mask.text))
    return " (an extraction folder ends with /)";
  // AddDot gives such a mask a "." of its own: it matches no name that has
  // an extension, however its "*" run.
  const bool folderMask = !mask.text.empty() && mask.text.back() == '\\';
  // Only the name part counts: "A.B\C" gets the hint although its folder has a dot.
  if (!folderMask && SplitPath(mask.text).name.find('.') == std::string::npos)
    return " (a mask without a dot matches names without an extension: write " + mask.text + ".* or " +
           mask.text + "/)";
  return {};
}

}  // namespace

void NoteNamedMask(MaskKind kind, std::string text, size_t first, size_t end) {
  // An empty run has no entry that could be used, so it would be warned about each time.
  if (first < end) maskUse.named.push_back(NamedMask{kind, std::move(text), first, end});
}

void ForgetNamedMasks() { maskUse = MaskUse{}; }

void NoteMaskUsed(MaskKind kind, size_t index) {
  std::vector<bool>& used = UsedOf(kind);
  if (index >= used.size()) used.resize(index + 1);
  used[index] = true;
}

bool ExcludedByMask(const std::string& dottedName) {
  bool excluded = false;
  // The loop goes on after a match, or a second exclusion covering the same name would be warned
  // about as unused.
  for (size_t i = 0; i < Options.excludeMasks.size(); ++i) {
    if (!MatchMask(dottedName, Options.excludeMasks[i])) continue;
    NoteMaskUsed(MaskKind::Exclude, i);
    excluded = true;
  }
  return excluded;
}

void WarnUnusedMasks(std::string_view what) {
  for (const NamedMask& mask : maskUse.named) {
    if (Used(mask)) continue;
    std::string line = mask.kind == MaskKind::Exclude ? "exclusion " : "";
    line.append(mask.text).append(" ").append(what).append(Hint(mask));
    WriteWarning(line);
    NoteLeftOut(LeftOut::UnmatchedMask);
  }
}
