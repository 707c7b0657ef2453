#include "support/temp_dir.h"

#ifdef _WIN32
#include <direct.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <stdexcept>

#ifdef _WIN32
// No mkdtemp: a name of the process and a counter, made or refused at once.
TempDir::TempDir() {
  namespace fs = std::filesystem;
  previous_ = fs::current_path().string();
  static unsigned next = 0;
  for (;;) {
    const fs::path tried = fs::temp_directory_path() /
                           ("vark-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(next++));
    if (::CreateDirectoryW(tried.wstring().c_str(), nullptr)) {
      path_ = tried.string();
      break;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("CreateDirectory");
  }
  fs::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
#else
TempDir::TempDir() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) throw std::runtime_error("getcwd");
  previous_ = buffer;
  std::string pattern = (std::filesystem::temp_directory_path() / "vark-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
  if (::chdir(path_.c_str()) != 0) throw std::runtime_error("chdir");
}

TempDir::~TempDir() {
  if (::chdir(previous_.c_str()) != 0) {
  }
  std::error_code ignored;
#endif
  // Make read-only leftovers removable first.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  // One read of the whole file: a byte-wise iterator takes seconds on the
  // tests' larger files in an unoptimised build.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) { WriteBytes(path, Bytes(text)); }

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> FolderTree(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<uint8_t> NoisyBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  uint32_t x = seed;
  for (auto& byte : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

std::vector<uint8_t> TextBytes(size_t size, unsigned seed) {
  const std::string words[] = {"alpha ", "bravo ", "charlie ", "delta ", "echo\n", "foxtrot ", "golf "};
  std::vector<uint8_t> out;
  out.reserve(size + 16);
  uint32_t x = seed;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const std::string& w = words[(x >> 16) % 7];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(size);
  return out;
}
