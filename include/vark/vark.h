// The archiver's engine as a library, in C++: read ZQ archives from a file,
// a descriptor, memory or your own reader; list, test and unpack their
// members into memory, a file, a descriptor, your own Sink or a folder;
// write archives with the same method choice and the same bytes as
// "vark a", in memory or streamed to a file, a descriptor or your own
// Output; and pack or unpack raw ASC and HSC streams. <vark/vark_c.h> is
// the same library through a C interface, for C, other languages, and C++
// built against another standard library ABI.
//
// Safety of the readers. Everything read from an archive or a packed stream
// is treated as hostile:
//  - Member headers are checked as the archiver checks them (known type,
//    packed size not above the original size, path at most 67 and name at
//    most 12 characters, header inside the data). The walk stops at the
//    first header that fails; members before it stay available. With
//    OpenOptions::salvage it searches on past the damage instead, and every
//    member it finds is checked alike.
//  - A member's packed data must lie inside the archive, and its unpacker
//    reads nothing beyond them: no read goes past the member, the archive's
//    end or the caller's buffer.
//  - An unpacker never produces more than the member's original size (or
//    the size the caller gives for a raw stream): a stream that would go on
//    is Damaged, and so is a stored (CPY) member or stream whose bytes are
//    fewer or more than that size. A member counts as good only when
//    exactly its original size came out and the CRC-32 of those bytes
//    equals the stored one.
//  - Memory does not depend on a size read from the input. Each unpacking
//    call takes its work memory (some 440 KB) and at most one buffer (64 KiB
//    for a file or descriptor); a streaming writer takes its work memory
//    once and holds at most two packed copies of a member of up to 512 KiB
//    (larger members go through a file). Only what the caller asks to have
//    in memory grows with the data, and only with bytes actually produced:
//    UnpackToMemory's vector, and a writer in memory (bytes(), and the
//    packed copies of the member being added).
//  - Bytes already given to a Sink or a descriptor before Damaged is found
//    stay given: the caller discards them. UnpackToFile and ExtractTo do so
//    themselves: their file appears only when complete and good.
//  - ExtractTo writes below the folder it is given and nowhere else: the
//    stored path is checked by the archiver's own rule, and the folders are
//    entered through handles, never through a symbolic link.
//
// Threads: the library keeps no global state. One Archive may be unpacked
// from on several threads at once; an ArchiveWriter belongs to one thread.
// A Sink, Output or Progress is called on the thread that made the call it
// was given to; an Input is read from every thread that unpacks from its
// Archive, possibly at once.
//
// Errors come back as a Result with a Status and a message; nothing here
// ends the program, writes to the console or throws: memory that runs out
// is Status::OutOfMemory. An exception thrown by your own Sink, Output,
// Input or Progress passes through to your caller.
#pragma once

#ifndef __cplusplus
#error "<vark/vark.h> is the C++ interface; C programs include <vark/vark_c.h>"
#endif
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "<vark/vark.h> needs C++20 (-std=c++20 or later); older C++ and C use <vark/vark_c.h>"
#endif

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#if defined(_GLIBCXX_USE_CXX11_ABI) && _GLIBCXX_USE_CXX11_ABI == 0
#error "<vark/vark.h> passes std::string and needs libstdc++'s C++11 ABI; with _GLIBCXX_USE_CXX11_ABI=0 use <vark/vark_c.h>"
#endif

#include "vark/export.h"
#include "vark/version.h"

