// A plugin: a shared object of its own with the static library inside (which
// therefore must be position-independent). Its one entry point packs and
// unpacks a member; the library's internals stay hidden inside it.
#include <vark/vark.h>

#include <string>
#include <vector>

extern "C" __attribute__((visibility("default"))) int plugin_round_trip(void) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "plugin line " + std::to_string(i % 13) + "\n";
  const std::vector<uint8_t> data(text.begin(), text.end());
  vark::ArchiveWriter writer;
  if (!writer.AddMemory({"PLUGIN.TXT"}, data)) return 1;
  vark::Archive archive;
  if (!vark::Archive::FromMemory(writer.bytes(), archive) || archive.members().size() != 1) return 2;
  std::vector<uint8_t> out;
  if (!archive.UnpackToMemory(archive.members()[0], out) || out != data) return 3;
  return archive.members()[0].packedSize < data.size() ? 0 : 4;
}
