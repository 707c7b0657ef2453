// Where an extracted member's file goes and how it takes its place, alike
// for the archiver's x and e and for the library's ExtractTo: the safe
// target (safe_target.h) split into its folder and name, and the finished
// file given the member's time and attributes on its descriptor before it
// is put in its place below the extraction folder.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos_types.h"
#include "platform/extraction_target.h"

// The folder part of a safe target (ending in "\", or empty) and its last
// component.
void SplitTarget(const std::string& target, std::string& folder, std::string& leaf);

// Closes h, the pending file of `target`, after giving it `stamp` (none: the
// time of extraction stays) and `attributes` (none: its mode stays), and
// puts it in its place (ExtractionTarget::CommitTargetFile).
bool PlaceMemberFile(ExtractionTarget& target, Handle& h, std::optional<DosDateTime> stamp,
                     std::optional<uint8_t> attributes, bool replace = true);
