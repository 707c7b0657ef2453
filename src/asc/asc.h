// The ASC method: string matching over a 31,200-byte history with adaptive
// models and arithmetic coding.
#pragma once
#include <cstdint>

// Packs the input file (positioned at its start) onto the output file.
// Sets Header.type to ASC and presets Header.crc; afterwards outputTotal is
// the packed size, Header.crc the running (not inverted) CRC of the input and
// inputTotal the bytes read.
void PackAsc();

// Packs at most budget bytes from the input's current position in trial
// mode and returns the packed size. Writes nothing and touches neither the
// CRC register, inputTotal nor the Header.
uint32_t TrialPackAsc(uint16_t budget);

// Unpacks one member from the input (positioned at its first packed byte)
// through the window flushes, which checksum and write the bytes. The caller
// presets Header.crc and zeroes outputTotal. Stops at Header.originalSize:
// a stream that would go on past it sets streams.outputOverrun, as does one
// that codes something no packer can produce.
void UnpackAsc();
