/*
 * Prints the listing table of an archive: head, one line for each selected member, ruler and
 * totals. ListArchive opens the archive first, then ListMembers walks it header by header. Each
 * header read fills the shared Header, from which the selection, the line formatter and the sums
 * all take their values.
 */
#include "driver/list_archive.h"

#include <string>

#include "archive/archive_reader.h"
#include "archive/driver_state.h"
#include "coding/zq_format.h"
#include "driver/flows.h"
#include "driver/list_format.h"
#include "platform/console.h"
#include "platform/fatal_error.h"
#include "platform/file_services.h"
#include "select/mask_use.h"
#include "select/member_select.h"
#include "select/options.h"

void ListMembers() {
  if (Options.fullListing) {
    WriteMessage(std::string(kListPathHead) + "\n");
    ++Driver.screenLines;
  }
  WriteMessage(std::string(kListTableHead) + "\n" + kListRuler + "\n");
  Driver.screenLines = static_cast<uint16_t>(Driver.screenLines + 2);
  uint16_t listed = 0;
  uint64_t originalTotal = 0;
  uint64_t packedTotal = 0;
  while (ReadNextHeader()) {
    if (MemberSelected(Header.path, Header.name)) {
      uint32_t shown = Header.time - kArchiveTimeBias;
      if (Options.fullListing) {
        WriteMessage((Header.path.empty() ? std::string(kListNoPath) : Printable(Header.path)) + "\n");
        CountLine();
      }
      WriteMessage(Printable(FormatMemberLine(shown)) + "\n");
      originalTotal += Header.originalSize;
      packedTotal += Header.packedSize;
      ++listed;
      CountLine();
    }
    // Counted down for unselected members too, so only a walk that met exactly the counted number
    // ends at zero. With 5 counted and 4 read, 1 is left and the run ends in the error below,
    // after the member lines but before the totals.
    --Archive.memberCount;
    SeekFile(Driver.archiveHandle, NextMemberPosition());
  }
  CloseFile(Driver.archiveHandle);
  WarnUnusedMasks("selects no member");
  if (Archive.memberCount != 0) FatalError(ErrorCode::ErrorInArchive);
  WriteMessage(std::string(kListRuler) + "\n" + FormatTotalsLine(listed, originalTotal, packedTotal) + "\n");
}

void ListArchive() {
  OpenArchive();
  ListMembers();
}
