// Where an extracted member is written. The stored path comes from outside,
// so the target is checked on the host itself to stay below the extraction
// folder, and it is never opened through a symbolic link. The member is
// written under a temporary name of this run's own beside the target and
// takes the target's name only when it is complete: a failed or interrupted
// run leaves the file it was to replace as it was, and no truncated file
// under the target's name.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/dos_types.h"

// True when base + relative, both DOS names, stays below base (or the
// current folder when base is empty) on the host: no component of relative
// is ".", ".." or holds "/" or ":", and none but the last is an existing
// symbolic link. Checked before anything of the target is created.
bool TargetBelow(std::string_view base, std::string_view relative);

// True when name exists as any host entry, a dangling symbolic link included.
bool EntryExists(std::string_view name);

// Creates the temporary file for target in target's folder, exclusively, and
// makes it the one pending target. kNoHandle when the folder is missing, the
// target is a folder, or the file cannot be created.
Handle CreateTargetFile(std::string_view target);

// Closes h and puts the pending temporary file in the target's place in one
// step: a symbolic link there is replaced, not followed. false when that
// fails; the temporary file is then removed.
bool CommitTargetFile(Handle& h);

// Removes the pending temporary file, if any (a fatal error, Ctrl-C, the
// I/O-error exit). The handle is closed by its owner.
void AbandonTargetFile();
