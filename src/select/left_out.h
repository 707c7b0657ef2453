// What a run may leave undone while it goes on: the kinds of "not
// everything asked for was done". The engine tells each as it happens
// (archive/run_events.h); the program counts them, writes the summary and
// chooses the exit status. A new kind of refusal gets its row here.
#pragma once
#include <cstdint>

enum class LeftOut : uint8_t {
  SkippedEntry,         // an entry a walk met and a mask meant, that it cannot store
  FileInSkippedFolder,  // a file a mask meant, below a skipped folder the walk would have entered
  UnmatchedMask,        // an include or exclusion mask that matched nothing
  UnansweredMember,     // a member kept out: nobody could answer the overwrite question
  KeptProgram,          // s kept an existing program: nobody could answer its question
};
inline constexpr unsigned kLeftOutKinds = static_cast<unsigned>(LeftOut::KeptProgram) + 1;
