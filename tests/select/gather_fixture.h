// A test that gathers files in a fresh temporary folder with the options it
// sets, and looks up what the walk gathered.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/host.h"
#include "select/file_list.h"
#include "select/gather.h"
#include "select/mask.h"
#include "select/options.h"
#include "support/recorded_events.h"
#include "support/temp_dir.h"

class GatherFixture : public ::testing::Test {
 protected:
  void Gather(std::initializer_list<const char*> masks, std::initializer_list<const char*> excludes = {}) {
    for (const char* mask : masks) AddMask(mask, options_.includeMasks, options_.command);
    for (const char* mask : excludes) AddMask(mask, options_.excludeMasks, options_.command);
    counts_ = GatherFiles(host_, options_, use_, files_, events_);
  }

  FileEntry& Entry(const std::string& name) {
    for (FileEntry& entry : files_.entries)
      if (entry.name == name) return entry;
    ADD_FAILURE() << name << " not gathered";
    return files_.entries.front();
  }

  TempDir dir_;
  Host host_;
  OptionSet options_;
  MaskUse use_;
  FileList files_;
  RecordedGatherEvents events_;
  WalkCounts counts_;
};
