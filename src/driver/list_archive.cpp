#include "driver/list_archive.h"

#include <string>

#include "archive/listing.h"
#include "coding/zq_format.h"
#include "driver/list_format.h"
#include "driver/program_end.h"
#include "driver/program_state.h"
#include "driver/screen.h"

void ShowListing(ArchiveRun& run) {
  if (Options.fullListing) {
    WriteMessage(std::string(kListPathHead) + "\n");
    ++Program.screenLines;
  }
  WriteMessage(std::string(kListTableHead) + "\n" + kListRuler + "\n");
  Program.screenLines = static_cast<uint16_t>(Program.screenLines + 2);
  uint16_t listed = 0;
  uint64_t originalTotal = 0;
  uint64_t packedTotal = 0;
  EndOnFailure(ListMembers(run, [&](const FileHeader& member) {
    const uint32_t shown = member.time - kArchiveTimeBias;
    if (Options.fullListing) {
      WriteMessage((member.path.empty() ? std::string(kListNoPath) : Printable(member.path)) + "\n");
      CountLine();
    }
    WriteMessage(Printable(FormatMemberLine(member, shown)) + "\n");
    originalTotal += member.originalSize;
    packedTotal += member.packedSize;
    ++listed;
    CountLine();
  }));
  WriteMessage(std::string(kListRuler) + "\n" + FormatTotalsLine(listed, originalTotal, packedTotal) + "\n");
}
