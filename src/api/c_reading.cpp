// The C interface: results, versions, limits and reading archives.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "api/c_bridge.h"

namespace vark::capi {

// The C codes are the C++ values.
static_assert(VARK_OK == static_cast<int>(Status::Ok) && VARK_NOT_FOUND == static_cast<int>(Status::NotFound) &&
              VARK_NOT_ARCHIVE == static_cast<int>(Status::NotArchive) &&
              VARK_BAD_ARCHIVE == static_cast<int>(Status::BadArchive) &&
              VARK_DAMAGED == static_cast<int>(Status::Damaged) &&
              VARK_READ_ERROR == static_cast<int>(Status::ReadError) &&
              VARK_WRITE_ERROR == static_cast<int>(Status::WriteError) &&
              VARK_OUT_OF_MEMORY == static_cast<int>(Status::OutOfMemory) &&
              VARK_INVALID_ARGUMENT == static_cast<int>(Status::InvalidArgument) &&
              VARK_CANCELLED == static_cast<int>(Status::Cancelled) &&
              VARK_UNSAFE_PATH == static_cast<int>(Status::UnsafePath) &&
              VARK_EXISTS == static_cast<int>(Status::Exists));
// The C header spells these limits as its own constants, so a change on one side alone stops the
// build here instead of letting C callers work with a stale limit.
static_assert(VARK_MAX_MEMBER_SIZE == kMaxMemberSize && VARK_MAX_MEMBERS == kMaxMembers &&
              VARK_MAX_PATH_LENGTH == kMaxPathLength && VARK_MAX_NAME_LENGTH == kMaxNameLength &&
              VARK_EARLIEST_DOS_DATE_TIME == kEarliestDosDateTime && VARK_LATEST_DOS_DATE_TIME == kLatestDosDateTime);
// Method and type bytes cross the interface by plain casts, with no table between the two sides,
// so their numbers have to agree.
static_assert(VARK_METHOD_CPY == static_cast<int>(Method::Cpy) && VARK_METHOD_ASC == static_cast<int>(Method::Asc) &&
              VARK_METHOD_HSC == static_cast<int>(Method::Hsc) && VARK_TYPE_DIRECTORY == kTypeDirectoryEntry &&
              VARK_TYPE_SPECIAL == kTypeSpecialEntry);

// Copies the message on success as well as on failure, so text left from an earlier call is
// overwritten. A null message is allowed, and the caller then gets the status alone.
vark_status Report(const Result& result, vark_message* message) {
  if (message != nullptr) {
    // Keeps one byte for the terminator: with a text array of N characters, a longer message is
    // cut to its first N - 1 bytes.
    const size_t n = std::min(result.message().size(), sizeof message->text - 1);
    std::memcpy(message->text, result.message().data(), n);
    message->text[n] = '\0';
  }
  // The cast is right only while the static_asserts above hold, so a new Status value needs a C
  // code with the same number and a line there.
  return static_cast<vark_status>(result.status());
}

namespace {

// An archive's bytes through a C reader, which is closed with the archive.
class CallbackInput final : public Input {
 public:
  // Copies the vark_reader struct, so the caller's own struct may go away after the open call.
  // What its context points to must last until close has run.
  explicit CallbackInput(const vark_reader& reader) : reader_(reader) {}
  // Runs when the owner of this Input lets it go, which covers a failed open too. A reader without
  // a close callback keeps its context with the caller.
  ~CallbackInput() override {
    if (reader_.close != nullptr) reader_.close(reader_.context);
  }
  uint64_t Size() const override { return reader_.size; }
  long ReadAt(uint64_t offset, uint8_t* buffer, size_t size) const override {
    const long long got = reader_.read_at(reader_.context, offset, buffer, size);
    // A callback that claims more bytes than were asked for counts as a failed read, since the
    // buffer can't hold them: for size 4096, a return of 5000 becomes -1. Zero and short counts
    // pass through unchanged.
    return got < 0 || static_cast<unsigned long long>(got) > size ? -1 : static_cast<long>(got);
  }

