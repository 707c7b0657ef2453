// Codec jobs on their own: results instead of exits, prompt stops, and any
// number of jobs at once on different threads giving the streams of a
// single-threaded run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "asc/asc.h"
#include "coding/codec_job.h"
#include "hsc/hsc.h"

namespace {

// Repetitive text made from a seed: words are appended until size is reached, then the last one is
// cut to fit.
std::vector<uint8_t> WordSoup(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the ", "archive ", "member ", "packed ", "stream ", "of ", "bytes ",
                                       "context ", "model ", "escape ", "and ", "a ", "window ", "match\n"};
  std::vector<uint8_t> out;
  while (out.size() < size) {
    // Unsigned wraparound keeps the sequence the same everywhere. The lowest bit of such a
    // generator merely alternates, so the word is picked from bit 8 upwards.
    seed = seed * 1664525u + 1013904223u;
    for (const char* c = kWords[(seed >> 8) % (sizeof kWords / sizeof kWords[0])]; *c != 0; ++c)
      out.push_back(static_cast<uint8_t>(*c));
  }
  out.resize(size);
  return out;
}

// Values run from 0 to alphabet - 1, so alphabet sets how far the data can shrink: 256 allows all
// byte values, while 40 needs about 5.3 bits a byte. It must not be 0.
std::vector<uint8_t> Noise(size_t size, uint32_t seed, unsigned alphabet) {
  std::vector<uint8_t> out(size);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>((seed >> 16) % alphabet);
  }
  return out;
}

enum class Method { PackAsc, PackHsc, Stored, TrialAsc, TrialHsc };
const char* NameOf(Method run) {
  switch (run) {
    case Method::PackAsc: return "ASC";
    case Method::PackHsc: return "HSC";
    case Method::Stored: return "CPY";
    case Method::TrialAsc: return "ASC trial";
    case Method::TrialHsc: return "HSC trial";
  }
  return "?";
}

// The defaults matter: packResult starts as a failure, so a method that sets nothing is noticed,
// and unpackResult starts as Ok for the methods that are not unpacked. Equality covers the bytes
// as well as the results, sizes and CRCs.
struct Outcome {
  CodecResult packResult = CodecResult::Damaged;
  std::vector<uint8_t> packed;
  uint32_t packedSize = 0;
  uint32_t crc = 0;
  CodecResult unpackResult = CodecResult::Ok;
  std::vector<uint8_t> unpacked;
  uint32_t unpackedCrc = 0;
  bool operator==(const Outcome&) const = default;
};

// One member through a job: packed (or tried), then unpacked again.
Outcome RunMember(CodecJob& job, Method run, const std::vector<uint8_t>& input) {
  Outcome o;
  const auto size = static_cast<uint32_t>(input.size());
  {
    MemorySource source(input.data(), input.size());
    MemorySink sink(o.packed);
    // The streams are reset before Begin attaches this member's source, sink and size; the
    // unpacking below keeps the same order.
    ResetStreams(job.streams, false, false);
    job.Begin(source, sink, size);
    switch (run) {
      case Method::PackAsc: o.packResult = PackAsc(job); break;
      case Method::PackHsc: o.packResult = PackHsc(job); break;
      case Method::Stored: o.packResult = CopyStored(job.streams); break;
      case Method::TrialAsc: o.packResult = TrialPackAsc(job, 24576); break;
      case Method::TrialHsc: o.packResult = TrialHsc(job, 24576); break;
    }
    // Both values are taken now because unpacking reuses the same streams. For the trials this
    // count is the size to compare.
    o.packedSize = job.streams.outputTotal;
    o.crc = job.streams.crc;
  }
  if (run == Method::PackAsc || run == Method::PackHsc) {
    MemorySource source(o.packed.data(), o.packed.size());
    MemorySink sink(o.unpacked);
    ResetStreams(job.streams, true, false);
    // The size is the original member's, as the unpacker needs to know how much to produce.
    job.Begin(source, sink, size);
    o.unpackResult = run == Method::PackAsc ? UnpackAsc(job) : UnpackHsc(job);
    o.unpackedCrc = job.streams.crc;
  }
  return o;
}

