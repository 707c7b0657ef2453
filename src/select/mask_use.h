// Which masks the user named found something, so that a name that matches
// nothing is said, with a hint where the name shows what was meant, instead
// of passing in silence.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "select/named_masks.h"
#include "select/options.h"

// The masks of a run that found a file or selected a member (an include
// mask), or kept one out (an exclusion mask), by kind and index.
class MaskUse {
 public:
  void NoteUsed(MaskKind kind, size_t index);
  bool Used(const NamedMask& mask) const;

 private:
  std::vector<bool>& UsedOf(MaskKind kind) { return used_[static_cast<size_t>(kind)]; }
  std::vector<bool> used_[2];
};

// The masks of the list of that kind from first up to end came from the mask
// the user wrote as text.
void NoteNamedMask(OptionSet& options, MaskKind kind, std::string text, size_t first, size_t end);

// True when an exclusion mask of the options matches the name (AddDot'ed);
// each one that does is noted as used.
bool ExcludedByMask(const OptionSet& options, MaskUse& use, const std::string& dottedName);

// What the user more likely meant by a mask that matched nothing.
enum class MaskHint : uint8_t {
  None,
  AddFolder,         // a, f, u: the mask names an existing host folder
  ExtractionFolder,  // e, x, t: the same
  NoDot,             // a mask without a dot matches names without an extension
};

struct UnusedMask {
  MaskKind kind;
  std::string text;  // as the user wrote it
  MaskHint hint;
};

// The named masks none of whose entries was used, in the order named, with
// the hint for each; every one is something left out (select/left_out.h).
std::vector<UnusedMask> UnusedMasks(Host& host, const OptionSet& options, const MaskUse& use);