 private:
  vark_reader reader_;
};

// Opens through open into a new handle; *out keeps it when the members
// (all, or those before damage) can be listed.
template <typename Open>
vark_status OpenHandle(vark_archive** out, vark_message* message, Open&& open) {
  // Checked before anything is opened, because *out is written on the next line. Once past this,
  // *out is null unless a handle is handed over.
  if (out == nullptr) return Report({Status::InvalidArgument, "no place for the archive"}, message);
  *out = nullptr;
  return Call(message, [&] {
    // Allocated inside Call, so running out of memory becomes a status. The unique_ptr frees the
    // handle on each path that doesn't release it.
    auto handle = std::make_unique<vark_archive>();
    Result result = open(handle->archive);
    // BadArchive gives the caller both a failing status and a handle. Callers must therefore look
    // at *out, not just the status, to know whether there is something to close.
    if (result || result.status() == Status::BadArchive) *out = handle.release();
    return result;
  });
}

// Looks at the salvage bit alone; other bits in options have no effect here.
OpenOptions OpenOptionsOf(unsigned options) { return OpenOptions{.salvage = (options & VARK_OPEN_SALVAGE) != 0}; }

// The member at index, or null.
const Member* MemberAt(const vark_archive* archive, size_t index) {
  // A null archive is treated like an index past the end, so callers need a single null check. The
  // index is unsigned, so -1 passed from C becomes a huge value and fails the same test.
  if (archive == nullptr || index >= archive->archive.members().size()) return nullptr;
  return &archive->archive.members()[index];
}

// Names the index as given, so index 7 in an archive of 5 members reads "no member 7".
Result NoMember(size_t index) { return {Status::InvalidArgument, "no member " + std::to_string(index)}; }

// Runs use on the member at index with the caller's progress.
template <typename Use>
vark_status OnMember(const vark_archive* archive, size_t index, const vark_progress* progress,
                     vark_message* message, Use&& use) {
  // The lookup happens inside Call because NoMember builds a string, which may throw.
  return Call(message, [&] {
    const Member* member = MemberAt(archive, index);
    if (member == nullptr) return NoMember(index);
    // Lives on this stack frame, so the pointer from get() is good only until use returns. With no
    // progress from the caller, get() is null and use receives a null Progress.
    CallbackProgress callbacks(progress);
    return use(archive->archive, *member, callbacks.get());
  });
}

}  // namespace

}  // namespace vark::capi

using namespace vark;
using namespace vark::capi;

extern "C" {

const char* vark_status_name(int status) {
  // Takes VARK_EXISTS as the highest code, so a status added after it would be called unknown
  // until this bound moves. The range test comes first because the cast accepts any int.
  if (status < 0 || status > VARK_EXISTS) return "unknown status";
  return StatusName(static_cast<Status>(status));
}

// Two decimal digits each for minor and patch: 1.2.3 gives 1 * 10000 + 2 * 100 + 3 = 10203.
// Versions compare correctly as numbers while minor and patch stay below 100.
unsigned vark_version_number(void) {
  const VersionInfo v = Version();
  return v.major * 10000 + v.minor * 100 + v.patch;
}

const char* vark_version_string(void) { return Version().text; }

int vark_dos_date_time_valid(uint32_t dos_date_time) { return DosDateTimeValid(dos_date_time) ? 1 : 0; }

const char* vark_method_name(uint8_t type) { return MethodName(type); }

vark_status vark_archive_open_with(const char* path, unsigned options, vark_archive** archive,
                                   vark_message* message) {
  // Returns before OpenHandle, so *archive is left as the caller had it, not set to null.
  if (path == nullptr) return Report({Status::InvalidArgument, "no path"}, message);
  return OpenHandle(archive, message, [&](Archive& a) { return Archive::Open(path, a, OpenOptionsOf(options)); });
}

vark_status vark_archive_open_fd_with(int fd, unsigned options, vark_archive** archive, vark_message* message) {
  return OpenHandle(archive, message,
                    [&](Archive& a) { return Archive::OpenDescriptor(fd, a, OpenOptionsOf(options)); });
}

vark_status vark_archive_open_memory_with(const void* data, size_t size, unsigned options, vark_archive** archive,
                                          vark_message* message) {
  // Null data with size 0 goes on to the parser as an empty span, so the answer for empty input
  // comes from Archive::FromMemory.
  if (data == nullptr && size != 0) return Report({Status::InvalidArgument, "no bytes"}, message);
  return OpenHandle(archive, message, [&](Archive& a) {
    return Archive::FromMemory(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size), a,
                               OpenOptionsOf(options));
  });
}

vark_status vark_archive_open_reader_with(const vark_reader* reader, unsigned options, vark_archive** archive,
                                          vark_message* message) {
  // read_at is called without a further check, so it must be present here; close may be null. On
  // this return no CallbackInput exists yet, so close isn't called and the context stays with the
  // caller.
  if (reader == nullptr || reader->read_at == nullptr)
    return Report({Status::InvalidArgument, "no reader"}, message);
  return OpenHandle(archive, message, [&](Archive& a) {
    return Archive::FromInput(std::make_unique<CallbackInput>(*reader), a, OpenOptionsOf(options));
  });
}

// The calls without an options argument pass 0, which leaves salvage off.
vark_status vark_archive_open(const char* path, vark_archive** archive, vark_message* message) {
  return vark_archive_open_with(path, 0, archive, message);
}

vark_status vark_archive_open_fd(int fd, vark_archive** archive, vark_message* message) {
  return vark_archive_open_fd_with(fd, 0, archive, message);
}

vark_status vark_archive_open_memory(const void* data, size_t size, vark_archive** archive, vark_message* message) {
  return vark_archive_open_memory_with(data, size, 0, archive, message);
}

vark_status vark_archive_open_reader(const vark_reader* reader, vark_archive** archive, vark_message* message) {
  return vark_archive_open_reader_with(reader, 0, archive, message);
}

// Gives the bound for the index of vark_archive_skipped; a null archive has no skipped ranges.
size_t vark_archive_skipped_count(const vark_archive* archive) {
  return archive == nullptr ? 0 : archive->archive.skipped().size();
}