struct Task {
  Method run;
  size_t input;
};

TEST(CodecJobs, EightThreadsAtOnceGiveTheStreamsOfOneThread) {
  const std::vector<std::vector<uint8_t>> inputs = {
      WordSoup(70000, 1), Noise(40000, 2, 256), Noise(90000, 3, 12), WordSoup(5000, 4), std::vector<uint8_t>(30000, 'a'),
      {},
  };
  // Five methods over six inputs make 30 tasks, ordered by method and then by input.
  std::vector<Task> tasks;
  for (Method run : {Method::PackAsc, Method::PackHsc, Method::Stored, Method::TrialAsc, Method::TrialHsc})
    for (size_t i = 0; i < inputs.size(); ++i) tasks.push_back({run, i});

  std::vector<Outcome> expected;
  {
    // One job runs all tasks in turn, so the reference also depends on a job leaving nothing
    // behind that alters its next member.
    auto job = std::make_unique<CodecJob>();
    for (const Task& t : tasks) expected.push_back(RunMember(*job, t.run, inputs[t.input]));
  }
  for (size_t i = 0; i < tasks.size(); ++i) {
    const Outcome& o = expected[i];
    SCOPED_TRACE(std::string(NameOf(tasks[i].run)) + " of input " + std::to_string(tasks[i].input));
    // The reference is checked first; otherwise the threads could agree with a wrong result.
    ASSERT_EQ(o.packResult, CodecResult::Ok);
    if (tasks[i].run == Method::PackAsc || tasks[i].run == Method::PackHsc) {
      ASSERT_EQ(o.unpackResult, CodecResult::Ok);
      ASSERT_TRUE(o.unpacked == inputs[tasks[i].input]);
      ASSERT_EQ(o.unpackedCrc, o.crc);
    }
  }

  // Each thread runs every task on its own job, starting at another one, so
  // different methods run side by side.
  constexpr unsigned kThreads = 8;
  // All slots exist before the threads start and each thread writes only its own row, so no lock
  // is needed.
  std::vector<std::vector<Outcome>> results(kThreads, std::vector<Outcome>(tasks.size()));
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it; the rest is captured by
    // reference and outlives the join.
    threads.emplace_back([&, t] {
      auto job = std::make_unique<CodecJob>();
      for (size_t k = 0; k < tasks.size(); ++k) {
        // Thread t starts at task 3t and wraps around, visiting each task once. Starts 0 to 21 put
        // two threads on each of the first four methods.
        const size_t i = (k + t * 3) % tasks.size();
        results[t][i] = RunMember(*job, tasks[i].run, inputs[tasks[i].input]);
      }
    });
  }
  // Results are read only after all threads have finished.
  for (auto& thread : threads) thread.join();
  for (unsigned t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < tasks.size(); ++i)
      EXPECT_TRUE(results[t][i] == expected[i])
          << "thread " << t << ": " << NameOf(tasks[i].run) << " of input " << tasks[i].input;
}

// A source that counts what was asked of it.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(const std::vector<uint8_t>& data) : inner_(data.data(), data.size()) {}
  long Read(uint8_t* buffer, size_t count) override {
    const long got = inner_.Read(buffer, count);
    // Counts the bytes delivered, not those requested; an end or an error adds nothing.
    read += static_cast<size_t>(got > 0 ? got : 0);
    return got;
  }
  size_t read = 0;

 private:
  MemorySource inner_;
};

class FailingSource final : public ByteSource {
 public:
  long Read(uint8_t*, size_t) override { return -1; }
};

// Polls to let pass before the break. With 1, the first poll returns false and the second true;
// the count is then negative, so later polls return false again.
struct BreakAfter {
  int polls;
};

