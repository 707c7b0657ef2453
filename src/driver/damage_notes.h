// The lines on standard error about a damaged archive: where the walk
// stopped and that switch k searches on from there, and each region that
// salvage skipped. Positions are those of the file, as a dump shows them.
#pragma once
#include <cstdint>
#include <string>

// "0x0001A2F0": at least eight upper-case hexadecimal digits.
std::string FilePositionText(uint64_t position);

// "skipped 1,204 damaged bytes at 0x0001A2F0"
std::string SkippedDamageText(uint64_t at, uint64_t length);

// After "Error in archive": where the walk stopped, when a walk told it.
void WriteWalkStopNote();
