// Build tool: turns a binary file into a C++ source that defines it as
// sfxStub/sfxStubSize, so the self-extractor's image is built, never committed.
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_bytes <input> <output.cpp>\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  const bool readFailed = std::ferror(in) != 0;
  std::fclose(in);
  if (readFailed || bytes.empty()) {
    std::fprintf(stderr, "embed_bytes: cannot read %s\n", argv[1]);
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  std::fprintf(out, "// Generated from the self-extractor at build time; do not edit.\n");
  std::fprintf(out, "#include \"archive/sfx_stub.h\"\n\n");
  std::fprintf(out, "alignas(16) const unsigned char sfxStub[] = {\n");
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::fprintf(out, "%u,", static_cast<unsigned>(bytes[i]));
    if (i % 24 == 23) std::fputc('\n', out);
  }
  std::fprintf(out, "\n};\nconst unsigned int sfxStubSize = %zuu;\n", bytes.size());
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
