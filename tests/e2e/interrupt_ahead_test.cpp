// A Ctrl-C that comes when the workers are done: every member is already
// unpacked ahead and the writing thread waits on a full output pipe, so no
// worker will poll the break again. The run must still end as one thread
// ends it, with "Interrupted by user" and exit status 27.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/vark_runner.h"
#include "support/archive_builder.h"
#include "vark/vark.h"

namespace fs = std::filesystem;

namespace {

using InterruptAhead = InTempDir;

TEST_F(InterruptAhead, BreakAfterTheWorkersAreDoneEndsTheRun) {
  // A first member that takes a while, so that the writing thread has
  // posted all the others, and the workers unpacked them, by the time its
  // line comes out; then a thousand lines long enough (the longest path, 67
  // characters) to be more than a pipe holds.
  const std::vector<uint8_t> text = TextBytes(4u << 20, 3);
  MemberSpec first{"FIRST.TXT"};
  first.type = 0x22;
  first.originalSize = static_cast<uint32_t>(text.size());
  first.crc = TestCrc32(text);
  ASSERT_TRUE(vark::PackStream(vark::Method::Hsc, text, first.data));
  std::vector<MemberSpec> members = {first};
  const std::string path = "ABCDEFGH\\IJKLMNOP\\QRSTUVWX\\ABCDEFGH\\IJKLMNOP\\QRSTUVWX\\ABCDEFGH\\IJK\\";
  ASSERT_EQ(path.size(), 67u);
  for (unsigned i = 0; i < 1000; ++i) members.push_back(StoredMember("F" + std::to_string(i) + ".TXT", "small\n", path));
  WriteBytes("arc.zq", BuildArchive(members));
  UseThreads(4);
  for (const char* line : {"t arc", "x /o arc out/"}) {
    SCOPED_TRACE(line);
    fs::remove_all("out");
    Child vark(Args(line));
    ASSERT_TRUE(vark.Started());
    ASSERT_TRUE(vark.WaitFor("FIRST.TXT CRC OK\n", 300)) << vark.out();
    // Nothing more is read meanwhile: the pipe fills and stays full.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ::kill(vark.pid(), SIGINT);
    EXPECT_EQ(vark.Finish(), 27) << vark.out().substr(vark.out().size() > 500 ? vark.out().size() - 500 : 0);
    EXPECT_NE(vark.out().find("Interrupted by user\n"), std::string::npos);
    EXPECT_LT(Count(vark.out(), "CRC OK"), 1001u);
  }
}

}  // namespace
