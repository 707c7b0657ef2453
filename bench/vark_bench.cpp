// Measures the packing methods' entry points on every file of a corpus
// folder: packed size, and pack and unpack throughput (best of a few runs,
// wall clock). A folder inside the corpus is measured as one item, the sum
// over its files. Each unpack is checked against the CRC of the packing.
//
// Usage: vark_bench [--runs N] [--method NAME] [--digest] CORPUS_DIR
// With --digest it times nothing and prints, per file, method and setting of
// the search depth and distance limit, the packed size and the CRC-32 of the
// packed bytes: a record that any change of speed must leave unchanged.
// Prints a readable table on standard error and one line per item and
// method on standard output:
//   RESULT <item> <method> <files> <original> <packed> <pack seconds> <unpack seconds>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <memory>

#include "asc/asc.h"
#include "coding/codec_job.h"
#include "coding/crc32.h"
#include "hsc/hsc.h"

namespace {

struct Method {
  const char* name;
  CodecResult (*pack)(CodecJob&);
  CodecResult (*unpack)(CodecJob&);
};

// The stored copy, with the CRC as when a member is stored or extracted.
CodecResult CopyWithCrc(CodecJob& job) {
  job.streams.skipCopyCrc = false;
  return CopyStored(job.streams);
}

// A further method plugs in here.
const Method kMethods[] = {
    {"HSC", PackHsc, UnpackHsc},
    {"ASC", PackAsc, UnpackAsc},
    {"CPY", CopyWithCrc, CopyWithCrc},
};

const Method* MethodNamed(const std::string& name) {
  for (const Method& m : kMethods)
    if (name == m.name) return &m;
  std::fprintf(stderr, "vark_bench: no method %s\n", name.c_str());
  std::exit(2);
}

struct Item {
  std::string name;
  std::vector<std::string> files;
};

struct Totals {
  uint64_t original = 0;
  uint64_t packed = 0;
  double packSeconds = 0;
  double unpackSeconds = 0;
};

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int OpenOrDie(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return fd;
}

uint64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

std::vector<std::string> SortedEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Packs one file into `packedPath`; returns seconds, sets size and CRC.
double PackOnce(CodecJob& job, const Method& m, const std::string& path, const std::string& packedPath, uint32_t& packedSize,
                uint32_t& crc) {
  const int input = OpenOrDie(path, O_RDONLY);
  const int output = OpenOrDie(packedPath, O_RDWR | O_CREAT | O_TRUNC);
  FileSource source(input);
  FileSink sink(output);
  ResetStreams(job.streams, false, false);
  job.Begin(source, sink, static_cast<uint32_t>(SizeOf(path)));
  double start = Now();
  const CodecResult result = m.pack(job);
  double seconds = Now() - start;
  if (result != CodecResult::Ok) {
    std::fprintf(stderr, "vark_bench: %s failed on %s\n", m.name, path.c_str());
    std::exit(1);
  }
  packedSize = job.streams.outputTotal;
  crc = job.streams.crc ^ 0xFFFFFFFF;
  ::close(input);
  ::close(output);
  return seconds;
}

double UnpackOnce(CodecJob& job, const Method& m, const std::string& packedPath, uint32_t originalSize, uint32_t crc) {
  const int input = OpenOrDie(packedPath, O_RDONLY);
  const int output = OpenOrDie("/dev/null", O_WRONLY);
  FileSource source(input);
  FileSink sink(output);
  ResetStreams(job.streams, true, false);
  job.Begin(source, sink, originalSize);
  double start = Now();
  const CodecResult result = m.unpack(job);
  double seconds = Now() - start;
  if (result != CodecResult::Ok || (job.streams.crc ^ 0xFFFFFFFF) != crc || job.streams.outputTotal != originalSize) {
    std::fprintf(stderr, "vark_bench: %s does not unpack back to the original\n", m.name);
    std::exit(1);
  }
  ::close(input);
  ::close(output);
  return seconds;
}

Totals Measure(CodecJob& job, const Method& m, const Item& item, int runs, const std::string& packedPath) {
  Totals t;
  for (const std::string& path : item.files) {
    uint32_t size = static_cast<uint32_t>(SizeOf(path));
    if (size == 0) continue;  // empty members are never packed
    double bestPack = 1e30, bestUnpack = 1e30;
    uint32_t packed = 0, crc = 0;
    for (int r = 0; r < runs; ++r) bestPack = std::min(bestPack, PackOnce(job, m, path, packedPath, packed, crc));
    for (int r = 0; r < runs; ++r) bestUnpack = std::min(bestUnpack, UnpackOnce(job, m, packedPath, size, crc));
    t.original += size;
    t.packed += packed;
    t.packSeconds += bestPack;
    t.unpackSeconds += bestUnpack;
  }
  return t;
}

uint32_t CrcOfFile(const std::string& path) {
  int fd = OpenOrDie(path, O_RDONLY);
  uint8_t buffer[65536];
  uint32_t reg = 0xFFFFFFFF;
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) reg = Crc32Fold(reg, buffer, static_cast<size_t>(n));
  ::close(fd);
  return reg ^ 0xFFFFFFFF;
}

struct Setting {
  uint16_t searchDepth;
  uint16_t distanceLimit;
};

