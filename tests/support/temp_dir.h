// A fresh temporary folder for one test, entered on creation and removed
// (with everything in it) when the test ends.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);
std::vector<uint8_t> Bytes(const std::string& text);
std::string ReadText(const std::string& path);
// Every entry below root, as relative paths (folders end in "/"), sorted.
std::vector<std::string> FolderTree(const std::string& root = ".");
// Text of a few words in a fixed pseudo-random order: it packs well.
std::vector<uint8_t> TextBytes(size_t size, unsigned seed = 1);
// Bytes that do not pack (a fixed xorshift sequence).
std::vector<uint8_t> NoisyBytes(size_t size, uint32_t seed = 11);
