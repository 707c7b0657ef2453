// Which masks the user named found something, so that a name that matches
// nothing is said instead of passing in silence.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The include masks from first up to end (indexes into Options.includeMasks)
// came from the mask the user wrote as text.
void NoteNamedMask(std::string text, size_t first, size_t end);
// Forgets every named mask (the default mask is nobody's name).
void ForgetNamedMasks();
// The include mask at index found a file or selected a member.
void NoteMaskUsed(size_t index);
// One warning line on standard error for each named mask none of whose
// include masks was used: "vark: warning: " + text + " " + what.
void WarnUnusedMasks(std::string_view what);
