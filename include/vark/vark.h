// The archiver's engine as a library: read ZQ archives from a file or from
// memory, list and unpack their members, write archives with the same
// method choice and the same bytes as "vark a", and pack or unpack raw ASC
// and HSC streams.
//
// Safety of the readers. Everything read from an archive or a packed stream
// is treated as hostile:
//  - Member headers are checked as the archiver checks them (known type,
//    packed size not above the original size, path at most 67 and name at
//    most 12 characters, header inside the data). The walk stops at the
//    first header that fails; members before it stay available.
//  - A member's packed data must lie inside the archive, and its unpacker
//    reads nothing beyond them: no read goes past the member, the archive's
//    end or the caller's buffer.
//  - An unpacker never produces more than the member's original size (or
//    the size the caller gives for a raw stream): a stream that would go on
//    is Damaged. A member counts as good only when exactly its original size
//    came out and the CRC-32 of those bytes equals the stored one.
//  - Work memory is fixed (some 440 KB, taken per unpack call and once per
//    ArchiveWriter); no
//    allocation depends on a size read from the input, except the output
//    vectors the caller asks to be filled, which grow only with bytes
//    actually produced.
//  - Bytes already given to a Sink before Damaged is found stay given: the
//    caller discards them (UnpackToFile does so itself).
//
// Threads: the functions keep no global state. One Archive may be unpacked
// from on several threads at once; an ArchiveWriter belongs to one thread.
//
// Errors come back as a Result with a Status and a message; nothing here
// ends the program or writes to the console, and nothing throws but
// std::bad_alloc when memory runs out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vark {

enum class Status : uint8_t {
  Ok,
  NotFound,         // the file cannot be opened (missing, no regular file, no access)
  NotArchive,       // shorter than 4 bytes, or without the "ZQ" magic
  BadArchive,       // a member header is not valid before the announced count is reached
  Damaged,          // a member's or stream's data do not unpack to its size and CRC
  ReadError,        // the system failed a read
  WriteError,       // the system failed a write, or a Sink refused bytes
  OutOfMemory,      // a method's work memory ran out
  InvalidArgument,  // a name, size or setting the format cannot hold
};

class Result {
 public:
  Result() = default;
  Result(Status status, std::string message) : status_(status), message_(std::move(message)) {}
  bool ok() const { return status_ == Status::Ok; }
  explicit operator bool() const { return ok(); }
  Status status() const { return status_; }
  // Empty when ok; otherwise one line naming what failed, e.g.
  // "READ.ME: CRC error" or "arc.zq: Error in archive after 3 of 5 members".
  const std::string& message() const { return message_; }

 private:
  Status status_ = Status::Ok;
  std::string message_;
};

// The packing methods, by their type bytes.
enum class Method : uint8_t { Cpy = 0x20, Asc = 0x21, Hsc = 0x22 };

// Type bytes without packed data.
inline constexpr uint8_t kTypeDirectoryEntry = 0x2E;
inline constexpr uint8_t kTypeSpecialEntry = 0x2F;

// "CPY", "ASC", "HSC", "DIR", "SPC"; "???" for a type the format does not know.
const char* MethodName(uint8_t type);

// Where unpacked bytes go. Write is called once per buffer (up to 32 KiB);
// returning false stops the run with WriteError.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool Write(const uint8_t* data, size_t size) = 0;
};

// One member as its header describes it.
struct Member {
  std::string path;  // stored path, "\" separators, ends in "\" unless empty; upper case
  std::string name;  // 1 to 12 characters (0 in some foreign archives); upper case
  uint8_t type = 0;  // the type byte; MethodName(type) names it
  uint32_t originalSize = 0;
  uint32_t packedSize = 0;
  uint32_t crc = 0;  // CRC-32 of the original bytes
  // Archive time: seconds since 1970-01-01 plus 14,400, of the file's local
  // DOS date and time. DosDateTime() turns it back.
  uint32_t time = 0;
  uint8_t attributes = 0;     // DOS attribute byte: 0x01 r, 0x02 h, 0x04 s, 0x10 d, 0x20 a
  uint64_t headerOffset = 0;  // where the member's header starts in the archive
  uint64_t dataOffset = 0;    // where its packed data start

  bool IsDirectory() const { return (attributes & 0x10) != 0; }
  // DOS date in the high 16 bits, DOS time in the low 16 bits.
  uint32_t DosDateTime() const;
};

// A ZQ archive opened for reading. Open and FromMemory walk every member
// header once; the members are then listed without further reads.
class Archive {
 public:
  Archive();
  ~Archive();
  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;