// Packs every file with every setting and prints what came out; unpacks
// each once to check it.
void PrintDigests(CodecJob& job, const std::vector<Item>& items, const std::string& only, const std::string& packedPath) {
  const Setting ascSettings[] = {{1024, 8192}, {1, 8192}, {16, 0}, {32767, 32767}};
  const Setting defaults{kDefaultSearchDepth, kDefaultDistanceLimit};
  for (const Item& item : items) {
    for (const std::string& path : item.files) {
      uint32_t size = static_cast<uint32_t>(SizeOf(path));
      if (size == 0) continue;
      for (const Method& m : kMethods) {
        if (!only.empty() && only != m.name) continue;
        if (std::string(m.name) == "CPY") continue;
        bool asc = std::string(m.name) == "ASC";
        for (const Setting& s : ascSettings) {
          if (!asc && &s != &ascSettings[0]) break;
          const Setting& used = asc ? s : defaults;
          job.searchDepth = used.searchDepth;
          job.distanceLimit = used.distanceLimit;
          uint32_t packed = 0, crc = 0;
          PackOnce(job, m, path, packedPath, packed, crc);
          UnpackOnce(job, m, packedPath, size, crc);
          std::printf("DIGEST %s %s c%d l%d %u %08X\n", path.substr(path.rfind('/') + 1).c_str(), m.name,
                      used.searchDepth, used.distanceLimit, packed, CrcOfFile(packedPath));
          std::fflush(stdout);
        }
      }
    }
  }
  job.searchDepth = defaults.searchDepth;
  job.distanceLimit = defaults.distanceLimit;
}

// Seconds per pass of the CRC over a file held in memory (best of runs).
double CrcSeconds(const std::string& path, int runs) {
  std::vector<uint8_t> bytes(SizeOf(path));
  int fd = OpenOrDie(path, O_RDONLY);
  size_t have = 0;
  for (ssize_t n; have < bytes.size() && (n = ::read(fd, bytes.data() + have, bytes.size() - have)) > 0;)
    have += static_cast<size_t>(n);
  ::close(fd);
  double best = 1e30;
  volatile uint32_t sink = 0;
  for (int r = 0; r < runs; ++r) {
    double start = Now();
    sink = Crc32Fold(0xFFFFFFFF, bytes.data(), have);
    best = std::min(best, Now() - start);
  }
  (void)sink;
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::string corpus, only, crcFile;
  bool digest = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--method" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--crc" && i + 1 < argc) {
      crcFile = argv[++i];
    } else if (a == "--digest") {
      digest = true;
    } else {
      corpus = a;
    }
  }
  // One timed run for a script to pair with a peer's:
  //   --pack METHOD FILE OUT          prints <seconds> <packed size> <crc>
  //   --unpack METHOD PACKED SIZE CRC prints <seconds>
  //   --crc FILE                      prints <seconds> for one pass in memory
  if (!crcFile.empty()) {
    std::printf("%.6f\n", CrcSeconds(crcFile, runs));
    return 0;
  }
  if (argc == 5 && std::string(argv[1]) == "--pack") {
    const auto job = std::make_unique<CodecJob>();
    uint32_t packed = 0, crc = 0;
    double seconds = PackOnce(*job, *MethodNamed(argv[2]), argv[3], argv[4], packed, crc);
    std::printf("%.6f %u %u\n", seconds, packed, crc);
    return 0;
  }
  if (argc == 6 && std::string(argv[1]) == "--unpack") {
    const auto job = std::make_unique<CodecJob>();
    uint32_t size = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    uint32_t crc = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10));
    std::printf("%.6f\n", UnpackOnce(*job, *MethodNamed(argv[2]), argv[3], size, crc));
    return 0;
  }
  if (corpus.empty()) {
    std::fprintf(stderr, "usage: vark_bench [--runs N] [--method NAME] [--digest] CORPUS_DIR\n");
    return 2;
  }
  std::vector<Item> items;
  for (const std::string& name : SortedEntries(corpus)) {
    std::string path = corpus + "/" + name;
    Item item{name, {}};
    if (IsDirectory(path)) {
      for (const std::string& f : SortedEntries(path))
        if (!IsDirectory(path + "/" + f)) item.files.push_back(path + "/" + f);
    } else {
      item.files.push_back(path);
    }
    items.push_back(item);
  }

  const auto job = std::make_unique<CodecJob>();
  char packedPath[] = "/tmp/vark_bench_XXXXXX";
  int fd = ::mkstemp(packedPath);
  if (fd < 0) {
    std::perror("mkstemp");
    return 1;
  }
  ::close(fd);
  if (digest) {
    PrintDigests(*job, items, only, packedPath);
    ::unlink(packedPath);
    return 0;
  }

  std::fprintf(stderr, "%-12s %-4s %6s %11s %11s %7s %10s %10s\n", "item", "meth", "files", "original", "packed",
               "ratio", "pack MB/s", "unp. MB/s");
  for (const Item& item : items) {
    for (const Method& m : kMethods) {
      if (!only.empty() && only != m.name) continue;
      Totals t = Measure(*job, m, item, runs, packedPath);
      if (t.original == 0) continue;
      std::printf("RESULT %s %s %zu %llu %llu %.6f %.6f\n", item.name.c_str(), m.name, item.files.size(),
                  static_cast<unsigned long long>(t.original), static_cast<unsigned long long>(t.packed),
                  t.packSeconds, t.unpackSeconds);
      std::fflush(stdout);
      std::fprintf(stderr, "%-12s %-4s %6zu %11llu %11llu %6.1f%% %10.2f %10.2f\n", item.name.c_str(), m.name,
                   item.files.size(), static_cast<unsigned long long>(t.original),
                   static_cast<unsigned long long>(t.packed), 100.0 * static_cast<double>(t.packed) / static_cast<double>(t.original),
                   static_cast<double>(t.original) / 1e6 / t.packSeconds,
                   static_cast<double>(t.original) / 1e6 / t.unpackSeconds);
    }
  }
  ::unlink(packedPath);
  return 0;
}
