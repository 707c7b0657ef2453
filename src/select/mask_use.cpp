#include "select/mask_use.h"

#include "platform/dos_types.h"
#include "platform/file_services.h"
#include "select/mask.h"

namespace {

bool NamesHostFolder(Host& host, const std::string& text) {
  uint8_t attributes = 0;
  return !text.empty() && !HasWildcard(text) && GetAttributes(host, text, attributes) &&
         (attributes & kAttrDirectory) != 0;
}

MaskHint HintFor(Host& host, CommandKind command, const NamedMask& mask) {
  if (mask.kind == MaskKind::Include && command == CommandKind::Add && NamesHostFolder(host, mask.text))
    return MaskHint::AddFolder;
  if (mask.kind == MaskKind::Include && command == CommandKind::Extract && NamesHostFolder(host, mask.text))
    return MaskHint::ExtractionFolder;
  // AddDot gives such a mask a "." of its own: it matches no name that has
  // an extension, however its "*" run.
  const bool folderMask = !mask.text.empty() && mask.text.back() == '\\';
  if (!folderMask && SplitPath(mask.text).name.find('.') == std::string::npos) return MaskHint::NoDot;
  return MaskHint::None;
}

}  // namespace

void MaskUse::NoteUsed(MaskKind kind, size_t index) {
  std::vector<bool>& used = UsedOf(kind);
  if (index >= used.size()) used.resize(index + 1);
  used[index] = true;
}

bool MaskUse::Used(const NamedMask& mask) const {
  const std::vector<bool>& used = used_[static_cast<size_t>(mask.kind)];
  for (size_t i = mask.first; i < mask.end; ++i)
    if (i < used.size() && used[i]) return true;
  return false;
}

void NoteNamedMask(OptionSet& options, MaskKind kind, std::string text, size_t first, size_t end) {
  if (first < end) options.namedMasks.push_back(NamedMask{kind, std::move(text), first, end});
}

bool ExcludedByMask(const OptionSet& options, MaskUse& use, const std::string& dottedName) {
  bool excluded = false;
  for (size_t i = 0; i < options.excludeMasks.size(); ++i) {
    if (!MatchMask(dottedName, options.excludeMasks[i])) continue;
    use.NoteUsed(MaskKind::Exclude, i);
    excluded = true;
  }
  return excluded;
}

std::vector<UnusedMask> UnusedMasks(Host& host, const OptionSet& options, const MaskUse& use) {
  std::vector<UnusedMask> unused;
  for (const NamedMask& mask : options.namedMasks)
    if (!use.Used(mask)) unused.push_back(UnusedMask{mask.kind, mask.text, HintFor(host, options.command, mask)});
  return unused;
}
