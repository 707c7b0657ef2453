/*
 * Builds one shared job on first use, so static initialisers can call it.
 */
#include "support/codec_test_job.h"

#include <memory>

CodecJob& TestJob() {
  static const auto job = std::make_unique<CodecJob>();
  return *job;
}
