/*
 * Holds one failure at a time, the latest, as separate parts that Take joins into text on demand;
 * an error_ of 0 selects reason_ over strerror.
 */
#include "platform/host_failure.h"

#include <cstring>

void HostFailure::Note(const char* operation, std::string hostName, int error) {
  if (error == 0) {
    pending_ = false;
    return;
  }
  pending_ = true;
  // Only the pointer is kept, so the text must live until Take; a string literal does.
  operation_ = operation;
  name_ = std::move(hostName);
  error_ = error;
  reason_.clear();
}

void HostFailure::Refuse(const char* operation, std::string hostName, std::string reason) {
  pending_ = true;
  operation_ = operation;
  name_ = std::move(hostName);
  error_ = 0;
  reason_ = std::move(reason);
}

std::string HostFailure::Take() {
  if (!pending_) return {};
  pending_ = false;
  std::string text = std::string("cannot ") + operation_;
  if (!name_.empty()) text.append(" ").append(name_);
  text.append(": ").append(error_ != 0 ? std::strerror(error_) : reason_.c_str());
  return text;
}