  // Opens the file at a host path. The file stays open until the Archive is
  // destroyed; it is only read.
  static Result Open(const std::string& path, Archive& out);
  // Reads an archive held in memory. The bytes are not copied: they must
  // stay valid and unchanged while the Archive is used.
  static Result FromMemory(std::span<const uint8_t> bytes, Archive& out);

  // Both report BadArchive when the walk ends before the count the archive
  // header announces; out then holds the members before the damage. Data
  // after the last announced member are never looked at.

  const std::vector<Member>& members() const { return members_; }
  uint16_t announcedCount() const { return announced_; }

  // Unpacks a member into sink, checking its length and CRC-32. Types
  // without data (directory and special entries) produce nothing and are ok.
  Result Unpack(const Member& member, Sink& sink) const;
  // The same into a vector (replaced), or into a file at a host path, which
  // appears under its name only when complete and good (replacing a file of
  // that name; the member's time and attributes are not applied).
  Result UnpackToMemory(const Member& member, std::vector<uint8_t>& out) const;
  Result UnpackToFile(const Member& member, const std::string& path) const;
  // Unpacks without keeping the bytes: the archiver's test.
  Result Test(const Member& member) const;

  struct Source;  // the archive's bytes, a file or memory

 private:
  std::unique_ptr<Source> source_;
  std::vector<Member> members_;
  uint16_t announced_ = 0;
  std::string label_;  // the file name or "memory", for messages
};

// How members are packed: the archiver's digit, c and l switches.
struct PackSettings {
  enum class Choice : uint8_t {
    Best,       // default: both methods on files up to 48 KiB, trials on the middle of larger ones
    Forced,     // one digit switch: `forced` for every file (falling back to CPY when it grows)
    BothWhole,  // two digit switches: both methods on the whole file, whatever its size
  };
  Choice choice = Choice::Best;
  Method forced = Method::Asc;
  uint16_t searchDepth = 1024;    // c: candidates the ASC match finder tries per position (1 to 65535)
  uint16_t distanceLimit = 8192;  // l: distance from which a 3-byte ASC match is not taken (1 to 65535)
};

// What a member added from memory is called and stamped with.
struct MemberInfo {
  // The stored name: an optional path with "\" separators, then the name,
  // e.g. "SUB\DIR\README.TXT". Lower case is stored in upper case. The path
  // (with its final "\") holds at most 67 and the name 1 to 12 characters;
  // neither may contain the bytes 0 or 0xFF.
  std::string storedName;
  uint8_t attributes = 0x20;      // DOS attribute byte, stored as given
  uint32_t dosDateTime = 0x00210000;  // DOS date << 16 | time; default 1980-01-01 00:00:00
};

// Builds an archive in memory, member after member, as "vark a" writes a
// new archive: the same method choice, header and byte order, so the same
// inputs give the same bytes.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(PackSettings settings = {});
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Adds data as a member (up to 2 GiB - 1 bytes). Nothing is added on failure.
  Result AddMemory(const MemberInfo& info, std::span<const uint8_t> data);
  // Adds the regular file at a host path under storedName, with the size,
  // time and attributes the archiver would take from it (the file's
  // modification time in local time; 0x20, plus 0x01 when not writable).
  Result AddFile(const std::string& path, const std::string& storedName);
  // Adds a directory entry (type 0x2E, no data); info.attributes should
  // have 0x10.
  Result AddDirectory(const MemberInfo& info);

  uint16_t memberCount() const;
  // The complete archive so far, header count included.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // Writes the archive to a host path: into a new file beside it that takes
  // the name only when complete.
  Result WriteTo(const std::string& path) const;

 private:
  struct Engine;
  PackSettings settings_;
  std::unique_ptr<Engine> engine_;
  std::vector<uint8_t> bytes_;
};

// Raw streams: the bare packed bytes of one method, without header or
// length. Packing appends nothing but the stream; crc (when not null) gets
// the CRC-32 of the input.
Result PackStream(Method method, std::span<const uint8_t> input, std::vector<uint8_t>& packed,
                  const PackSettings& settings = {}, uint32_t* crc = nullptr);
// Unpacks a stream that must give exactly originalSize bytes; more, fewer
// or an impossible code is Damaged. out is replaced. For Cpy the stream is
// the bytes themselves.
Result UnpackStream(Method method, std::span<const uint8_t> packed, uint32_t originalSize,
                    std::vector<uint8_t>& out);

}  // namespace vark
