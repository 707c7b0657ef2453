#include "archive/member_packing.h"

#include <algorithm>
#include <cstring>

#include "archive/methods.h"
#include "coding/zq_format.h"
#include "platform/file_services.h"

void PackPlace::UseMemory(std::vector<uint8_t>& buffer) {
  memory_ = &buffer;
  memory_->clear();
  file_ = kNoHandle;
  behind_ = nullptr;
}

void PackPlace::UseMemory() {
  own_.clear();
  memory_ = nullptr;
  file_ = kNoHandle;
  behind_ = nullptr;
}

void PackPlace::UseFile(Handle file, uint64_t base, bool reported) {
  memory_ = nullptr;
  file_ = file;
  base_ = base;
  reported_ = reported;
  behind_ = nullptr;
}

void PackPlace::UseFileBehind(const PackPlace& other) {
  UseFile(other.file_, other.base_, other.reported_);
  behind_ = &other;
}

bool PackPlace::Write(const uint8_t* data, size_t count) {
  if (count > capacity_ - std::min(capacity_, position_)) {
    overCapacity_ = true;
    return false;
  }
  if (count == 0) return true;  // a write of nothing would truncate the file
  if (file_ == kNoHandle) {
    Memory().insert(Memory().end(), data, data + count);
  } else if (reported_) {
    if (WriteFile(file_, data, count) != static_cast<long>(count)) return false;
  } else if (WriteFileAt(file_, data, count, base_ + position_) != static_cast<long>(count)) {
    return false;
  }
  position_ += count;
  return true;
}

void PackPlace::Restart(size_t capacity) {
  Memory().clear();
  if (behind_ != nullptr) base_ = behind_->base_ + behind_->position_;
  if (file_ != kNoHandle && reported_) SeekFile(file_, base_);
  position_ = 0;
  capacity_ = capacity;
  overCapacity_ = false;
}

namespace {

// The member's bytes, read from any position: its file through the file's
// position (which keeps a failure for the report) or at offsets, or memory.
class PackSource final : public ByteSource {
 public:
  explicit PackSource(const MemberPacking& m)
      : file_(m.input), reported_(m.reported), at_(m.input), bytes_(m.inputBytes), size_(m.size) {}
  long Read(uint8_t* buffer, size_t count) override {
    if (bytes_ != nullptr) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(count, size_ - std::min<uint64_t>(size_, at_.position)));
      if (n > 0) std::memcpy(buffer, bytes_ + at_.position, n);
      at_.position += n;
      return static_cast<long>(n);
    }
    return reported_ ? ReadFile(file_, buffer, count) : at_.Read(buffer, count);
  }
  void From(uint64_t position) {
    if (reported_ && bytes_ == nullptr) {
      SeekFile(file_, position);
    } else {
      at_.position = position;
    }
  }
  // The length now: a file may have changed since it was gathered.
  uint64_t Length() const { return bytes_ != nullptr ? size_ : LengthOfOpenFile(file_); }

 private:
  Handle file_;
  bool reported_;
  FileAtSource at_;
  const uint8_t* bytes_;
  uint32_t size_;
};

class Packer {
 public:
  Packer(CodecJob& job, MemberPacking& m, const PackingSwitches& s, const PackEcho& echo)
      : job_(job), m_(m), s_(s), echo_(echo), source_(m) {}

  CodecResult Run() {
    CodingStreams& streams = job_.streams;
    const CodecHooks outer = streams.hooks;
    streams.hooks = CodecHooks{this, Break, Record};
    job_.searchDepth = s_.searchDepth;
    job_.distanceLimit = s_.distanceLimit;
    const CodecResult result = Choose();
    streams.hooks = outer;
    return result;
  }

 private:
  static bool Break(void* context) {
    const CodecHooks& hooks = static_cast<Packer*>(context)->echo_.hooks;
    return hooks.breakRequested != nullptr && hooks.breakRequested(hooks.context);
  }

  static void Record(void* context, unsigned percentage) { static_cast<Packer*>(context)->Percentage(percentage); }

  void Percentage(unsigned percentage) {
    std::vector<PackEvent>& events = m_.events;
    if (!events.empty() && events.back().line.empty() && events.back().percentage == percentage) {
      ++events.back().repeats;
    } else {
      events.push_back(PackEvent{{}, percentage, 1});
    }
    ++percentagesShown_;
    const CodecHooks& hooks = echo_.hooks;
    if (hooks.showProgress != nullptr) hooks.showProgress(hooks.context, percentage);
  }

  void Line(uint8_t type) {
    m_.events.push_back(PackEvent{std::string("Packing ") + MethodName(type) + " " + m_.name});
    if (echo_.line != nullptr) echo_.line(m_.events.back().line);
  }

  // Shows again the percentages of events [first, end), but for the first `skip`.
  void ShowAgain(size_t first, size_t end, uint64_t skip) {
    for (size_t i = first; i < end; ++i) {
      const PackEvent event = m_.events[i];  // a copy: the events grow meanwhile
      const uint64_t passed = std::min<uint64_t>(skip, event.repeats);
      skip -= passed;
      for (uint64_t n = passed; n < event.repeats; ++n) Percentage(event.percentage);
    }
  }

