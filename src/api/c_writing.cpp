// The C interface: writing archives and raw streams.
#include <memory>
#include <span>
#include <string>

#include "api/c_bridge.h"

namespace vark::capi {

// Casts choice and forced as they stand, so callers run CheckChoice first. The casts also mean
// that the C choice numbers must equal the C++ enumerators. Null settings give the C++ defaults.
PackSettings SettingsOf(const vark_pack_settings* settings) {
  PackSettings chosen;
  if (settings == nullptr) return chosen;
  chosen.choice = static_cast<PackSettings::Choice>(settings->choice);
  chosen.forced = static_cast<Method>(settings->forced);
  chosen.searchDepth = settings->search_depth;
  chosen.distanceLimit = settings->distance_limit;
  return chosen;
}

Result CheckChoice(const vark_pack_settings* settings) {
  // A range test, which relies on the C choices being consecutive numbers with VARK_CHOICE_BEST
  // lowest and VARK_CHOICE_BOTH_WHOLE highest. Null passes, because SettingsOf then uses the
  // defaults.
  if (settings != nullptr && (settings->choice < VARK_CHOICE_BEST || settings->choice > VARK_CHOICE_BOTH_WHOLE))
    return {Status::InvalidArgument, "no such method choice"};
  return {};
}

namespace {

// Lets an ArchiveWriter stream to C callbacks. It holds the context pointer without owning it, so
// what that points to must last as long as the writer may write.
class CallbackOutput final : public Output {
 public:
  CallbackOutput(vark_write_fn write, vark_rewrite_fn rewrite, void* context)
      : write_(write), rewrite_(rewrite), context_(context) {}
  bool Write(const uint8_t* data, size_t size) override { return write_(context_, data, size) == 0; }
  bool Rewrite(uint64_t offset, const uint8_t* data, size_t size) override {
    // Without a rewrite callback each Rewrite fails, which is how an output that can't go back,
    // such as a pipe, shows itself to the writer.
    return rewrite_ != nullptr && rewrite_(context_, offset, data, size) == 0;
  }

 private:
  vark_write_fn write_;
  vark_rewrite_fn rewrite_;
  void* context_;
};

StreamOptions OptionsOf(const vark_stream_options* options) {
  StreamOptions chosen;
  if (options == nullptr) return chosen;
  // A negative count means none was announced and leaves announcedCount at its default, while 12
  // sets it to 12. Counts above kMaxMembers are left out too, which keeps the cast to 16 bits from
  // wrapping; CheckOptions has already turned those into an error.
  if (options->announced_count >= 0 && options->announced_count <= static_cast<long>(kMaxMembers))
    chosen.announcedCount = static_cast<uint16_t>(options->announced_count);
  if (options->spill_folder != nullptr) chosen.spillFolder = options->spill_folder;
  return chosen;
}

// Must run before OptionsOf, which would drop a count that is too large without a word: 70000 is
// refused here. Negative counts pass, as they mean no announcement.
Result CheckOptions(const vark_stream_options* options) {
  if (options != nullptr && options->announced_count > static_cast<long>(kMaxMembers))
    return {Status::InvalidArgument, "an archive holds at most 65535 members"};
  return {};
}

// Makes a writer and lets start stream it; *out gets it when that worked.
template <typename Start>
vark_status NewWriter(const vark_pack_settings* settings, vark_writer** out, vark_message* message, Start&& start) {
  // Tested outside Call, before *out is set to null. From there on a failure leaves the caller a
  // null handle.
  if (out == nullptr) return Report({Status::InvalidArgument, "no place for the writer"}, message);
  *out = nullptr;
  return Call(message, [&] {
    // Comes before the writer is made, since SettingsOf casts the choice unchecked.
    Result result = CheckChoice(settings);
    if (!result) return result;
    auto handle = std::make_unique<vark_writer>(SettingsOf(settings));
    // start receives the whole handle, not just its writer, so it can also store an Output in it.
    // If it fails, the unique_ptr destroys both, and *out stays null.
    result = start(*handle);
    if (result) *out = handle.release();
    return result;
  });
}

// Runs use on the handle's ArchiveWriter with exceptions turned into statuses, as OnMember does
// for archives. The handle stays the caller's, whatever the outcome.
template <typename Use>
vark_status OnWriter(vark_writer* writer, vark_message* message, Use&& use) {
  if (writer == nullptr) return Report({Status::InvalidArgument, "no writer"}, message);
  return Call(message, [&] { return use(writer->writer); });
}

}  // namespace

}  // namespace vark::capi

