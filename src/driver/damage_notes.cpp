/*
 * Builds the texts that place archive damage by file position, and writes the stop note from the
 * position held in Program.
 */
#include "driver/damage_notes.h"

#include "driver/left_out_record.h"
#include "driver/program_state.h"
#include "driver/screen.h"

std::string FilePositionText(uint64_t position) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  // Takes the lowest four bits each pass and puts their digit in front: 0x1A2F0 gives 1A2F0, then
  // zeros up to eight digits. Larger positions simply grow longer.
  for (; position != 0 || digits.size() < 8; position >>= 4) digits.insert(digits.begin(), kDigits[position & 15]);
  return "0x" + digits;
}

std::string SkippedDamageText(uint64_t at, uint64_t length) {
  return "skipped " + GroupedCount(length) + " damaged byte" + (length == 1 ? "" : "s") + " at " +
         FilePositionText(at);
}

void WriteWalkStopNote() {
  if (!Program.walkStoppedAt) return;
  WriteErrorLine("reading stopped at " + FilePositionText(*Program.walkStoppedAt) +
                 "; -k searches on from there for the members after it");
}
