// What a walk that gathers files tells the run it serves.
#pragma once
#include <string>
#include <string_view>

class GatherEvents {
 public:
  // An entry a mask meant that the walk cannot store, as a warning names it
  // ("sub/pipe") and why ("FIFO").
  virtual void Skipped(const std::string& shownName, std::string_view reason) = 0;
  // A file a mask named explicitly is the archive itself, and is not added.
  virtual void ArchiveItselfNotAdded(const std::string& dosName) = 0;

 protected:
  ~GatherEvents() = default;
};