vark_status vark_archive_skipped(const vark_archive* archive, size_t index, uint64_t* offset, uint64_t* length) {
  // Tests both output pointers before writing either, so a refused call changes nothing. There is
  // no message argument, so the status is the whole answer.
  if (archive == nullptr || index >= archive->archive.skipped().size() || offset == nullptr || length == nullptr)
    return VARK_INVALID_ARGUMENT;
  *offset = archive->archive.skipped()[index].offset;
  *length = archive->archive.skipped()[index].length;
  return VARK_OK;
}

// Returns 0 for a null archive, which can't be told apart from a real offset of 0.
uint64_t vark_archive_offset(const vark_archive* archive) {
  return archive == nullptr ? 0 : archive->archive.archiveOffset();
}

// Null is accepted, as delete ignores it. Strings obtained through vark_archive_member die with
// the handle.
void vark_archive_close(vark_archive* archive) { delete archive; }

size_t vark_archive_count(const vark_archive* archive) {
  return archive == nullptr ? 0 : archive->archive.members().size();
}

unsigned vark_archive_announced(const vark_archive* archive) {
  return archive == nullptr ? 0 : archive->archive.announcedCount();
}

// Fills the caller's struct from the Member without copying its strings. On failure the struct
// isn't touched.
vark_status vark_archive_member(const vark_archive* archive, size_t index, vark_member* member) {
  const Member* m = MemberAt(archive, index);
  if (m == nullptr || member == nullptr) return VARK_INVALID_ARGUMENT;
  // path and name point into the archive's own strings, so they hold until vark_archive_close; a
  // caller that needs them longer must copy them.
  member->path = m->path.c_str();
  member->name = m->name.c_str();
  member->type = m->type;
  member->attributes = m->attributes;
  member->original_size = m->originalSize;
  member->packed_size = m->packedSize;
  member->crc = m->crc;
  member->time = m->time;
  // Worked out from the member by a method call, unlike the fields copied around it.
  member->dos_date_time = m->DosDateTime();
  member->header_offset = m->headerOffset;
  member->data_offset = m->dataOffset;
  return VARK_OK;
}

vark_status vark_archive_unpack(const vark_archive* archive, size_t index, vark_write_fn write, void* write_context,
                                const vark_progress* progress, vark_message* message) {
  // Caught here because CallbackSink calls the function without testing it.
  if (write == nullptr) return Report({Status::InvalidArgument, "no write callback"}, message);
  return OnMember(archive, index, progress, message, [&](const Archive& a, const Member& m, Progress* p) {
    // Needed only while Unpack runs, so it can live on the stack. A non-zero return from the C
    // callback makes Write return false.
    CallbackSink sink(write, write_context);
    return a.Unpack(m, sink, p);
  });
}

vark_status vark_archive_unpack_fd(const vark_archive* archive, size_t index, int fd, const vark_progress* progress,
                                   vark_message* message) {
  return OnMember(archive, index, progress, message,
                  [&](const Archive& a, const Member& m, Progress* p) { return a.UnpackToDescriptor(m, fd, p); });
}

vark_status vark_archive_unpack_file(const vark_archive* archive, size_t index, const char* path,
                                     const vark_progress* progress, vark_message* message) {
  if (path == nullptr) return Report({Status::InvalidArgument, "no path"}, message);
  return OnMember(archive, index, progress, message,
                  [&](const Archive& a, const Member& m, Progress* p) { return a.UnpackToFile(m, path, p); });
}

vark_status vark_archive_test(const vark_archive* archive, size_t index, const vark_progress* progress,
                              vark_message* message) {
  return OnMember(archive, index, progress, message,
                  [&](const Archive& a, const Member& m, Progress* p) { return a.Test(m, p); });
}

// Takes the values from a default ExtractOptions, so the C defaults follow the C++ ones with no
// second list to maintain.
void vark_extract_options_init(vark_extract_options* options) {
  if (options == nullptr) return;
  const ExtractOptions defaults;
  options->use_paths = defaults.usePaths;
  options->overwrite = defaults.overwrite;
  options->apply_time = defaults.applyTime;
  options->apply_attributes = defaults.applyAttributes;
}

vark_status vark_archive_extract(const vark_archive* archive, size_t index, const char* folder,
                                 const vark_extract_options* options, const vark_progress* progress,
                                 vark_message* message) {
  if (folder == nullptr) return Report({Status::InvalidArgument, "no folder"}, message);
  // Null options keep these defaults, the same ones vark_extract_options_init hands out.
  ExtractOptions chosen;
  if (options != nullptr) {
    // Any non-zero int counts as true, so 2 or -1 switches an option on just as 1 does.
    chosen.usePaths = options->use_paths != 0;
    chosen.overwrite = options->overwrite != 0;
    chosen.applyTime = options->apply_time != 0;
    chosen.applyAttributes = options->apply_attributes != 0;
  }
  return OnMember(archive, index, progress, message, [&](const Archive& a, const Member& m, Progress* p) {
    return a.ExtractTo(m, folder, chosen, p);
  });
}

}  // extern "C"
