// Salvage (switch k): past a damaged member header the walk searches on for
// the next sound one. Members after the damage come back with CRC OK, each
// skipped region is named on standard error, the status stays 7, and no
// member is ever called good whose bytes differ from what was stored.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "e2e/vark_runner.h"
#include "vark/vark.h"

namespace fs = std::filesystem;

namespace {

// Files of both kinds, packed by vark's own choice: text that packs and
// noise that is stored; the third is longer than a sector.
const std::vector<std::pair<std::string, std::vector<uint8_t>>>& Originals() {
  static const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"one.txt", TextBytes(3000, 1)},   {"two.bin", NoisyBytes(700, 2)},   {"three.txt", TextBytes(9000, 3)},
      {"four.bin", NoisyBytes(1500, 4)}, {"five.txt", TextBytes(2500, 5)}, {"six.bin", NoisyBytes(900, 6)},
  };
  return files;
}

// The archive of Originals(), in that order, and where each member starts.
struct Packed {
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> headers;
};

const Packed& Sample() {
  static const Packed packed = [] {
    TempDir scratch;
    std::string line = "a /q arc";
    for (const auto& [name, data] : Originals()) {
      WriteBytes(name, data);
      line += " " + name;
    }
    const RunResult r = RunVark(Args(line));
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    Packed out;
    out.bytes = ReadBytes("arc.zq");
    vark::Archive archive;
    EXPECT_TRUE(vark::Archive::FromMemory(out.bytes, archive));
    for (const vark::Member& m : archive.members()) out.headers.push_back(m.headerOffset);
    return out;
  }();
  return packed;
}

RunResult Vark(const std::string& line) {
  RunResult r = RunVark(Args(line));
  EXPECT_TRUE(r.Exited()) << line << "\n" << r.Describe();
  return r;
}

// The members a run called good (its log lines "... [OUT\\]NAME CRC OK"),
// by their names without the extraction folder.
std::vector<std::string> GoodMembers(const std::string& out) {
  std::vector<std::string> names;
  const std::regex good("(?:Testing|Unpacking) [A-Z]{3} (?:OUT\\\\)?(\\S+) CRC OK");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), good); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

using Salvage = InTempDir;