namespace vark {

// ---------------------------------------------------------------- versions

// The version of the library that runs, which may be newer than the header
// a program was built with (VARK_VERSION_MAJOR, _MINOR, _PATCH, kVersionText).
struct VersionInfo {
  unsigned major;
  unsigned minor;
  unsigned patch;
  const char* text;  // the display form, "1.1g"
};
VARK_API VersionInfo Version();

// ---------------------------------------------------------------- results

enum class Status : uint8_t {
  Ok,
  NotFound,         // the file cannot be opened (missing, no regular file, no access)
  NotArchive,       // shorter than 4 bytes, or without the "ZQ" magic
  BadArchive,       // a member header is not valid before the announced count is reached
  Damaged,          // a member's or stream's data do not unpack to its size and CRC
  ReadError,        // the system (or your Input) failed a read
  WriteError,       // the system failed a write, or a Sink or Output refused bytes
  OutOfMemory,      // memory ran out
  InvalidArgument,  // a name, size, date or setting the format cannot hold, or a call out of turn
  Cancelled,        // a Progress asked to stop
  UnsafePath,       // ExtractTo: the member's path leads out of the folder or through a symbolic link
  Exists,           // ExtractTo: the target exists and overwriting was not asked for
};

// "ok", "not found", "not an archive", "bad archive", "damaged", "read error",
// "write error", "out of memory", "invalid argument", "cancelled",
// "unsafe path", "exists"; "unknown status" for any other value.
VARK_API const char* StatusName(Status status);

class [[nodiscard]] Result {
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

// ---------------------------------------------------------------- limits

// A member holds at most 2 GiB - 1 bytes: the format compares sizes as
// signed 32-bit numbers.
inline constexpr uint32_t kMaxMemberSize = 0x7FFFFFFF;
// An archive holds at most 65,535 members: its count has 16 bits.
inline constexpr uint32_t kMaxMembers = 0xFFFF;
// A stored path holds at most 67 characters with its final "\", a name 1 to 12.
inline constexpr size_t kMaxPathLength = 67;
inline constexpr size_t kMaxNameLength = 12;
// The DOS dates and times the archive time holds, 1980-01-01 00:00:00 to
// 2106-02-06 06:28:14 (its calendar takes every fourth year as a leap year,
// 2100 included).
inline constexpr uint32_t kEarliestDosDateTime = 0x00210000;
inline constexpr uint32_t kLatestDosDateTime = 0xFC463387;
// True when dosDateTime (DOS date << 16 | DOS time) names a real moment of
// that calendar within that range: month 1 to 12, a day of that month,
// hours to 23, minutes to 59, seconds to 58. Exactly these are stored and
// come back unchanged from Member::DosDateTime().
VARK_API bool DosDateTimeValid(uint32_t dosDateTime);

// The range of a setting and its default.
struct Bounds {
  uint32_t lowest;
  uint32_t highest;
  uint32_t standard;
};
// The ASC packer's search depth (the archiver's c switch) and its distance
// limit for 3-byte matches (l). The archiver's switches take 1 to 32,767;
// the library takes the packer's whole range.
constexpr Bounds SearchDepthBounds() { return {1, 65535, 1024}; }
constexpr Bounds DistanceLimitBounds() { return {1, 65535, 8192}; }

// ---------------------------------------------------------------- types

// The packing methods, by their type bytes.
enum class Method : uint8_t { Cpy = 0x20, Asc = 0x21, Hsc = 0x22 };

// Type bytes without packed data.
inline constexpr uint8_t kTypeDirectoryEntry = 0x2E;
inline constexpr uint8_t kTypeSpecialEntry = 0x2F;

// "CPY", "ASC", "HSC", "DIR", "SPC"; "???" for a type the format does not know.
VARK_API const char* MethodName(uint8_t type);

// Where unpacked (or raw packed) bytes go. Write is called once per buffer
// (up to 32 KiB); returning false stops the call with WriteError.
class VARK_API Sink {
 public:
  virtual ~Sink() = default;
  virtual bool Write(const uint8_t* data, size_t size) = 0;
};

// What a long call reports as it goes, and how its caller stops it. Both are
// called as the data go, at least once per 32 KiB, on the calling thread.
class VARK_API Progress {
 public:
  virtual ~Progress() = default;
  // done of total bytes of the run under way: unpacking counts the bytes
  // unpacked of the member's size, packing the bytes read of the input.
  // Choosing a method runs over a member's data more than once (trials from
  // its middle, or both methods), so within one Add call done starts again
  // from 0 for each run.
  virtual void Advance(uint64_t done, uint64_t total) {
    (void)done;
    (void)total;
  }
  // True stops the call with Cancelled: nothing is added, no file is left.
  virtual bool Cancelled() { return false; }
};

// An archive's bytes from anywhere, read at offsets.
class VARK_API Input {
 public:
  virtual ~Input() = default;
  // The archive's length; asked once, when the archive is opened.
  virtual uint64_t Size() const = 0;
  // Up to size bytes from offset into buffer: the count read (0 at the
  // end), or -1 when the read failed (ReadError). Called on every thread
  // that unpacks from the Archive, possibly at once.
  virtual long ReadAt(uint64_t offset, uint8_t* buffer, size_t size) const = 0;
};

// Where a streamed archive goes: its bytes, in order.
class VARK_API Output {
 public:
  virtual ~Output() = default;
  virtual bool Write(const uint8_t* data, size_t size) = 0;
  // Writes over bytes written before, at offset from the archive's start:
  // called once, by Finish, for the member count (2 bytes at offset 2).
  // An output that cannot go back (a pipe, a socket) keeps this default,
  // and its writer is told the count in advance (StreamOptions).
  virtual bool Rewrite(uint64_t offset, const uint8_t* data, size_t size) {
    (void)offset;
    (void)data;
    (void)size;
    return false;
  }
};

// ---------------------------------------------------------------- reading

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
  // Where the member's header and its packed data start in the file (for
  // a self-extracting program, behind the program's image).
  uint64_t headerOffset = 0;
  uint64_t dataOffset = 0;