using namespace vark;
using namespace vark::capi;

extern "C" {

// Reads a default PackSettings, so a caller who changes one field afterwards keeps the library's
// defaults in the others.
void vark_pack_settings_init(vark_pack_settings* settings) {
  if (settings == nullptr) return;
  const PackSettings defaults;
  settings->choice = static_cast<int>(defaults.choice);
  settings->forced = static_cast<uint8_t>(defaults.forced);
  settings->search_depth = defaults.searchDepth;
  settings->distance_limit = defaults.distanceLimit;
}

void vark_stream_options_init(vark_stream_options* options) {
  if (options == nullptr) return;
  // -1 stands for no announced count, because 0 is itself a count that can be announced. OptionsOf
  // skips negative values and a null folder, so untouched options behave like a null pointer.
  options->announced_count = -1;
  options->spill_folder = nullptr;
}

vark_status vark_writer_new_memory(const vark_pack_settings* settings, vark_writer** writer, vark_message* message) {
  // Nothing to start: the writer gets no Output, and the archive is fetched through
  // vark_writer_bytes.
  return NewWriter(settings, writer, message, [](vark_writer&) { return Result{}; });
}

vark_status vark_writer_new_file(const char* path, const vark_pack_settings* settings, vark_writer** writer,
                                 vark_message* message) {
  if (path == nullptr) return Report({Status::InvalidArgument, "no path"}, message);
  return NewWriter(settings, writer, message, [&](vark_writer& w) { return w.writer.StreamToFile(path); });
}

vark_status vark_writer_new_fd(int fd, const vark_pack_settings* settings, const vark_stream_options* options,
                               vark_writer** writer, vark_message* message) {
  return NewWriter(settings, writer, message, [&](vark_writer& w) {
    // The options are checked before the writer is given the descriptor, so a refused count writes
    // nothing to it.
    Result result = CheckOptions(options);
    return result ? w.writer.StreamToDescriptor(fd, OptionsOf(options)) : result;
  });
}

vark_status vark_writer_new_callbacks(vark_write_fn write, vark_rewrite_fn rewrite, void* context,
                                      const vark_pack_settings* settings, const vark_stream_options* options,
                                      vark_writer** writer, vark_message* message) {
  // Only write is required; a null rewrite is accepted and makes CallbackOutput::Rewrite fail.
  if (write == nullptr) return Report({Status::InvalidArgument, "no write callback"}, message);
  return NewWriter(settings, writer, message, [&](vark_writer& w) {
    Result result = CheckOptions(options);
    if (!result) return result;
    // Stored in the handle before streaming starts, because the writer goes on using this Output
    // in later add and finish calls. A local object would be gone once this function returned.
    w.output = std::make_unique<CallbackOutput>(write, rewrite, context);
    return w.writer.StreamTo(*w.output, OptionsOf(options));
  });
}

// Destroys the writer first and then its Output, following the member order in vark_writer. Null
// is accepted.
void vark_writer_free(vark_writer* writer) { delete writer; }

vark_status vark_writer_add_memory(vark_writer* writer, const char* stored_name, const void* data, size_t size,
                                   uint8_t attributes, uint32_t dos_date_time, const vark_progress* progress,
                                   vark_message* message) {
  // Null data is fine when size is 0, which lets a caller add an empty member without inventing a
  // pointer.
  if (stored_name == nullptr || (data == nullptr && size != 0))
    return Report({Status::InvalidArgument, "no name or no bytes"}, message);
  return OnWriter(writer, message, [&](ArchiveWriter& w) {
    // Made afresh for each call, so every add can have its own progress callbacks or none.
    CallbackProgress callbacks(progress);
    return w.AddMemory({stored_name, attributes, dos_date_time},
                       std::span<const uint8_t>(static_cast<const uint8_t*>(data), size), callbacks.get());
  });
}

vark_status vark_writer_add_file(vark_writer* writer, const char* path, const char* stored_name,
                                 const vark_progress* progress, vark_message* message) {
  // Both names are needed: path says where to read the file, stored_name what the archive calls
  // it.
  if (path == nullptr || stored_name == nullptr) return Report({Status::InvalidArgument, "no path or name"}, message);
  return OnWriter(writer, message, [&](ArchiveWriter& w) {
    CallbackProgress callbacks(progress);
    return w.AddFile(path, stored_name, callbacks.get());
  });
}

vark_status vark_writer_add_directory(vark_writer* writer, const char* stored_name, uint8_t attributes,
                                      uint32_t dos_date_time, vark_message* message) {
  if (stored_name == nullptr) return Report({Status::InvalidArgument, "no name"}, message);
  return OnWriter(writer, message,
                  [&](ArchiveWriter& w) { return w.AddDirectory({stored_name, attributes, dos_date_time}); });
}

vark_status vark_writer_copy_member(vark_writer* writer, const vark_archive* from, size_t index,
                                    const vark_progress* progress, vark_message* message) {
  // Checked before the writer is looked at, so with both wrong the caller hears about the member.
  // A null archive gives the same message as an index past the end.
  if (from == nullptr || index >= from->archive.members().size())
    return Report({Status::InvalidArgument, "no member " + std::to_string(index)}, message);
  return OnWriter(writer, message, [&](ArchiveWriter& w) {
    CallbackProgress callbacks(progress);
    // Passes the member by reference into the source archive, which must stay open until this call
    // returns.
    return w.CopyMember(from->archive, from->archive.members()[index], callbacks.get());
  });
}

// Leaves the handle alive, so the count and bytes can still be asked for; vark_writer_free is
// needed afterwards all the same.
vark_status vark_writer_finish(vark_writer* writer, vark_message* message) {
  return OnWriter(writer, message, [](ArchiveWriter& w) { return w.Finish(); });
}

unsigned vark_writer_count(const vark_writer* writer) { return writer == nullptr ? 0 : writer->writer.memberCount(); }

// Lends the writer's own buffer, which the caller must not free. The pointer is good until the
// writer next changes its bytes or is freed.
const void* vark_writer_bytes(const vark_writer* writer, size_t* size) {
  // Sets the size to 0 as well, so a caller that looks only at the size doesn't read through the
  // null pointer.
  if (writer == nullptr) {
    if (size != nullptr) *size = 0;
    return nullptr;
  }
  const std::vector<uint8_t>& bytes = writer->writer.bytes();
  if (size != nullptr) *size = bytes.size();
  // May be null for an empty vector, so the size, not the pointer, tells whether there are bytes.
  return bytes.data();
}

// Packs without an archive or a handle: sink and progress live on the stack for this one call, and
// crc goes straight to PackStream.
vark_status vark_pack_stream(uint8_t method, const void* input, size_t size, vark_write_fn write,
                             void* write_context, const vark_pack_settings* settings, uint32_t* crc,
                             const vark_progress* progress, vark_message* message) {
  if (write == nullptr || (input == nullptr && size != 0))
    return Report({Status::InvalidArgument, "no input or no write callback"}, message);
  return Call(message, [&] {
    // Needed before the SettingsOf call below, for the same reason as in NewWriter.
    Result result = CheckChoice(settings);
    if (!result) return result;
    CallbackSink sink(write, write_context);
    CallbackProgress callbacks(progress);
    return PackStream(static_cast<Method>(method), std::span<const uint8_t>(static_cast<const uint8_t*>(input), size),
                      sink, SettingsOf(settings), crc, callbacks.get());
  });
}

// Needs the original size from the caller, as a bare stream comes without a member header to
// supply it. There are no pack settings to check, so the work goes directly to UnpackStream.
vark_status vark_unpack_stream(uint8_t method, const void* packed, size_t packed_size, uint32_t original_size,
                               vark_write_fn write, void* write_context, uint32_t* crc,
                               const vark_progress* progress, vark_message* message) {
  if (write == nullptr || (packed == nullptr && packed_size != 0))
    return Report({Status::InvalidArgument, "no stream or no write callback"}, message);
  return Call(message, [&] {
    CallbackSink sink(write, write_context);
    CallbackProgress callbacks(progress);
    return UnpackStream(static_cast<Method>(method),
                        std::span<const uint8_t>(static_cast<const uint8_t*>(packed), packed_size), original_size,
                        sink, crc, callbacks.get());
  });
}

}  // extern "C"
