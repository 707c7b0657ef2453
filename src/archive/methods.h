// The member types of the ZQ format, one row per type byte: what the
// progress lines and the listing call it, and the codec entries that pack,
// unpack and try it. Every dispatch on a type byte goes through this table.
#pragma once
#include <cstdint>

#include "coding/codec_job.h"

struct MethodRow {
  uint8_t type;
  const char* name;  // "CPY", "ASC", "HSC"; "DIR" and "SPC" for the entries without data
  char letter;       // the listing's method column
  // Null for the types that hold no data. Pack and unpack start on a job
  // readied by CodecJob::Begin; a trial reads at most budget bytes.
  CodecResult (*pack)(CodecJob& job);
  CodecResult (*unpack)(CodecJob& job);
  CodecResult (*trial)(CodecJob& job, uint16_t budget);

  bool HasData() const { return unpack != nullptr; }
};

// The row of a type byte, or null for a type the format does not know (a
// member header with it ends the reading of an archive).
const MethodRow* FindMethod(uint8_t type);

// The name and listing letter of any type byte; an unknown one is "???" and "U".
const char* MethodName(uint8_t type);
char MethodLetter(uint8_t type);
