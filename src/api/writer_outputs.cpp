/*
 * Writes an archive's header, members and final count to one of three kinds of destination. Begin
 * comes first and Finish last; between them a packed member goes through Place, Put for its header
 * and PutPacked for its data, and ends with Keep or Drop. Place decides where the packing runs
 * leave their bytes and PutPacked takes the chosen run from there, so both need the same
 * MemberPacking. Keep moves the point from which the next member starts. Each class has its own
 * way to set the two count bytes behind the magic.
 */
#include "api/writer_outputs.h"

#include <algorithm>

#include "coding/zq_format.h"

namespace vark::detail {

namespace {

constexpr size_t kCopyChunk = 32 * 1024;

// Low byte first: 258 is 0x0102 and becomes 02 01.
void CountBytes(uint16_t count, uint8_t out[2]) {
  out[0] = static_cast<uint8_t>(count);
  out[1] = static_cast<uint8_t>(count >> 8);
}

Result WriteFailed(const std::string& label) { return {Status::WriteError, label + ": write error"}; }

// Copies size bytes of a file from offset on to write, a chunk at a time.
template <typename Write>
bool CopyFromFile(int fd, uint64_t offset, uint64_t size, std::vector<uint8_t>& buffer, Write&& write) {
  buffer.resize(kCopyChunk);
  while (size > 0) {
    // The minimum is taken in 64 bits, before the cast, so a large size is not cut where size_t is
    // narrower. 70000 bytes go as 32768, 32768 and 4464.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size, buffer.size()));
    const long got = ReadAtOffset(fd, buffer.data(), n, offset);
    // A short read is fine, as the loop goes on behind what came. A file that ends early gives 0
    // and must fail here, or the loop would never end.
    if (got <= 0 || !write(buffer.data(), static_cast<size_t>(got))) return false;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<uint64_t>(got);
  }
  return true;
}

class MemoryArchive final : public ArchiveOutput {
 public:
  explicit MemoryArchive(std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  Result Begin(uint16_t count) override {
    // Replaces whatever the vector held. The four bytes must exist before CountBytes writes into
    // the last two, here and in Keep.
    bytes_ = {kMagic0, kMagic1, 0, 0};
    CountBytes(count, &bytes_[2]);
    end_ = bytes_.size();
    return {};
  }
  Result Place(MemberPacking& packing, uint32_t) override {
    packing.places[0].UseMemory();
    packing.places[1].UseMemory();
    return {};
  }
  Result Put(const uint8_t* data, size_t size) override {
    bytes_.insert(bytes_.end(), data, data + size);
    return {};
  }
  Result PutPacked(const MemberPacking& packing) override {
    const std::vector<uint8_t>& packed = packing.places[packing.chosen].memory();
    // Bounded by both sizes, so the insert never reads past the end of the place's vector.
    return Put(packed.data(), std::min<size_t>(packed.size(), packing.packedSize));
  }
  void Keep(uint16_t count) override {
    end_ = bytes_.size();
    CountBytes(count, &bytes_[2]);
  }
  bool Drop() override {
    // The count needs no repair, since only Keep changes it after Begin.
    bytes_.resize(end_);
    return true;
  }
  Result Finish(uint16_t) override { return {}; }

 private:
  std::vector<uint8_t>& bytes_;
  size_t end_ = 0;
};

class PlacedArchive final : public ArchiveOutput {
 public:
  PlacedArchive(int fd, uint64_t base, std::unique_ptr<NewFileAt> file, std::string label)
      : fd_(fd), base_(base), file_(std::move(file)), label_(std::move(label)) {}

  Result Begin(uint16_t count) override {
    uint8_t head[kArchiveHeaderSize] = {kMagic0, kMagic1, 0, 0};
    CountBytes(count, &head[2]);
    cursor_ = 0;
    end_ = 0;
    Result result = Put(head, sizeof head);
    end_ = cursor_;
    return result;
  }
  Result Place(MemberPacking& packing, uint32_t headerSize) override {
    // The first run is aimed behind a header not yet written: with base_ 0, end_ 100 and a header
    // of 30 bytes it starts at 130. Put must then write exactly headerSize bytes, or PutPacked no
    // longer finds the data at cursor_.
    packing.places[0].UseFile(fd_, base_ + end_ + headerSize, nullptr);
    if (packing.size <= kInMemoryMemberLimit) {
      packing.places[1].UseMemory();
    } else {
      packing.places[1].UseFileBehind(packing.places[0]);
    }
    return {};
  }
  Result Put(const uint8_t* data, size_t size) override {
    if (!WriteAtOffset(fd_, data, size, base_ + cursor_)) return WriteFailed(label_);
    cursor_ += size;
    return {};
  }
  Result PutPacked(const MemberPacking& packing) override {
    const PackPlace& place = packing.places[packing.chosen];
    if (place.InMemory()) return Put(place.memory().data(), packing.packedSize);
    // When the first run was chosen, its bytes already lie at cursor_ and only the cursor has to
    // move.
    if (place.file() != fd_ || place.base() != base_ + cursor_) {
      // The HSC run behind the first one's bytes: copied forward, never
      // over bytes still to be read.
      uint64_t to = base_ + cursor_;
      const bool copied = CopyFromFile(fd_, place.base(), packing.packedSize, buffer_,
                                       [&](const uint8_t* data, size_t size) {
                                         const bool ok = WriteAtOffset(fd_, data, size, to);
                                         to += size;
                                         return ok;
                                       });
      if (!copied) return WriteFailed(label_);
    }
    cursor_ += packing.packedSize;
    return {};
  }
  void Keep(uint16_t) override { end_ = cursor_; }
  bool Drop() override {
    // Only the cursor goes back; the dropped bytes stay in the file until a later member
    // overwrites them or Finish cuts them off.
    cursor_ = end_;
    return true;
  }
  Result Finish(uint16_t count) override {
    uint8_t bytes[2];
    CountBytes(count, bytes);
    // What a discarded run wrote behind the last member goes.
    if (!WriteAtOffset(fd_, bytes, sizeof bytes, base_ + 2) || !CutAt(fd_, base_ + end_)) return WriteFailed(label_);
    // Count and length are set before this point, so the new file is placed only as a complete
    // archive.
    if (file_ != nullptr) {
      std::string reason;
      if (!file_->Place(reason)) return {Status::WriteError, reason};
      return {};
    }
    // The caller's descriptor is left at the archive's end, so that what the caller writes next
    // follows it.
    if (!SetPosition(fd_, base_ + end_)) return WriteFailed(label_);
    return {};
  }