  bool IsDirectory() const { return (attributes & 0x10) != 0; }
  // DOS date in the high 16 bits, DOS time in the low 16 bits.
  VARK_API uint32_t DosDateTime() const;
};

// How ExtractTo places a member below its folder.
struct ExtractOptions {
  // The stored path below the folder (the archiver's x), or the bare name (e).
  bool usePaths = true;
  // Replace an existing file (a link at the target is replaced, never
  // followed); otherwise an existing entry is Exists and stays as it is.
  bool overwrite = false;
  // The member's time becomes the file's modification time; otherwise the
  // file keeps the time of extraction (the archiver's t switch).
  bool applyTime = true;
  // A read-only member (attribute 0x01) becomes a file no one may write,
  // any other one its owner may write, as the archiver's extraction makes
  // them; otherwise the file keeps the permissions it was given.
  bool applyAttributes = true;
};

// How an archive is opened for reading.
struct OpenOptions {
  // Salvage (the archiver's switch k): a member header that fails the
  // checks, or whose member's data would end past the end of the bytes, is
  // damage. The walk then searches on, byte by byte (in time linear in the
  // bytes searched), for the next position where a member header passes
  // every check with its data inside the bytes, and goes on from there
  // (packed data pass the checks of one header now and then: a header
  // that the next member's header, or the end, does not confirm gives way to
  // a confirmed one within its member),
  // until the announced count is reached. Each region passed over is in
  // skipped(); the result is then BadArchive, with the members found. A
  // member found so is unpacked, tested and extracted with every check, as
  // any other: it counts as good only when it unpacks to its size and CRC.
  bool salvage = false;
};

// Bytes a salvage walk passed over: from offset in the file, length bytes.
struct SkippedRegion {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// A ZQ archive opened for reading. Opening walks every member header once;
// the members are then listed without further reads. The archive may stand
// behind the image of a self-extracting program (a DOS or Windows
// executable, or the Linux one "vark s" makes), found by the rule the
// self-extractor itself follows; such a program is read like the archive.
class VARK_API Archive {
 public:
  Archive();
  ~Archive();
  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;

  // Each opening function replaces out. On failure out is empty, but for
  // BadArchive, the walk ending before the count the archive header
  // announces: out then holds the members before the damage. Data after
  // the last announced member are never looked at.
  //
  // The regular file at a host path; it stays open until the Archive is
  // destroyed, and is only read.
  static Result Open(const std::string& path, Archive& out);
  // The regular file behind a descriptor of yours, read at offsets through
  // a duplicate of it: your descriptor and its position stay yours.
  static Result OpenDescriptor(int fd, Archive& out);
  // An archive held in memory. The bytes are not copied: they must stay
  // valid and unchanged while the Archive is used.
  static Result FromMemory(std::span<const uint8_t> bytes, Archive& out);
  // An archive read through your own Input, which the Archive then owns.
  static Result FromInput(std::unique_ptr<Input> input, Archive& out);
  // The same four, opened as options say.
  static Result Open(const std::string& path, Archive& out, const OpenOptions& options);
  static Result OpenDescriptor(int fd, Archive& out, const OpenOptions& options);
  static Result FromMemory(std::span<const uint8_t> bytes, Archive& out, const OpenOptions& options);
  static Result FromInput(std::unique_ptr<Input> input, Archive& out, const OpenOptions& options);

  const std::vector<Member>& members() const { return members_; }
  uint16_t announcedCount() const { return announced_; }
  // Where the archive header stands in the file: 0, or the length of the
  // self-extracting program's image in front of it.
  uint64_t archiveOffset() const { return archiveOffset_; }
  // With salvage: the damaged regions the walk passed over, in file order.
  const std::vector<SkippedRegion>& skipped() const { return skipped_; }

