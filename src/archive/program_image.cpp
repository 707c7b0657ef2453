/*
 * Finds where an archive starts: at byte 0, or right behind a program's image. LocateArchive tries
 * the plain archive first, then has the length functions work out an image end from the headers,
 * and takes the first end at which ReadArchiveHead answers Ok. A length function answers empty
 * when the headers are not of its kind or cannot be read, which passes the turn to the next rule.
 */
#include "archive/program_image.h"

#include <cstring>

#include "coding/byte_order.h"

namespace {

// Field reader for either byte order of the file's own class.
struct ElfFields {
  bool bigEndian = false;
  // Takes the most significant byte first, so the host's own byte order plays no part: the
  // little-endian bytes 34 12 are read from index 1 down to 0 and give 0x1234.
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

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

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
  // This comes to 28 + 8 + 6 = 42 in the 32-bit class and 32 + 16 + 6 = 54 in the 64-bit one; four
  // 16-bit fields follow from there.
  const size_t sizesAt = phoffAt + 2 * word + 4 + 2;  // after e_flags and e_ehsize
  const uint64_t phentsize = f.Get(head + sizesAt, 2);
  const uint64_t phnum = f.Get(head + sizesAt + 2, 2);
  const uint64_t shentsize = f.Get(head + sizesAt + 4, 2);
  const uint64_t shnum = f.Get(head + sizesAt + 6, 2);

  // Without section headers the end starts at 0 and the segments alone decide it.
  uint64_t end = shnum != 0 ? shoff + shnum * shentsize : 0;
  const size_t segmentSize = wide ? 56 : 32;
  // Entries are stepped by the file's own phentsize, which may be larger than the fields read here
  // but not smaller.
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

std::optional<uint32_t> DosImageLength(const ArchiveBytes& file) {
  uint8_t head[6];
  if (!ReadAt(file, 0, head, sizeof head) || head[0] != 'M' || head[1] != 'Z') return {};
  const uint32_t lastPage = Word(head + 2);
  const uint32_t pages = Word(head + 4);
  if (pages == 0) return {};
  // With 3 pages and 100 bytes in the last, the length is 2 * 512 + 100 = 1124; with 0 in the last
  // it is 1536.
  return lastPage == 0 ? pages * 512 : (pages - 1) * 512 + lastPage;
}

std::optional<uint32_t> WindowsImageLength(const ArchiveBytes& file) {
  uint8_t stub[64];
  if (!ReadAt(file, 0, stub, sizeof stub) || stub[0] != 'M' || stub[1] != 'Z') return {};
  const uint32_t pe = LoadLittle32(stub + 0x3C);
  uint8_t coff[24];  // the signature and the file header
  if (!ReadAt(file, pe, coff, sizeof coff) || std::memcmp(coff, "PE\0\0", 4) != 0) return {};
  const uint32_t sections = Word(coff + 6);
  const uint64_t table = uint64_t{pe} + sizeof coff + Word(coff + 20);  // behind the optional header
  uint64_t end = 0;
  for (uint32_t i = 0; i < sections; ++i) {
    uint8_t section[40];
    if (!ReadAt(file, table + i * sizeof section, section, sizeof section)) return {};
    // One operand is widened first, so the sum of two 32-bit fields cannot wrap.
    const uint64_t rawEnd = uint64_t{LoadLittle32(section + 20)} + LoadLittle32(section + 16);
    if (rawEnd > end) end = rawEnd;
  }
  // An image with no sections leaves the end at 0 and gets no answer.
  if (end == 0 || end > UINT32_MAX) return {};
  return static_cast<uint32_t>(end);
}

HeadStatus LocateArchive(const ArchiveBytes& file, ArchiveLocation& location) {
  location = ArchiveLocation{};
  const HeadStatus plain = ReadArchiveHead(file, 0, location.memberCount);
  // Any status but NotArchive is final, so the program rules run only for a file that does not
  // begin as an archive.
  if (plain != HeadStatus::NotArchive) return plain;
  // The DOS rule before the Windows one: a Windows program's DOS stub
  // counts only itself, where its "PE" headers, never an archive, stand.
  struct Rule {
    ProgramKind kind;
    std::optional<uint32_t> (*imageLength)(const ArchiveBytes&);
  };
  static constexpr Rule kRules[] = {
      {ProgramKind::Linux, ElfImageLength},
      {ProgramKind::Dos, DosImageLength},
      {ProgramKind::Windows, WindowsImageLength},
  };
  for (const Rule& rule : kRules) {
    const std::optional<uint32_t> start = rule.imageLength(file);
    if (!start) continue;
    // A failed read behind an image that was read is no archive there.
    if (ReadArchiveHead(file, *start, location.memberCount) != HeadStatus::Ok) continue;
    location.start = *start;
    location.program = rule.kind;
    return HeadStatus::Ok;
  }
  // Each probe was handed this field to fill, so it is set back to 0 before the answer NotArchive.
  location.memberCount = 0;
  return HeadStatus::NotArchive;
}
