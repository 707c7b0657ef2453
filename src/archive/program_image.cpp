#include "archive/program_image.h"

#include <cstring>
#include <string>

#include "archive/archive_reader.h"
#include "archive/archive_run.h"
#include "archive/pe_image.h"
#include "coding/zq_format.h"
#include "platform/own_program.h"

namespace {

// Field reader for either byte order of the file's own class.
struct ElfFields {
  bool bigEndian = false;
  uint64_t Get(const uint8_t* p, int width) const {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
      const int at = bigEndian ? i : width - 1 - i;
      v = (v << 8) | p[at];
    }
    return v;
  }
};

bool ReadAt(const ArchiveBytes& file, uint64_t position, uint8_t* buffer, size_t count) {
  if (position > UINT32_MAX) return false;
  return file.ReadAt(position, buffer, count) == static_cast<long>(count);
}

}  // namespace

std::optional<uint32_t> ElfImageLength(const ArchiveBytes& file) {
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
  const size_t sizesAt = phoffAt + 2 * word + 4 + 2;  // after e_flags and e_ehsize
  const uint64_t phentsize = f.Get(head + sizesAt, 2);
  const uint64_t phnum = f.Get(head + sizesAt + 2, 2);
  const uint64_t shentsize = f.Get(head + sizesAt + 4, 2);
  const uint64_t shnum = f.Get(head + sizesAt + 6, 2);

  uint64_t end = shnum != 0 ? shoff + shnum * shentsize : 0;
  const size_t segmentSize = wide ? 56 : 32;
  if (phnum != 0 && phentsize < segmentSize) return {};
  for (uint64_t i = 0; i < phnum; ++i) {
    uint8_t segment[56];
    if (!ReadAt(file, phoff + i * phentsize, segment, segmentSize)) return {};
    // p_offset and p_filesz sit at different places in the two classes.
    const uint64_t offset = wide ? f.Get(segment + 8, 8) : f.Get(segment + 4, 4);
    const uint64_t fileSize = wide ? f.Get(segment + 32, 8) : f.Get(segment + 16, 4);
    if (offset + fileSize > end) end = offset + fileSize;
  }
  if (end == 0 || end > UINT32_MAX) return {};
  return static_cast<uint32_t>(end);
}

std::optional<uint32_t> ProgramImageLength(const ArchiveBytes& file) {
  const std::optional<uint32_t> elf = ElfImageLength(file);
  return elf ? elf : PeImageLength(file);
}

void OpenOwnArchive(ArchiveRun& run) {
  run.archiveHandle = OpenOwnProgram(run.host, run.options.archiveName);
  if (run.archiveHandle == kNoHandle) StopRun(ErrorCode::ReadingError);  // the host's reason follows
  const RunArchiveBytes bytes(run);
  const std::optional<uint32_t> start = ProgramImageLength(bytes);
  if (!start) StopRun(ErrorCode::NotValidArchive);
  // A failed read is no archive here either: the program was read already.
  if (ReadArchiveHead(bytes, *start, run.archive.memberCount) != HeadStatus::Ok) StopRun(ErrorCode::NotValidArchive);
  run.archiveStart = *start;
  run.archive.position = *start + kArchiveHeaderSize;
  run.events.ArchiveOpened(run.archive.memberCount);
}
