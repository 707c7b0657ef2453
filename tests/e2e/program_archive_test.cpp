// Archives inside self-extracting programs: l, t, e, x and the library read
// them, found behind the program's image by the rule of each kind of
// program; a, f, u, d and s refuse them and change nothing.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e/vark_runner.h"
#include "support/archive_builder.h"
#include "vark/vark.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> SampleArchive() {
  return BuildArchive(
      {StoredMember("A.TXT", "alpha\n"), StoredMember("B.TXT", "bravo\n", "SUB\\"), StoredMember("C.TXT", "charlie\n")});
}

void Put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  Put16(bytes, at, value & 0xFFFF);
  Put16(bytes, at + 2, value >> 16);
}

// A DOS program of 1,000 bytes: two pages, 488 bytes in the last; any
// bytes as its code.
std::vector<uint8_t> DosProgram() {
  std::vector<uint8_t> image(1000, 0x90);
  image[0] = 'M';
  image[1] = 'Z';
  Put16(image, 2, 488);
  Put16(image, 4, 2);
  return image;
}

// A Windows program: a DOS stub of 128 bytes that points at "PE" headers
// with one section whose raw data end at 0x600.
std::vector<uint8_t> WindowsProgram() {
  std::vector<uint8_t> image(0x600, 0xCC);
  image[0] = 'M';
  image[1] = 'Z';
  Put16(image, 2, 128);
  Put16(image, 4, 1);
  Put32(image, 0x3C, 0x80);
  std::fill_n(image.begin() + 0x80, 24 + 40, 0);
  image[0x80] = 'P';
  image[0x81] = 'E';
  Put16(image, 0x80 + 4, 0x14C);  // machine i386
  Put16(image, 0x80 + 6, 1);      // one section
  Put16(image, 0x80 + 20, 0);     // no optional header
  const size_t section = 0x80 + 24;
  Put32(image, section + 16, 0x400);  // raw size
  Put32(image, section + 20, 0x200);  // raw data at
  return image;
}

struct Program {
  const char* kind;
  std::vector<uint8_t> bytes;
  uint64_t archiveAt;
};

// The three kinds, each holding SampleArchive() as arc.exe would.
std::vector<Program> Programs() {
  std::vector<Program> programs;
  const std::vector<uint8_t> archive = SampleArchive();
  {
    TempDir scratch;
    WriteBytes("arc.zq", archive);
    const RunResult r = RunVark(Args("s -q arc"));
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    const std::vector<uint8_t> made = ReadBytes("arc.exe");
    programs.push_back({"made by vark s", made, made.size() - archive.size()});
  }
  for (auto [kind, image] : {std::pair{"DOS", DosProgram()}, std::pair{"Windows", WindowsProgram()}}) {
    const uint64_t at = image.size();
    image.insert(image.end(), archive.begin(), archive.end());
    programs.push_back({kind, image, at});
  }
  return programs;
}

RunResult Vark(const std::string& line) {
  RunResult r = RunVark(Args(line));
  EXPECT_TRUE(r.Exited()) << line << "\n" << r.Describe();
  return r;
}

using ProgramArchive = InTempDir;

TEST_F(ProgramArchive, EveryKindIsListedTestedAndExtracted) {
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.kind);
    TempDir fresh;
    WriteBytes("arc.exe", program.bytes);

    const RunResult listed = Vark("l arc.exe");
    EXPECT_EQ(listed.exitCode, 0) << listed.Describe();
    EXPECT_NE(listed.out.find("Archive: ARC.EXE (3 files)\n"), std::string::npos) << listed.Describe();
    EXPECT_TRUE(std::regex_search(listed.out, std::regex("\n +3 +20 +20 100\\.0%\n$"))) << listed.Describe();

    const RunResult tested = Vark("t arc.exe");
    EXPECT_EQ(tested.exitCode, 0) << tested.Describe();
    EXPECT_EQ(Count(tested.out, "CRC OK"), 3u) << tested.Describe();

    const RunResult extracted = Vark("x arc.exe out/");
    EXPECT_EQ(extracted.exitCode, 0) << extracted.Describe();
    EXPECT_EQ(ReadText("out/a.txt"), "alpha\n");
    EXPECT_EQ(ReadText("out/sub/b.txt"), "bravo\n");
    const RunResult bare = Vark("e arc.exe flat/");
    EXPECT_EQ(bare.exitCode, 0) << bare.Describe();
    EXPECT_EQ(ReadText("flat/b.txt"), "bravo\n");

    vark::Archive archive;
    ASSERT_TRUE(vark::Archive::Open("arc.exe", archive));
    EXPECT_EQ(archive.archiveOffset(), program.archiveAt);
    ASSERT_EQ(archive.members().size(), 3u);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(archive.UnpackToMemory(archive.members()[2], bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "charlie\n");
    EXPECT_EQ(archive.members()[0].headerOffset, program.archiveAt + 4);
  }
}