// One damaged header in the middle (the third member's), four ways. With k
// every member after it is tested and extracted good; without k the walk
// stops there (or at the next header) and says where and that k searches on.
TEST_F(Salvage, EveryMemberAfterADamagedHeaderComesBack) {
  const Packed& sample = Sample();
  const size_t third = sample.headers[2];
  const size_t fourth = sample.headers[3];
  ASSERT_GT(fourth - third, 512u + 22u);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> b = sample.bytes;
    b[third] ^= 0x80;  // type 0xA1
    cases.push_back({"flipped type byte", b});
  }
  {
    std::vector<uint8_t> b = sample.bytes;
    std::fill_n(b.begin() + static_cast<long>(third) + 1, 4, 0);  // packed size 0
    cases.push_back({"zeroed size", b});
  }
  {
    std::vector<uint8_t> b = sample.bytes;
    std::fill_n(b.begin() + static_cast<long>(third), 512, 0);
    cases.push_back({"cut sector of 512 zero bytes", b});
  }
  {
    std::vector<uint8_t> b = sample.bytes;
    b.erase(b.begin() + static_cast<long>(third), b.begin() + static_cast<long>(third) + 100);
    cases.push_back({"deleted 100-byte run", b});
  }
  const std::regex skipped("vark: skipped [0-9,]+ damaged bytes at 0x[0-9A-F]{8}\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir fresh;
    WriteBytes("arc.zq", c.bytes);

    const RunResult plain = Vark("t arc");
    EXPECT_EQ(plain.exitCode, 7) << plain.Describe();
    // With its size zeroed the third member still unpacks from its bytes;
    // the walk stops at the next header, which it then looks for there.
    const std::vector<std::string> before = GoodMembers(plain.out);
    EXPECT_TRUE(before.size() == 2 || before.size() == 3) << plain.Describe();
    EXPECT_EQ(std::vector<std::string>(before.begin(), before.begin() + 2),
              (std::vector<std::string>{"ONE.TXT", "TWO.BIN"}))
        << plain.Describe();
    EXPECT_TRUE(std::regex_search(plain.err, std::regex("vark: Error in archive\nvark: reading stopped at "
                                                        "0x[0-9A-F]{8}; -k searches on from there for the "
                                                        "members after it\n$")))
        << plain.Describe();

    for (const char* line : {"t -k arc", "x -k arc out/", "l -k arc"}) {
      SCOPED_TRACE(line);
      const RunResult r = Vark(line);
      EXPECT_EQ(r.exitCode, 7) << r.Describe();
      EXPECT_GE(std::distance(std::sregex_iterator(r.err.begin(), r.err.end(), skipped), std::sregex_iterator()), 1)
          << r.Describe();
      EXPECT_EQ(r.err.find("Error in archive"), std::string::npos) << r.Describe();
      if (std::string(line)[0] == 'l') {
        for (const char* name : {"FOUR.BIN", "FIVE.TXT", "SIX.BIN"}) EXPECT_NE(r.out.find(name), std::string::npos);
        continue;
      }
      const std::vector<std::string> good = GoodMembers(r.out);
      for (const char* name : {"ONE.TXT", "TWO.BIN", "FOUR.BIN", "FIVE.TXT", "SIX.BIN"})
        EXPECT_EQ(std::count(good.begin(), good.end(), name), 1) << name << "\n" << r.Describe();
    }
    for (size_t i : {0u, 1u, 3u, 4u, 5u}) {
      const auto& [name, data] = Originals()[i];
      EXPECT_EQ(ReadBytes("out/" + name), data) << name;
    }
  }
}

// "1,204": the count as the lines on standard error write it.
std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string SkippedLine(uint64_t at, uint64_t length) {
  char position[32];
  std::snprintf(position, sizeof position, "0x%08llX", static_cast<unsigned long long>(at));
  return "vark: skipped " + Grouped(length) + " damaged bytes at " + position + "\n";
}

// A region skipped is named once, by its place in the file and its length;
// damage with nothing sound after it is skipped to the end of the file.
TEST_F(Salvage, SkippedRegionIsNamedByPlaceAndLength) {
  const Packed& sample = Sample();
  std::vector<uint8_t> bytes = sample.bytes;
  bytes[sample.headers[2]] = 0x23;
  WriteBytes("arc.zq", bytes);
  const RunResult r = Vark("t -k -q arc");
  EXPECT_EQ(r.err, SkippedLine(sample.headers[2], sample.headers[3] - sample.headers[2])) << r.Describe();
  EXPECT_EQ(r.exitCode, 7);

  bytes = sample.bytes;
  bytes[sample.headers[5]] = 0x23;
  WriteBytes("arc.zq", bytes);
  const RunResult last = Vark("t -k -q arc");
  EXPECT_EQ(last.err, SkippedLine(sample.headers[5], bytes.size() - sample.headers[5])) << last.Describe();
  EXPECT_EQ(last.exitCode, 7);

  // A sound archive and bytes after its announced members: nothing is
  // searched, nothing said, as without k.
  bytes = sample.bytes;
  bytes.insert(bytes.end(), 300, 0x5A);
  WriteBytes("arc.zq", bytes);
  const RunResult sound = Vark("x -k -q arc out/");
  EXPECT_EQ(sound.exitCode, 0) << sound.Describe();
  EXPECT_EQ(sound.err, "");
}