// A full disk or a break ends an unpacker at once, not after decoding the
// member's whole size; a failing read ends a packer.
TEST(CodecJobs, FailuresEndTheRunPromptlyWithTheirResult) {
  // At about 5.3 bits a byte this packs to roughly 266000 bytes, leaving room to tell an early
  // stop from a full read.
  const std::vector<uint8_t> input = Noise(400000, 7, 40);  // packs to well over 64 KiB
  auto job = std::make_unique<CodecJob>();
  const auto size = static_cast<uint32_t>(input.size());
  for (Method run : {Method::PackAsc, Method::PackHsc}) {
    SCOPED_TRACE(NameOf(run));
    const Outcome packed = RunMember(*job, run, input);
    ASSERT_EQ(packed.packResult, CodecResult::Ok);
    auto unpack = [&](CodecJob& j) { return run == Method::PackAsc ? UnpackAsc(j) : UnpackHsc(j); };

    std::vector<uint8_t> out;
    CountingSource source(packed.packed);
    // The sink takes 10000 bytes, a fortieth of the member, so the unpacker must fail early in the
    // stream.
    MemorySink full(out, 10000);
    ResetStreams(job->streams, true, false);
    job->Begin(source, full, size);
    EXPECT_EQ(unpack(*job), CodecResult::WriteError);
    EXPECT_LE(out.size(), 10000u);
    EXPECT_LT(source.read, packed.packed.size() / 4);

    BreakAfter breaking{1};
    CountingSource again(packed.packed);
    MemorySink sink(out);
    ResetStreams(job->streams, true, true);
    job->Begin(again, sink, size);
    // The lambda captures nothing and reaches its counter through the context pointer.
    job->streams.hooks = CodecHooks{&breaking, [](void* c) { return static_cast<BreakAfter*>(c)->polls-- == 0; },
                                    nullptr};
    EXPECT_EQ(unpack(*job), CodecResult::Interrupted);
    EXPECT_LT(job->streams.outputTotal, size / 4);
    EXPECT_LT(again.read, packed.packed.size() / 4);
    // The hooks point at a local of this loop pass, so they are cleared before the job runs again.
    job->streams.hooks = CodecHooks{};

    FailingSource failing;
    ResetStreams(job->streams, false, false);
    job->Begin(failing, sink, size);
    EXPECT_EQ(run == Method::PackAsc ? PackAsc(*job) : PackHsc(*job), CodecResult::ReadError);
    // The job is usable again afterwards: its work memory was given back.
    EXPECT_EQ(job->memory.top, job->memory.mark);
    // The same job must repeat its first outcome in full after a write error, a break and a read
    // error.
    EXPECT_TRUE(RunMember(*job, run, input) == packed);
  }
}

// A damaged stream comes back as Damaged, within the member's size.
TEST(CodecJobs, DamagedStreamsAreReportedAsDamaged) {
  const std::vector<uint8_t> input = WordSoup(20000, 9);
  auto job = std::make_unique<CodecJob>();
  for (Method run : {Method::PackAsc, Method::PackHsc}) {
    SCOPED_TRACE(NameOf(run));
    const Outcome packed = RunMember(*job, run, input);
    std::vector<uint8_t> out;
    MemorySource source(packed.packed.data(), packed.packed.size());
    MemorySink sink(out);
    ResetStreams(job->streams, true, false);
    // The stream itself is intact; declaring 1000 of its 20000 bytes is what makes it too long.
    job->Begin(source, sink, 1000);  // the stream goes on past this size
    EXPECT_EQ(run == Method::PackAsc ? UnpackAsc(*job) : UnpackHsc(*job), CodecResult::Damaged);
    // Output stops exactly at the declared size, and what was written up to there is still
    // correct.
    EXPECT_EQ(out.size(), 1000u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), input.begin()));
  }
}

}  // namespace