// A program is read, never changed: every changing command and s end with
// 6 and the reason, the file and its folder as they were.
TEST_F(ProgramArchive, ChangesAndConversionAreRefused) {
  const std::vector<Program> programs = Programs();
  for (const Program& program : programs) {
    SCOPED_TRACE(program.kind);
    TempDir fresh;
    WriteBytes("arc.exe", program.bytes);
    WriteText("new.txt", "new\n");
    WriteText("a.txt", "a newer alpha\n");
    const std::vector<std::string> tree = FolderTree();
    for (const char* line : {"a arc.exe new.txt", "f arc.exe a.txt", "u arc.exe a.txt", "d arc.exe a.txt",
                             "a -o arc.exe new.txt", "s -o arc.exe"}) {
      SCOPED_TRACE(line);
      const RunResult r = Vark(line);
      EXPECT_EQ(r.exitCode, 6) << r.Describe();
      const bool convert = std::string(line)[0] == 's';
      EXPECT_NE(r.err.find(convert ? "vark: cannot convert arc.exe: it is a self-extracting program already"
                                   : "vark: cannot change arc.exe: it is a self-extracting program; l, t, e and x "
                                     "read it"),
                std::string::npos)
          << r.Describe();
      EXPECT_EQ(ReadBytes("arc.exe"), program.bytes);
      EXPECT_EQ(FolderTree(), tree);
    }
  }
}

// A file that only looks like a program is no archive, as before.
TEST_F(ProgramArchive, ProgramsWithoutAnArchiveAreNotValid) {
  std::vector<uint8_t> dos = DosProgram();
  dos.insert(dos.end(), {'Z', 'X', 1, 0});
  std::vector<uint8_t> cutShort = DosProgram();
  cutShort.resize(600);
  for (const auto& bytes : {dos, cutShort, WindowsProgram()}) {
    WriteBytes("arc.exe", bytes);
    const RunResult r = Vark("l arc.exe");
    EXPECT_EQ(r.exitCode, 6) << r.Describe();
    EXPECT_EQ(r.err, "vark: ARC.EXE is not valid ZQ-archive\n") << r.Describe();
  }
}

// The self-extractor keeps going too, and vark reads the same program so.
TEST_F(ProgramArchive, SelfExtractorAndVarkSalvageTheProgram) {
  if (SfxBinary().empty()) GTEST_SKIP() << "the self-extractor is not built";
  std::vector<uint8_t> archive = SampleArchive();
  vark::Archive sound;
  ASSERT_TRUE(vark::Archive::FromMemory(archive, sound));
  archive[sound.members()[1].headerOffset] = 0x30;  // the second member's type
  WriteBytes("arc.zq", archive);
  ASSERT_EQ(Vark("s -q arc").exitCode, 0);

  RunSpec request;
  request.binary = fs::absolute("arc.exe").string();
  request.args = Args("-t -k");
  const RunResult sfx = RunProgram(request);
  EXPECT_EQ(sfx.exitCode, 7) << sfx.Describe();
  EXPECT_EQ(Count(sfx.out, "CRC OK"), 2u) << sfx.Describe();
  EXPECT_TRUE(std::regex_search(sfx.err, std::regex("^arc\\.exe: skipped 37 damaged bytes at 0x[0-9A-F]{8}\n$")))
      << sfx.Describe();

  request.args = Args("-t");
  const RunResult stops = RunProgram(request);
  EXPECT_EQ(stops.exitCode, 7) << stops.Describe();
  EXPECT_EQ(Count(stops.out, "CRC OK"), 1u) << stops.Describe();
  EXPECT_NE(stops.err.find("; -k searches on from there for the members after it\n"), std::string::npos)
      << stops.Describe();

  const RunResult listed = Vark("l -k arc.exe");
  EXPECT_EQ(listed.exitCode, 7) << listed.Describe();
  EXPECT_NE(listed.out.find("C.TXT"), std::string::npos) << listed.Describe();
}

}  // namespace