  CodecResult Choose() {
    CodingStreams& streams = job_.streams;
    streams.crc = 0xFFFFFFFF;
    bool outgrown = false;  // the chosen run's output passed the file's size
    if (s_.methodForced) {
      Line(s_.method);
      if (CodecResult r = PackUnlessOutgrown(s_.method, outgrown); r != CodecResult::Ok) return r;
    } else if (PacksWholeTwice(s_, m_.size)) {
      if (CodecResult r = WholeRuns(); r != CodecResult::Ok) return r;
    } else {
      const uint64_t middle = source_.Length() / 2;
      source_.From(middle);
      if (CodecResult r = Trial(FindMethod(kTypeAsc)->trial); r != CodecResult::Ok) return r;
      const uint32_t a = streams.outputTotal;
      source_.From(middle);
      if (CodecResult r = Trial(FindMethod(kTypeHsc)->trial); r != CodecResult::Ok) return r;
      const uint32_t h = streams.outputTotal;
      source_.From(0);
      const uint8_t type = HscWinsTrial(a, h) ? kTypeHsc : kTypeAsc;
      Line(type);
      if (CodecResult r = PackUnlessOutgrown(type, outgrown); r != CodecResult::Ok) return r;
    }
    // A file that changed length while it was read is stored as it was
    // read: the sizes and CRC describe the bytes in the member. A member
    // that packing made larger is stored.
    m_.originalSize = m_.size;
    if (m_.type == kTypeAsc || m_.type == kTypeHsc) m_.originalSize = streams.inputTotal;
    if (outgrown || streams.outputTotal > m_.originalSize) {
      source_.From(0);
      Line(kTypeCpy);
      Target(0, m_.originalSize);
      streams.skipCopyCrc = true;  // the packing run's CRC already covers the file
      if (CodecResult r = CopyStored(streams); r != CodecResult::Ok) return r;
      m_.type = kTypeCpy;
    }
    m_.crc = streams.crc ^ 0xFFFFFFFF;
    m_.packedSize = streams.outputTotal;
    return CodecResult::Ok;
  }

  void Target(int which, uint32_t sizeLimit, size_t capacity = SIZE_MAX) {
    m_.places[which].Restart(capacity);
    // A run stopped at the capacity leaves its last buffer unflushed.
    ResetStreams(job_.streams, false, false);
    job_.streams.source = &source_;
    job_.streams.sink = &m_.places[which];
    job_.streams.sizeLimit = sizeLimit;
    m_.chosen = which;
  }

  CodecResult Pack(uint8_t type, int which, size_t capacity = SIZE_MAX) {
    Target(which, m_.size, capacity);
    const MethodRow* method = FindMethod(type);
    if (method == nullptr || !method->HasData()) method = FindMethod(kTypeCpy);
    m_.type = method->type;
    return method->pack(job_);
  }

  // The one real run of a method, stopped as soon as its output passes the
  // file's size: the member is stored then, whatever the rest would have
  // packed to, so the rest is only read, for the CRC, the length and the
  // percentages the run would have shown. A file that grew meanwhile may
  // still pack into its new length, and is packed again whole.
  CodecResult PackUnlessOutgrown(uint8_t type, bool& outgrown) {
    CodingStreams& streams = job_.streams;
    CodecResult r = Pack(type, 0, m_.size);
    if (r != CodecResult::WriteError || !m_.places[0].overCapacity()) return r;
    r = CodecRun([&] {
      while (streams.lastReadCount != 0) RefillInput(streams);
      return CodecResult::Ok;
    });
    if (r != CodecResult::Ok) return r;
    if (streams.inputTotal <= m_.size) {
      outgrown = true;
      return r;
    }
    source_.From(0);
    return Pack(type, 0);
  }

  CodecResult Trial(CodecResult (*trial)(CodecJob&, uint16_t)) {
    Target(0, m_.size);
    return trial(job_, kTrialBudget);
  }

  // ASC, then HSC into a place that takes no more than ASC's size: HSC is
  // kept unless it comes out larger, and its output only grows.
  CodecResult WholeRuns() {
    CodingStreams& streams = job_.streams;
    Line(kTypeAsc);
    const size_t ascFirst = m_.events.size();
    if (CodecResult r = Pack(kTypeAsc, 0); r != CodecResult::Ok) return r;
    const size_t ascEnd = m_.events.size();
    const uint32_t asc = streams.outputTotal;
    const uint32_t ascCrc = streams.crc;
    const uint32_t ascRead = streams.inputTotal;
    source_.From(0);
    Line(kTypeHsc);
    const uint64_t hscFirst = percentagesShown_;
    const CodecResult r = Pack(kTypeHsc, 1, asc);
    if (r == CodecResult::Ok) return r;
    if (r != CodecResult::WriteError || !m_.places[1].overCapacity()) return r;
    // HSC lost. Its percentages follow the input as ASC's do; the ones of
    // the part it did not run are ASC's, and then ASC's run is shown again.
    ShowAgain(ascFirst, ascEnd, percentagesShown_ - hscFirst);
    Line(kTypeAsc);
    ShowAgain(ascFirst, ascEnd, 0);
    streams.outputTotal = asc;
    streams.crc = ascCrc;
    streams.inputTotal = ascRead;
    m_.type = kTypeAsc;
    m_.chosen = 0;
    return CodecResult::Ok;
  }

  CodecJob& job_;
  MemberPacking& m_;
  const PackingSwitches& s_;
  const PackEcho& echo_;
  PackSource source_;
  uint64_t percentagesShown_ = 0;
};

}  // namespace

CodecResult PackMember(CodecJob& job, MemberPacking& member, const PackingSwitches& switches, const PackEcho& echo) {
  member.events.clear();
  return Packer(job, member, switches, echo).Run();
}
