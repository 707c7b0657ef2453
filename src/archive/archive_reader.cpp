#include "archive/archive_reader.h"

#include <string>

#include "archive/driver_state.h"
#include "archive/format.h"
#include "platform/console.h"
#include "platform/fatal_error.h"
#include "platform/file_services.h"
#include "select/options.h"

namespace {

uint32_t Word32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint8_t UpperByte(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 0x20) : c; }

bool Reject() {
  Header.packedSize = 0;
  Header.headerLength = 0;
  Header.machineType = 0;
  return false;
}

}  // namespace

void OpenArchive() {
  if (!FileExists(Options.archiveName)) FatalError(ErrorCode::ArchiveNotFound);
  Driver.archiveHandle = OpenRegularFile(Options.archiveName);  // a FIFO would block: not valid
  uint8_t head[kArchiveHeaderSize];
  // A file of 2 or 3 bytes that starts with the magic has no count: not an archive.
  if (ReadFile(Driver.archiveHandle, head, sizeof head) != static_cast<long>(sizeof head) || head[0] != kMagic0 ||
      head[1] != kMagic1)
    FatalError(ErrorCode::NotValidArchive);
  Archive.memberCount = static_cast<uint16_t>(head[2] | (head[3] << 8));
  if (!Options.quiet) {
    WriteMessage("Archive: " + Options.archiveName + " (" + std::to_string(Archive.memberCount) + " files)\n\n");
    Driver.screenLines = static_cast<uint16_t>(Driver.screenLines + 2);
  }
}

bool ReadNextHeader() {
  Archive.headerStart = FilePosition(Driver.archiveHandle);
  if (Archive.memberCount == 0) return Reject();
  uint8_t buffer[kHeaderReadSize];
  long got = ReadFile(Driver.archiveHandle, buffer, sizeof buffer);
  if (got < static_cast<long>(kMinHeaderBytes)) return Reject();
  const uint32_t available = static_cast<uint32_t>(got);
  uint8_t type = buffer[0];
  if (type != kTypeCpy && type != kTypeAsc && type != kTypeHsc && type != kTypeDirectory && type != kTypeSpecial)
    return Reject();
  uint32_t packed = Word32(buffer + 1);
  uint32_t original = Word32(buffer + 5);
  if (static_cast<int32_t>(packed) > static_cast<int32_t>(original)) return Reject();

  std::string path;
  uint32_t at = kFixedHeaderBytes;
  for (;; ++at) {
    if (at >= available || at - kFixedHeaderBytes > kMaxPathLength) return Reject();
    if (buffer[at] == 0) break;
    path += buffer[at] == kStoredSeparator ? '\\' : static_cast<char>(UpperByte(buffer[at]));
  }
  std::string name;
  const uint32_t nameStart = ++at;
  for (;; ++at) {
    if (at >= available || at - nameStart > kMaxNameLength) return Reject();
    if (buffer[at] == 0) break;
    name += static_cast<char>(UpperByte(buffer[at]));
  }
  const uint32_t blockLengthAt = at + 1;
  // The machine block's two bytes are taken even from a shorter block; they
  // must at least be inside what was read.
  if (blockLengthAt + 2 >= available) return Reject();

  const uint8_t m = buffer[blockLengthAt];
  // The length is kept in 8 bits; a longer header (a long machine block of
  // some other writer) cannot be skipped, and one that wraps to a length of
  // 0 would be read again for ever.
  if (blockLengthAt + 1 + m > 0xFF) return Reject();

  Header.type = type;
  Header.packedSize = packed;
  Header.originalSize = original;
  Header.crc = Word32(buffer + 9);
  Header.time = Word32(buffer + 13);
  Header.path = std::move(path);
  Header.name = std::move(name);
  Header.machineType = buffer[blockLengthAt + 1];
  Header.attributes = buffer[blockLengthAt + 2];
  Header.headerLength = static_cast<uint8_t>(blockLengthAt + 1 + m);
  SeekFile(Driver.archiveHandle, Archive.headerStart + Header.headerLength);
  return true;
}
