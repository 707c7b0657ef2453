#include "select/mask_use.h"

#include <vector>

#include "platform/console.h"

namespace {

struct NamedMask {
  std::string text;
  size_t first = 0;
  size_t end = 0;
};

struct MaskUse {
  std::vector<NamedMask> named;
  std::vector<bool> used;  // by include mask index
};
MaskUse maskUse;

}  // namespace

void NoteNamedMask(std::string text, size_t first, size_t end) {
  if (first < end) maskUse.named.push_back(NamedMask{std::move(text), first, end});
}

void ForgetNamedMasks() {
  maskUse.named.clear();
  maskUse.used.clear();
}

void NoteMaskUsed(size_t index) {
  if (index >= maskUse.used.size()) maskUse.used.resize(index + 1);
  maskUse.used[index] = true;
}

void WarnUnusedMasks(std::string_view what) {
  for (const NamedMask& mask : maskUse.named) {
    bool used = false;
    for (size_t i = mask.first; i < mask.end && !used; ++i) used = i < maskUse.used.size() && maskUse.used[i];
    if (!used) WriteWarning(mask.text + " " + std::string(what));
  }
}
