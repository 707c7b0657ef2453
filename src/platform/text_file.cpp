#include <string>

#include "platform/file_services.h"

// Lines end at LF; a CR right before the LF is dropped. Any line length is
// read, but only the first 255 characters are kept. Opening and filling
// the buffer are the host's (text_file_open.cpp).

namespace {

constexpr size_t kLineLimit = 255;

}  // namespace

bool TextFile::AtEnd() { return pos_ >= count_ && !Fill(); }

std::string TextFile::ReadLine() {
  std::string line;
  lineCut_ = false;
  bool pendingCr = false;  // a CR kept back until we see what follows it
  const auto keep = [&](char c) {
    if (line.size() < kLineLimit) {
      line += c;
    } else {
      lineCut_ = true;
    }
  };
  while (pos_ < count_ || Fill()) {
    char c = buffer_[pos_++];
    if (c == '\n') return line;
    if (pendingCr) keep('\r');
    pendingCr = c == '\r';
    if (!pendingCr) keep(c);
  }
  if (pendingCr) keep('\r');
  return line;
}

void TextFile::Close() {
  CloseFile(handle_);
  count_ = pos_ = 0;
  ended_ = lineCut_ = interrupted_ = failed_ = false;
}

TextFile::~TextFile() { Close(); }