// With workers unpacking ahead of the walk, the skipped regions' lines
// still come between the members' lines where one thread writes them: in
// one log of both streams, the same text.
TEST_F(Salvage, LinesComeWhereOneThreadWritesThem) {
  const Packed& sample = Sample();
  std::vector<uint8_t> bytes = sample.bytes;
  bytes[sample.headers[2]] ^= 0x80;
  bytes[sample.headers[4]] ^= 0x80;
  WriteBytes("arc.zq", bytes);
  std::string logs[2];
  for (int threads : {1, 4}) {
    UseThreads(threads);
    for (const char* line : {"t -k arc", "x -k -o arc out/"}) {
      RunSpec request;
      request.binary = "/bin/sh";
      request.args = {"-c", VarkBinary() + " " + line + " >>log 2>&1"};
      const RunResult r = RunProgram(request);
      EXPECT_EQ(r.exitCode, 7) << r.Describe();
    }
    logs[threads == 1 ? 0 : 1] = ReadText("log");
    ::unlink("log");
    fs::remove_all("out");
  }
  EXPECT_EQ(Count(logs[0], "damaged bytes at"), 4u) << logs[0];
  EXPECT_EQ(logs[1], logs[0]);
}

// Stored noise passes the checks of a header here and there (some ten times
// in 4 MB); the search passes over them to the member that really follows.
TEST_F(Salvage, NoiseThatLooksLikeHeadersIsPassedOver) {
  WriteBytes("noise.bin", NoisyBytes(4u << 20, 7));
  WriteBytes("after.txt", TextBytes(2000, 8));
  ASSERT_EQ(Vark("a -q -0 arc noise.bin after.txt").exitCode, 0);
  std::vector<uint8_t> bytes = ReadBytes("arc.zq");
  bytes[4] = 0x30;  // the noise member's type
  WriteBytes("arc.zq", bytes);
  const RunResult r = Vark("x -k arc out/");
  EXPECT_EQ(r.exitCode, 7) << r.Describe();
  EXPECT_EQ(GoodMembers(r.out), std::vector<std::string>{"AFTER.TXT"}) << r.Describe();
  EXPECT_EQ(r.err, SkippedLine(4, 22 + 9 + (4u << 20))) << r.Describe();
  EXPECT_EQ(ReadBytes("out/after.txt"), TextBytes(2000, 8));
}

// Random flips and zeroed sectors: whatever salvage finds, a member it
// calls good holds exactly the bytes that were stored under its name. The
// files come out without overwriting (nobody answers), so each file on disk
// is the one its verdict was given for.
TEST_F(Salvage, NeverCallsAMemberGoodWhoseBytesDiffer) {
  const Packed& sample = Sample();
  std::map<std::string, std::vector<uint8_t>> original;
  for (const auto& [name, data] : Originals()) original[name] = data;
  std::mt19937 random(20261225);
  std::uniform_int_distribution<size_t> where(4, sample.bytes.size() - 1);
  size_t recovered = 0;
  for (int i = 0; i < 60; ++i) {
    std::vector<uint8_t> bytes = sample.bytes;
    std::string what;
    if (i % 3 == 2) {
      const size_t at = where(random) & ~size_t{511};
      std::fill(bytes.begin() + static_cast<long>(at),
                bytes.begin() + static_cast<long>(std::min(bytes.size(), at + 512)), 0);
      what = "zeroed sector at " + std::to_string(at);
    } else {
      for (int flip = 0; flip <= i % 3; ++flip) {
        const size_t at = where(random);
        bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1u << (random() % 8)));
        what += "flip at " + std::to_string(at) + " ";
      }
    }
    SCOPED_TRACE(what);
    TempDir fresh;
    WriteBytes("arc.zq", bytes);
    const RunResult r = Vark("x -k arc out/");
    // 6: the archive header itself was hit.
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 6 || r.exitCode == 7 || r.exitCode == 11) << r.Describe();
    for (const std::string& name : GoodMembers(r.out)) {
      const std::string file = Lower(name);
      ASSERT_TRUE(original.count(file)) << name << "\n" << r.Describe();
      EXPECT_EQ(ReadBytes("out/" + file), original[file]) << name << "\n" << r.Describe();
      ++recovered;
    }
  }
  EXPECT_GT(recovered, 60u * 4);  // most members come back
}

}  // namespace