  // Unpacks a member into sink, checking its length and CRC-32. Types
  // without data (directory and special entries) produce nothing and are ok.
  Result Unpack(const Member& member, Sink& sink, Progress* progress = nullptr) const;
  // The same into a vector (replaced; it grows to the member's size).
  Result UnpackToMemory(const Member& member, std::vector<uint8_t>& out, Progress* progress = nullptr) const;
  // The same into the file at a host path, which appears under its name
  // only when complete and good, replacing a file of that name (never
  // written through a link): a new file gets 0666 less the umask, a
  // replaced one keeps its permission bits. The member's time and
  // attributes are not applied (ExtractTo applies them).
  Result UnpackToFile(const Member& member, const std::string& path, Progress* progress = nullptr) const;
  // The same written to a descriptor of yours from its position on.
  Result UnpackToDescriptor(const Member& member, int fd, Progress* progress = nullptr) const;
  // Unpacks without keeping the bytes: the archiver's test.
  Result Test(const Member& member, Progress* progress = nullptr) const;

  // Extracts a member below the folder at a host path as the archiver's x
  // (or e) does, with the same rule for stored paths: one leading drive and
  // leading "\" are dropped, and a path holding "..", "." or a further
  // drive is UnsafePath. Missing folders on the way are made (0777 less
  // the umask); a symbolic link or a file on the way is UnsafePath. Names
  // are looked up without regard to case, and what is made gets the lower-
  // case name, as the archiver does. A directory entry makes its folder
  // (Exists when a file or link has its name). A
  // file appears only when complete and good, with the member's time and
  // read-only attribute as options say. The listings of the folders names
  // are looked up in stay with the Archive from one call to the next, so a
  // folder filled member by member is read once, not once per member.
  Result ExtractTo(const Member& member, const std::string& folder, const ExtractOptions& options = {},
                   Progress* progress = nullptr) const;

  struct Source;  // the archive's bytes, a file, memory or an Input

 private:
  friend class ArchiveWriter;
  static Result Load(std::unique_ptr<Source> source, std::string label, const OpenOptions& options, Archive& out);
  std::unique_ptr<Source> source_;
  std::vector<Member> members_;
  std::vector<SkippedRegion> skipped_;
  uint64_t archiveOffset_ = 0;
  uint16_t announced_ = 0;
  std::string label_;  // the file name, "descriptor N", "memory" or "input", for messages
};

// ---------------------------------------------------------------- writing

// How members are packed: the archiver's digit, c and l switches.
struct PackSettings {
  enum class Choice : uint8_t {
    Best,       // default: both methods on files up to 48 KiB, trials on the middle of larger ones
    Forced,     // one digit switch: `forced` for every file (falling back to CPY when it grows)
    BothWhole,  // two digit switches: both methods on the whole file, whatever its size
  };
  Choice choice = Choice::Best;
  Method forced = Method::Asc;
  uint16_t searchDepth = SearchDepthBounds().standard;      // SearchDepthBounds()
  uint16_t distanceLimit = DistanceLimitBounds().standard;  // DistanceLimitBounds()
};

// What a member added from memory is called and stamped with.
struct MemberInfo {
  // The stored name: an optional path with "\" separators, then the name,
  // e.g. "SUB\DIR\README.TXT". Lower case is stored in upper case. The path
  // (with its final "\") holds at most 67 and the name 1 to 12 characters,
  // and the archiver must be able to extract it: the path may start with
  // one drive ("C:") and "\", but neither may hold "..", "." or a further
  // drive as a component, "/", control characters or the bytes 0 and 0xFF.
  std::string storedName;
  uint8_t attributes = 0x20;          // DOS attribute byte, stored as given
  uint32_t dosDateTime = 0x00210000;  // DOS date << 16 | time, DosDateTimeValid; default 1980-01-01 00:00:00
};

// For an archive streamed to a descriptor that cannot seek or to an Output.
struct StreamOptions {
  // The member count the archive header carries from the start, for an
  // output that cannot go back to write it at the end. More members are
  // then InvalidArgument, and so is Finish with fewer (the output then
  // holds an archive that announces more members than it has).
  std::optional<uint16_t> announcedCount;
  // Such an output gets a member only once it is packed: a member larger
  // than 512 KiB is held meanwhile in an unnamed file of the writer's own
  // (gone however the program ends) in this folder; default $TMPDIR, else /tmp.
  std::string spillFolder;
};

// Builds an archive member after member, as "vark a" writes a new archive:
// the same method choice, header and byte order, so the same inputs give
// the same bytes. In memory unless one of the StreamTo functions is called
// before the first member; a streamed archive is complete after Finish.
// Nothing is added by a call that fails, and the writer goes on; but when a
// member fails after part of it went to a stream written in order (a pipe,
// an Output), which cannot be taken back, every later call returns that
// failure.
class VARK_API ArchiveWriter {
 public:
  explicit ArchiveWriter(PackSettings settings = {});
  ~ArchiveWriter();  // a streamed file that was not finished is removed
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Streams the archive into a new file beside the host path, created
  // exclusively, written in place member by member and renamed to the path
  // by Finish, replacing a file there (never written through a link): a new
  // file gets 0666 less the umask, a replaced one keeps its permission bits.
  // Until then the path stays as it was. Writing over an Archive open on the
  // same path is safe: that is how members are appended or dropped.
  Result StreamToFile(const std::string& path);
  // Streams to a descriptor of yours. A regular file (not opened with
  // O_APPEND) is written at offsets from its position, and Finish writes
  // the count, makes the file end with the archive and leaves the position
  // there; anything else is written in order and needs
  // options.announcedCount.
  Result StreamToDescriptor(int fd, const StreamOptions& options = {});
  // Streams to your Output, in order; the count through Output::Rewrite or
  // options.announcedCount.
  Result StreamTo(Output& output, const StreamOptions& options = {});