 private:
  int fd_;
  uint64_t base_;
  std::unique_ptr<NewFileAt> file_;
  std::string label_;
  uint64_t cursor_ = 0;  // where the next bytes go, from base_
  uint64_t end_ = 0;     // the end of the last member kept
  std::vector<uint8_t> buffer_;
};

class StreamedArchive final : public ArchiveOutput {
 public:
  StreamedArchive(Output& output, bool announced, std::string spillFolder, std::string label)
      : output_(output), announced_(announced), spillFolder_(std::move(spillFolder)), label_(std::move(label)) {}
  ~StreamedArchive() override {
    CloseDescriptor(spill_);
  }

  Result Begin(uint16_t count) override {
    uint8_t head[kArchiveHeaderSize] = {kMagic0, kMagic1, 0, 0};
    CountBytes(count, &head[2]);
    Result result = Put(head, sizeof head);
    // Put has just set started_, but the header belongs to no member; left true, it would make a
    // Drop of the first member report bytes that cannot be taken back.
    started_ = false;
    return result;
  }
  Result Place(MemberPacking& packing, uint32_t) override {
    if (packing.size <= kInMemoryMemberLimit) {
      packing.places[0].UseMemory();
      packing.places[1].UseMemory();
      return {};
    }
    // One unnamed file serves every large member, each from offset 0 again, so a member must be
    // written out before the next large one is packed.
    if (spill_ < 0) {
      std::string reason;
      spill_ = CreateUnnamedFile(spillFolder_, reason);
      if (spill_ < 0) return {Status::WriteError, reason};
    }
    packing.places[0].UseFile(spill_, 0, nullptr);
    packing.places[1].UseFileBehind(packing.places[0]);
    return {};
  }
  Result Put(const uint8_t* data, size_t size) override {
    // Set before the write, because even a failed one may have sent some bytes.
    started_ = true;
    if (size > 0 && !output_.Write(data, size)) return WriteFailed(label_);
    return {};
  }
  Result PutPacked(const MemberPacking& packing) override {
    const PackPlace& place = packing.places[packing.chosen];
    if (place.InMemory()) return Put(place.memory().data(), packing.packedSize);
    Result result;
    const bool copied = CopyFromFile(place.file(), place.base(), packing.packedSize, buffer_,
                                     [&](const uint8_t* data, size_t size) {
                                       result = Put(data, size);
                                       return result.ok();
                                     });
    // A failed copy with result still good means the read failed; a failed write has already left
    // its own error in result.
    if (!copied && result) return {Status::ReadError, label_ + ": cannot read back a packed member"};
    return result;
  }
  void Keep(uint16_t) override { started_ = false; }
  bool Drop() override {
    const bool clean = !started_;
    started_ = false;
    return clean;
  }
  Result Finish(uint16_t count) override {
    // An announced count went out with the header in Begin, so the output need not be able to go
    // back.
    if (announced_) return {};
    uint8_t bytes[2];
    CountBytes(count, bytes);
    if (!output_.Rewrite(2, bytes, sizeof bytes))
      return {Status::WriteError, label_ + ": the output cannot go back to write the member count; "
                                           "announce the count before the first member"};
    return {};
  }

 private:
  Output& output_;
  bool announced_;
  std::string spillFolder_;
  std::string label_;
  int spill_ = -1;
  bool started_ = false;  // bytes of the member being written went out
  std::vector<uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<ArchiveOutput> MemoryOutput(std::vector<uint8_t>& bytes) {
  return std::make_unique<MemoryArchive>(bytes);
}

std::unique_ptr<ArchiveOutput> PlacedOutput(int fd, uint64_t base, std::unique_ptr<NewFileAt> file,
                                            std::string label) {
  return std::make_unique<PlacedArchive>(fd, base, std::move(file), std::move(label));
}

std::unique_ptr<ArchiveOutput> StreamOutput(Output& output, bool announced, std::string spillFolder,
                                            std::string label) {
  return std::make_unique<StreamedArchive>(output, announced, std::move(spillFolder), std::move(label));
}

bool DescriptorOutput::Write(const uint8_t* data, size_t size) {
  // reason_ keeps the latest failure; a later good write does not clear it.
  if (WriteAll(fd_, data, size)) return true;
  reason_ = HostReason("write to", "descriptor " + std::to_string(fd_));
  return false;
}

}  // namespace vark::detail
