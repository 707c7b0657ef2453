// Which masks the user named found something, so that a name that matches
// nothing is said, with a hint where the name shows what was meant, instead
// of passing in silence.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Options.includeMasks or Options.excludeMasks.
enum class MaskKind : uint8_t { Include, Exclude };

// The masks of that kind's list from first up to end came from the mask the
// user wrote as text.
void NoteNamedMask(MaskKind kind, std::string text, size_t first, size_t end);
// Forgets every named mask (the default mask is nobody's name).
void ForgetNamedMasks();
// The mask at index of that kind's list found a file or selected a member
// (an include mask), or kept one out (an exclusion mask).
void NoteMaskUsed(MaskKind kind, size_t index);
// True when an exclusion mask of Options matches the name (AddDot'ed);
// each one that does is noted as used.
bool ExcludedByMask(const std::string& dottedName);
// One warning line on standard error for each named mask none of whose
// masks was used, "vark: warning: " + text + " " + what (an exclusion mask:
// "exclusion " + text + ...), with a hint where one helps: a mask without a
// dot, or one naming an existing host folder for a, f, u, e, x and t. Each
// is something left out (select/left_out.h).
void WarnUnusedMasks(std::string_view what);