  // Adds data as a member (up to kMaxMemberSize bytes).
  Result AddMemory(const MemberInfo& info, std::span<const uint8_t> data, Progress* progress = nullptr);
  // Adds the regular file at a host path (a link counts as what it points
  // to) under storedName, with the size, time and attributes the archiver
  // would take from it: its modification time in local time, 0x20, plus
  // 0x01 when its owner may not write it. A folder there is added as a
  // directory entry (AddDirectory). The file is read as it is packed, never
  // held whole, and refused before any read when it is larger than
  // kMaxMemberSize or its time lies beyond kLatestDosDateTime.
  Result AddFile(const std::string& path, const std::string& storedName, Progress* progress = nullptr);
  // Adds a directory entry (type 0x2E, no data); info.attributes should
  // have 0x10.
  Result AddDirectory(const MemberInfo& info);
  // Adds a member of another archive (or of the one being replaced) as it
  // is stored there: header and packed bytes unchanged, nothing unpacked.
  Result CopyMember(const Archive& from, const Member& member, Progress* progress = nullptr);

  // Completes a streamed archive: the member count, then the file's place.
  // Nothing can be added afterwards. In memory it changes nothing.
  Result Finish();

  uint16_t memberCount() const;
  // In memory: the complete archive so far, header count included (empty
  // when streamed).
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // In memory: writes bytes() as the file at a host path, which appears
  // only when complete, with the permissions StreamToFile gives.
  Result WriteTo(const std::string& path) const;

  struct Engine;

 private:
  PackSettings settings_;
  std::unique_ptr<Engine> engine_;
  std::vector<uint8_t> bytes_;
};

// ---------------------------------------------------------------- raw streams

// Raw streams: the bare packed bytes of one method, without header, length
// or CRC. Whoever stores a stream keeps its original size (UnpackStream
// needs it) and, to check it, its CRC-32 (which both directions give).
//
// Packs input; packed is replaced by the stream, or the stream goes to
// sink. crc (when not null) gets the CRC-32 of the input. For Cpy the
// stream is the input itself.
VARK_API Result PackStream(Method method, std::span<const uint8_t> input, std::vector<uint8_t>& packed,
                            const PackSettings& settings = {}, uint32_t* crc = nullptr, Progress* progress = nullptr);
VARK_API Result PackStream(Method method, std::span<const uint8_t> input, Sink& sink,
                            const PackSettings& settings = {}, uint32_t* crc = nullptr, Progress* progress = nullptr);
// Unpacks a stream that must give exactly originalSize bytes (at most
// kMaxMemberSize); more, fewer or an impossible code is Damaged. out is
// replaced, or the bytes go to sink. crc (when not null) gets the CRC-32 of
// the bytes produced, for the caller to compare with the one it kept.
VARK_API Result UnpackStream(Method method, std::span<const uint8_t> packed, uint32_t originalSize,
                              std::vector<uint8_t>& out, uint32_t* crc = nullptr, Progress* progress = nullptr);
VARK_API Result UnpackStream(Method method, std::span<const uint8_t> packed, uint32_t originalSize, Sink& sink,
                              uint32_t* crc = nullptr, Progress* progress = nullptr);

}  // namespace vark
