// What a walk tells its run, recorded for the tests to look at.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "select/gather_events.h"

class RecordedGatherEvents final : public GatherEvents {
 public:
  void Skipped(const std::string& shownName, std::string_view reason) override {
    skipped.push_back(shownName + ": " + std::string(reason));
  }
  void ArchiveItselfNotAdded(const std::string& dosName) override { refused.push_back(dosName); }

  std::vector<std::string> skipped;
  std::vector<std::string> refused;
};
