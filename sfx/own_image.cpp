/*
 * Finds where the running program's own ELF image ends and opens the archive appended there. The
 * image length is worked out from the ELF headers alone, so nothing has to be patched into the
 * program. OpenOwnArchive seeks to that length, checks the two magic bytes and leaves the handle
 * in Driver and the member count in Archive for the code that follows.
 */
#include "sfx/own_image.h"

#include <cstring>
#include <string>

#include "archive/driver_state.h"
#include "archive/file_header.h"
#include "coding/zq_format.h"
#include "driver/list_format.h"
#include "platform/console.h"
#include "platform/fatal_error.h"
#include "platform/file_services.h"
#include "platform/own_program.h"
#include "select/options.h"

namespace {

// Field reader for either byte order of the file's own class.
struct ElfFields {
  bool bigEndian = false;
  // Takes the most significant byte first in either order: the little-endian bytes 34 12 at width
  // 2 are read as index 1, then 0, giving 0x1234.
  uint64_t Get(const uint8_t* p, int width) const {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
      const int at = bigEndian ? i : width - 1 - i;
      v = (v << 8) | p[at];
    }
    return v;
  }
};

// A short read counts as failure, so callers never parse a partly filled buffer.
bool ReadAt(Handle file, uint64_t position, void* buffer, size_t count) {
  if (position > UINT32_MAX) return false;
  SeekFile(file, static_cast<uint32_t>(position));
  return ReadFile(file, buffer, count) == static_cast<long>(count);
}

}  // namespace

std::optional<uint32_t> ElfImageLength(Handle file) {
  uint8_t ident[16];
  if (!ReadAt(file, 0, ident, sizeof ident) || std::memcmp(ident, "\x7f" "ELF", 4) != 0) return {};
  const bool wide = ident[4] == 2;  // ELFCLASS64
  if (ident[4] != 1 && !wide) return {};
  if (ident[5] != 1 && ident[5] != 2) return {};
  ElfFields f{ident[5] == 2};
  const int word = wide ? 8 : 4;

  uint8_t head[64];
  const size_t headSize = wide ? 64 : 52;
  if (!ReadAt(file, 0, head, headSize)) return {};
  const size_t phoffAt = wide ? 32 : 28;
  const uint64_t phoff = f.Get(head + phoffAt, word);
  const uint64_t shoff = f.Get(head + phoffAt + word, word);
  // Comes to 54 in the 64-bit class (32 + 16 + 6) and 42 in the 32-bit one (28 + 8 + 6).
  const size_t sizesAt = phoffAt + 2 * word + 4 + 2;  // after e_flags and e_ehsize
  const uint64_t phentsize = f.Get(head + sizesAt, 2);
  const uint64_t phnum = f.Get(head + sizesAt + 2, 2);
  const uint64_t shentsize = f.Get(head + sizesAt + 4, 2);
  const uint64_t shnum = f.Get(head + sizesAt + 6, 2);

  // The section table usually stands last in the file; without one, the segments alone decide the
  // end.
  uint64_t end = shnum != 0 ? shoff + shnum * shentsize : 0;
  const size_t segmentSize = wide ? 56 : 32;
  // Entries may be larger than the fields read here, so the loop strides by phentsize but reads
  // only segmentSize bytes.
  if (phnum != 0 && phentsize < segmentSize) return {};
  for (uint64_t i = 0; i < phnum; ++i) {
    uint8_t segment[56];
    if (!ReadAt(file, phoff + i * phentsize, segment, segmentSize)) return {};
    // p_offset and p_filesz sit at different places in the two classes.
    const uint64_t offset = wide ? f.Get(segment + 8, 8) : f.Get(segment + 4, 4);
    const uint64_t fileSize = wide ? f.Get(segment + 32, 8) : f.Get(segment + 16, 4);
    // Keeps the furthest end, whatever the order of segments: offset 0x2000 with 0x500 bytes
    // raises a lower end to 0x2500.
    if (offset + fileSize > end) end = offset + fileSize;
  }
  if (end == 0 || end > UINT32_MAX) return {};
  return static_cast<uint32_t>(end);
}

void OpenOwnArchive(bool listing) {
  Driver.archiveHandle = OpenOwnProgram(Options.archiveName);
  if (Driver.archiveHandle == kNoHandle) FatalError(ErrorCode::ReadingError);  // the host's reason follows
  const std::optional<uint32_t> start = ElfImageLength(Driver.archiveHandle);
  // The dereference of start below relies on FatalError not returning.
  if (!start) FatalError(ErrorCode::NotValidArchive);
  SeekFile(Driver.archiveHandle, *start);
  uint8_t head[kArchiveHeaderSize];
  if (ReadFile(Driver.archiveHandle, head, sizeof head) != static_cast<long>(sizeof head) || head[0] != kMagic0 ||
      head[1] != kMagic1)
    FatalError(ErrorCode::NotValidArchive);
  // Low byte first: 02 01 means 258 members.
  Archive.memberCount = static_cast<uint16_t>(head[2] | (head[3] << 8));
  if (listing || !Options.quiet) {
    WriteMessage("Archive: " + Printable(Options.archiveName) + " (" + RightAligned(std::to_string(Archive.memberCount), 5) +
                 " files)\n\n");
    // Counts the message line and the blank line after it.
    Driver.screenLines = static_cast<uint16_t>(Driver.screenLines + 2);
  }
}
