/*
 * Keeps the run's tally of what was not done and turns it into one line of text. The Note
 * functions add to a single file-wide record, LeftOutSummary reads it, and ForgetLeftOut resets
 * it. Nothing here locks, so calls must not overlap between threads.
 */
#include "select/left_out.h"

#include <array>
#include <string_view>

namespace {

// Derived from the last enumerator: KeptProgram is 4, giving 5 slots. A kind added after it must
// take its place here, or CountOf would index past the array.
constexpr size_t kKinds = static_cast<size_t>(LeftOut::KeptProgram) + 1;

struct LeftOutRecord {
  std::array<uint64_t, kKinds> counts{};
  uint64_t unmeant = 0;
};
LeftOutRecord leftOut;

uint64_t& CountOf(LeftOut what) { return leftOut.counts[static_cast<size_t>(what)]; }

std::string Counted(uint64_t count, std::string_view one, std::string_view many) {
  std::string text = GroupedCount(count);
  text.append(" ").append(count == 1 ? one : many);
  return text;
}

void Join(std::string& summary, const std::string& part) {
  if (!summary.empty()) summary += "; ";
  summary += part;
}

}  // namespace

void NoteLeftOut(LeftOut what, uint64_t count) { CountOf(what) += count; }

void NoteUnmeantEntries(uint64_t count) { leftOut.unmeant += count; }

// Unmeant entries are not looked at, so a run with only those yields an empty summary.
bool AnythingLeftOut() {
  for (uint64_t count : leftOut.counts)
    if (count != 0) return true;
  return false;
}

std::string LeftOutSummary() {
  if (!AnythingLeftOut()) return {};
  std::string summary;
  if (const uint64_t skipped = CountOf(LeftOut::SkippedEntry); skipped != 0) {
    std::string part = Counted(skipped, "entry skipped", "entries skipped");
    std::string inside;
    if (const uint64_t files = CountOf(LeftOut::FileInSkippedFolder); files != 0)
      inside = Counted(files, "file inside skipped folders", "files inside skipped folders");
    if (leftOut.unmeant != 0) {
      if (!inside.empty()) inside += "; ";
      inside += Counted(leftOut.unmeant, "more entry", "more entries") + " that no mask names";
    }
    if (!inside.empty()) part += " (" + inside + ")";
    Join(summary, part);
  } else if (leftOut.unmeant != 0) {
    Join(summary, Counted(leftOut.unmeant, "entry skipped", "entries skipped") + " that no mask names");
  }
  if (const uint64_t masks = CountOf(LeftOut::UnmatchedMask); masks != 0)
    Join(summary, Counted(masks, "mask matched nothing", "masks matched nothing"));
  if (const uint64_t members = CountOf(LeftOut::UnansweredMember); members != 0)
    Join(summary, Counted(members, "member not extracted", "members not extracted") +
                      " (no terminal to answer; run with -o)");
  if (const uint64_t programs = CountOf(LeftOut::KeptProgram); programs != 0)
    Join(summary, Counted(programs, "program kept", "programs kept") + " (no terminal to answer; run with -o)");
  return summary;
}

void ForgetLeftOut() { leftOut = LeftOutRecord{}; }

std::string GroupedCount(uint64_t count) {
  std::string digits = std::to_string(count);
  // Working from the right keeps the positions still to come valid: 1234567 becomes 1234,567 and
  // then 1,234,567. Three digits or fewer get no comma.
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}
