// The library's peak memory on members far larger than it may hold: one
// call per run, for /usr/bin/time -v to measure (bench/library_memory.sh).
//   library_memory prepare DIR      makes DIR/zeros.zq (one member of 2 GiB - 1
//                                   zeros, some kilobytes packed) and the sparse
//                                   DIR/zeros-1g.bin (1 GiB of zeros)
//   library_memory unpack-file DIR  UnpackToFile of that member into DIR/out.bin
//   library_memory unpack-fd DIR    UnpackToDescriptor of it to /dev/null
//   library_memory add-file DIR     AddFile of DIR/zeros-1g.bin into DIR/added.zq
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "vark/vark.h"

namespace {

int Fail(const char* what, const vark::Result& r) {
  std::fprintf(stderr, "%s: %s (%s)\n", what, r.message().c_str(), vark::StatusName(r.status()));
  return 1;
}

bool Sparse(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool ok = fd >= 0 && ::ftruncate(fd, size) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: library_memory prepare|unpack-file|unpack-fd|add-file DIR\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string dir = argv[2];
  if (mode == "prepare") {
    // ASC packs zeros fastest; the member is the largest the format holds.
    if (!Sparse(dir + "/member.bin", vark::kMaxMemberSize) || !Sparse(dir + "/zeros-1g.bin", off_t{1} << 30)) {
      std::perror("sparse file");
      return 1;
    }
    vark::PackSettings asc;
    asc.choice = vark::PackSettings::Choice::Forced;
    asc.forced = vark::Method::Asc;
    vark::ArchiveWriter writer(asc);
    vark::Result r = writer.StreamToFile(dir + "/zeros.zq");
    if (r) r = writer.AddFile(dir + "/member.bin", "ZEROS.BIN");
    if (r) r = writer.Finish();
    ::unlink((dir + "/member.bin").c_str());
    return r ? 0 : Fail("prepare", r);
  }
  if (mode == "add-file") {
    vark::ArchiveWriter writer;
    vark::Result r = writer.StreamToFile(dir + "/added.zq");
    if (r) r = writer.AddFile(dir + "/zeros-1g.bin", "ZEROS-1G.BIN");
    if (r) r = writer.Finish();
    return r ? 0 : Fail("AddFile", r);
  }
  vark::Archive archive;
  if (vark::Result r = vark::Archive::Open(dir + "/zeros.zq", archive); !r) return Fail("Open", r);
  const vark::Member& member = archive.members().at(0);
  if (mode == "unpack-file") {
    vark::Result r = archive.UnpackToFile(member, dir + "/out.bin");
    ::unlink((dir + "/out.bin").c_str());
    return r ? 0 : Fail("UnpackToFile", r);
  }
  if (mode == "unpack-fd") {
    const int null = ::open("/dev/null", O_WRONLY);
    vark::Result r = archive.UnpackToDescriptor(member, null);
    ::close(null);
    return r ? 0 : Fail("UnpackToDescriptor", r);
  }
  std::fprintf(stderr, "library_memory: no mode %s\n", mode.c_str());
  return 2;
}
