#include "platform/file_services.h"

// Lines end at LF; a CR right before the LF is dropped. Any line length is
// read, but only the first 255 characters are kept.

namespace {
constexpr size_t kLineLimit = 255;
}

bool TextFile::Open(std::string_view name) {
  Close();
  handle_ = OpenForReading(name);
  return handle_ != kNoHandle;
}

bool TextFile::Fill() {
  if (ended_ || handle_ == kNoHandle) return false;
  count_ = ReadFile(handle_, buffer_, sizeof buffer_);
  pos_ = 0;
  if (count_ <= 0) {
    count_ = 0;
    ended_ = true;
    return false;
  }
  return true;
}

bool TextFile::AtEnd() { return pos_ >= count_ && !Fill(); }

std::string TextFile::ReadLine() {
  std::string line;
  bool pendingCr = false;  // a CR kept back until we see what follows it
  while (pos_ < count_ || Fill()) {
    char c = buffer_[pos_++];
    if (c == '\n') return line;
    if (pendingCr && line.size() < kLineLimit) line += '\r';
    pendingCr = c == '\r';
    if (!pendingCr && line.size() < kLineLimit) line += c;
  }
  if (pendingCr && line.size() < kLineLimit) line += '\r';
  return line;
}

void TextFile::Close() {
  CloseFile(handle_);
  count_ = pos_ = 0;
  ended_ = false;
}

TextFile::~TextFile() { Close(); }
