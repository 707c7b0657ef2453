// Damaged archives: every cut and a few hundred byte flips of a valid
// archive must end with a clear result, never with a crash or a hang.
#include <algorithm>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/vark_runner.h"
#include "support/archive_builder.h"

namespace {

// About 300 bytes: stored members with and without paths, an empty one and a
// directory entry.
std::vector<uint8_t> SampleArchive() {
  MemberSpec empty = StoredMember("EMPTY.DAT", "");
  empty.crc = 0;
  MemberSpec dir;
  dir.name = "DOCS";
  dir.path = "SRC\\";
  dir.type = 0x2E;
  dir.attributes = 0x10;
  dir.crc = 0;
  return BuildArchive({
      StoredMember("README.TXT", "A small archive used to check damaged input.\n"),
      StoredMember("MAIN.C", "int main(void) { return 0; }\n", "SRC\\"),
      empty,
      dir,
      StoredMember("NOTES.TXT", "Line one.\nLine two.\nLine three, somewhat longer than the others.\n", "SRC\\DOCS\\"),
      StoredMember("LAST.BIN", std::string("\x00\x01\x02\xFF\xFE\xFD binary tail", 19)),
  });
}

struct Outcome {
  std::string what;  // how the archive was damaged
  RunResult run;
};

// Runs one command on every damaged copy; each copy is ARC.ZQ in turn.
std::vector<Outcome> RunOnEach(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& copies,
                               const std::string& line) {
  std::vector<Outcome> out;
  for (const auto& [what, bytes] : copies) {
    WriteBytes("ARC.ZQ", bytes);
    RunSpec request;
    request.args = Args(line);
    request.timeoutSeconds = 20;
    out.push_back({what, RunProgram(request)});
  }
  return out;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> Cuts(const std::vector<uint8_t>& archive) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> copies;
  for (size_t n = 0; n < archive.size(); ++n)
    copies.push_back({"cut to " + std::to_string(n) + " bytes",
                      std::vector<uint8_t>(archive.begin(), archive.begin() + static_cast<long>(n))});
  return copies;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> Flips(const std::vector<uint8_t>& archive, int count) {
  std::mt19937 random(20261222);
  std::uniform_int_distribution<size_t> where(0, archive.size() - 1);
  std::uniform_int_distribution<int> mask(1, 255);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> copies;
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> bytes = archive;
    size_t at = where(random);
    int x = mask(random);
    bytes[at] = static_cast<uint8_t>(bytes[at] ^ x);
    copies.push_back({"byte " + std::to_string(at) + " xor " + std::to_string(x), bytes});
  }
  return copies;
}

// Every run ended by itself, with an expected code and a message that fits it.
void ExpectClearEnds(const std::vector<Outcome>& outcomes, const std::set<int>& allowed) {
  for (const Outcome& o : outcomes) {
    const RunResult& r = o.run;
    ASSERT_TRUE(r.Exited()) << o.what << "\n" << r.Describe();
    EXPECT_TRUE(allowed.count(r.exitCode)) << o.what << "\n" << r.Describe();
    const std::string& out = r.out;
    auto endsWith = [](const std::string& text, const std::string& tail) {
      return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Standard error says why whenever the status is not 0, as its last line;
    // where the walk stopped short of the end, the line after "Error in
    // archive" says where.
    std::string err = r.err;
    const std::regex stopNote("vark: reading stopped at 0x[0-9A-F]{8}; -k searches on from there for the members after it\n$");
    if (std::regex_search(err, stopNote)) {
      err = std::regex_replace(err, stopNote, "");
      EXPECT_TRUE(endsWith(err, "vark: Error in archive\n")) << o.what << "\n" << r.Describe();
    }
    const size_t lastLine = err.rfind('\n', err.size() > 1 ? err.size() - 2 : 0);
    const std::string errTail = err.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
    switch (r.exitCode) {
      case 0: EXPECT_EQ(r.err, "") << o.what << "\n" << r.Describe(); break;
      case 3:
        EXPECT_TRUE(endsWith(out, "\nReading error\n")) << o.what << "\n" << r.Describe();
        EXPECT_EQ(errTail, "vark: Reading error\n") << o.what << "\n" << r.Describe();
        break;
      case 6:
        EXPECT_TRUE(endsWith(out, "ARC.ZQ is not valid ZQ-archive\n")) << o.what << "\n" << r.Describe();
        EXPECT_EQ(errTail, "vark: ARC.ZQ is not valid ZQ-archive\n") << o.what << "\n" << r.Describe();
        break;
      case 7:
        // The listing's fatal error, or the end of a test that met damage.
        EXPECT_TRUE(endsWith(out, "Error in archive\n") || endsWith(out, "CRC Error\n")) << o.what << "\n" << r.Describe();
        EXPECT_TRUE(errTail == "vark: Error in archive\n" || errTail.rfind("vark: CRC Error: ", 0) == 0)
            << o.what << "\n" << r.Describe();
        break;
      default: break;
    }
  }
}

using DamagedArchive = InTempDir;

TEST_F(DamagedArchive, ListingOfEveryCut) {
  const std::vector<uint8_t> archive = SampleArchive();
  std::vector<Outcome> outcomes = RunOnEach(Cuts(archive), "l /q /f arc");
  ExpectClearEnds(outcomes, {0, 6, 7});
  for (size_t n = 0; n < outcomes.size(); ++n) {
    const RunResult& r = outcomes[n].run;
    if (n < 4) {
      EXPECT_EQ(r.exitCode, 6) << outcomes[n].what << "\n" << r.Describe();
    } else if (r.exitCode == 0) {
      // Only a cut inside the last member's data still holds every header.
      EXPECT_NE(r.out.find("LAST.BIN"), std::string::npos) << outcomes[n].what << "\n" << r.Describe();
    }
  }
  // The whole archive lists cleanly.
  WriteBytes("ARC.ZQ", archive);
  RunResult whole = RunVark(Args("l /q arc"));
  EXPECT_EQ(whole.exitCode, 0) << whole.Describe();
}

TEST_F(DamagedArchive, ListingOfRandomFlips) {
  ExpectClearEnds(RunOnEach(Flips(SampleArchive(), 300), "l /q /f arc"), {0, 6, 7});
}

// A cut archive is never reported as sound: every cut ends nonzero, a
// member cut short (these are stored ones) as damage, never as a reading error.
TEST_F(DamagedArchive, TestingOfEveryCut) {
  std::vector<Outcome> outcomes = RunOnEach(Cuts(SampleArchive()), "t /q arc");
  ExpectClearEnds(outcomes, {6, 7});
  for (size_t n = 0; n < 4; ++n) EXPECT_EQ(outcomes[n].run.exitCode, 6) << outcomes[n].run.Describe();
  WriteBytes("ARC.ZQ", SampleArchive());
  RunResult whole = RunVark(Args("t /q arc"));
  EXPECT_EQ(whole.exitCode, 0) << whole.Describe();
  EXPECT_EQ(whole.out, "") << whole.Describe();
}

TEST_F(DamagedArchive, TestingOfRandomFlips) {
  std::vector<Outcome> outcomes = RunOnEach(Flips(SampleArchive(), 300), "t /q arc");
  ExpectClearEnds(outcomes, {0, 3, 6, 7});
  for (const Outcome& o : outcomes) {
    // Whatever the verdicts, nothing but the lines of damaged members (a
    // log names the member even with q), the end note and the fatal message.
    std::string rest = o.run.out;
    for (size_t end = rest.find(" CRC Error\n"); end != std::string::npos; end = rest.find(" CRC Error\n")) {
      const size_t start = rest.rfind("Testing ", end);
      ASSERT_NE(start, std::string::npos) << o.what << "\n" << o.run.Describe();
      rest.erase(start, end + 11 - start);
    }
    for (const char* known : {"Error in archive\n", "\nReading error\n", "\nARC.ZQ is not valid ZQ-archive\n"}) {
      for (size_t at = rest.find(known); at != std::string::npos; at = rest.find(known)) rest.erase(at, std::string(known).size());
    }
    EXPECT_EQ(rest, "") << o.what << "\n" << o.run.Describe();
    // Damage that was seen is never a success.
    if (o.run.out.find("Error") != std::string::npos) {
      EXPECT_NE(o.run.exitCode, 0) << o.what << "\n" << o.run.Describe();
    }
  }
}

// Stored bytes handed to the packing methods' decoders: garbage input must
// end in a verdict or a reading error, never in a crash or a hang.
TEST_F(DamagedArchive, StoredBytesUnderAnotherMethod) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> copies;
  const std::string texts[] = {"", "x", "A small member with a few more bytes than the first ones.",
                               std::string(200, '\xFF'), std::string(200, '\0')};
  for (uint8_t type : {uint8_t{0x21}, uint8_t{0x22}}) {
    for (const std::string& text : texts) {
      for (uint32_t original : {1u, 1000u, 100000u}) {
        MemberSpec m = StoredMember("M.BIN", text);
        m.type = type;
        m.originalSize = std::max<uint32_t>(original, static_cast<uint32_t>(text.size()));
        copies.push_back({"type " + std::to_string(type) + ", " + std::to_string(text.size()) + " packed bytes, " +
                              std::to_string(*m.originalSize) + " original",
                          BuildArchive({m, StoredMember("NEXT.TXT", "next")})});
      }
    }
  }
  ExpectClearEnds(RunOnEach(copies, "t /q arc"), {0, 3, 7});
}


// An archive packed by vark itself with all three methods: every cut and a
// few hundred flips of its packed bytes, tested.
std::vector<uint8_t> PackedArchive() {
  const std::string text =
      "Packed members of every method, long enough for matches and contexts: "
      "the archive member packs, the archive member stores, the archive member tests.\n";
  WriteText("C.TXT", text);
  WriteText("A.TXT", text + "and a second line for the string matcher to find again and again.\n");
  WriteText("H.TXT", text + text);
  for (const char* line : {"a /q /0 arc C.TXT", "a /q /1 arc A.TXT", "a /q /2 arc H.TXT"}) {
    RunResult r = RunVark(Args(line));
    EXPECT_TRUE(r.Exited() && r.exitCode == 0) << r.Describe();
  }
  std::vector<uint8_t> archive = ReadBytes("arc.zq");
  RunResult listing = RunVark(Args("l /q arc"));
  for (const char* method : {"aC ", "aA ", "aH "})
    EXPECT_NE(listing.out.find(method), std::string::npos) << listing.Describe();
  return archive;
}

TEST_F(DamagedArchive, TestingPackedMembersOfEveryCutAndFlip) {
  const std::vector<uint8_t> archive = PackedArchive();
  RunResult whole = RunVark(Args("t /q arc"));
  ASSERT_EQ(whole.exitCode, 0) << whole.Describe();
  ASSERT_EQ(whole.out, "") << whole.Describe();
  auto copies = Cuts(archive);
  auto flips = Flips(archive, 300);
  copies.insert(copies.end(), flips.begin(), flips.end());
  std::vector<Outcome> outcomes = RunOnEach(copies, "t /q arc");
  ExpectClearEnds(outcomes, {0, 3, 6, 7});
  for (size_t n = 0; n < archive.size(); ++n) EXPECT_NE(outcomes[n].run.exitCode, 0) << outcomes[n].run.Describe();
}


// A header whose length does not fit its 8-bit field (here it would wrap to
// exactly 0, pointing back at itself) ends every walk instead of repeating.
TEST_F(DamagedArchive, HeaderLongerThan255BytesEndsEveryWalk) {
  MemberSpec looping = StoredMember("", "");
  std::vector<uint8_t> member = MemberBytes(looping);
  member[19] = 236;  // the machine block: 20 + 236 = 256 bytes of header
  member.resize(256, 0);
  std::vector<uint8_t> archive = {'Z', 'Q', 1, 0};
  archive.insert(archive.end(), member.begin(), member.end());
  WriteText("a.txt", "alpha");
  for (const char* line : {"t arc", "x arc", "l arc", "d arc a.txt", "a arc a.txt"}) {
    WriteBytes("ARC.ZQ", archive);
    RunSpec request;
    request.args = Args(line);
    request.timeoutSeconds = 20;
    RunResult r = RunProgram(request);
    ASSERT_TRUE(r.Exited()) << line << "\n" << r.Describe();
    EXPECT_LE(r.out.size(), 4096u) << line;
  }
}

}  // namespace
