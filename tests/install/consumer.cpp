// A program built against the installed package: packs a member into an
// archive in memory, reads it back from memory and checks the bytes, checks
// that a damaged copy is reported as such, and that the library that runs
// is the one its header announced.
#include <vark/vark.h>

#include <cstdio>
#include <string>
#include <vector>

int main() {
  if (vark::Version().major != VARK_VERSION_MAJOR || std::string(vark::Version().text) != vark::kVersionText) {
    std::printf("version: library %s, header %s\n", vark::Version().text, vark::kVersionText);
    return 1;
  }
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i % 17) + " of the installed package test\n";
  const std::vector<uint8_t> data(text.begin(), text.end());

  vark::ArchiveWriter writer;
  if (vark::Result r = writer.AddMemory({"DOC\\README.TXT"}, data); !r) {
    std::printf("add: %s\n", r.message().c_str());
    return 1;
  }
  std::vector<uint8_t> bytes = writer.bytes();

  vark::Archive archive;
  if (vark::Result r = vark::Archive::FromMemory(bytes, archive); !r) {
    std::printf("open: %s\n", r.message().c_str());
    return 1;
  }
  if (archive.members().size() != 1) return 1;
  const vark::Member& member = archive.members()[0];
  std::vector<uint8_t> out;
  if (vark::Result r = archive.UnpackToMemory(member, out); !r || out != data) {
    std::printf("unpack: %s\n", r.message().c_str());
    return 1;
  }
  if (member.path != "DOC\\" || member.name != "README.TXT" || member.packedSize >= member.originalSize) return 1;

  bytes[member.dataOffset + member.packedSize / 2] ^= 0x55;
  vark::Archive damaged;
  if (!vark::Archive::FromMemory(bytes, damaged)) return 1;
  if (damaged.Test(damaged.members()[0]).status() != vark::Status::Damaged) return 1;
  std::printf("ok %s %u -> %u\n", vark::MethodName(member.type), member.originalSize, member.packedSize);
  return 0;
}
