// A member header's bytes: parsed from what was read at a header start, and
// built for a member being written. No file and no global record involved.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "archive/file_header.h"

// Fills out from the first available bytes of a header (up to
// kHeaderReadSize are looked at); false for a header the format does not
// accept: short, unknown type, packed size above the original size, path or
// name too long, or a header longer than its 8-bit length can say. The path
// comes back with "\" separators, path and name in upper case.
bool ParseMemberHeader(const uint8_t* buffer, uint32_t available, FileHeader& out);

// The header of a member with the type, sizes, CRC, time and attributes of
// values, the stored path (with "\" separators, ending in "\" or empty) and
// the name: 22 bytes plus the path's and the name's lengths.
std::vector<uint8_t> EncodeMemberHeader(const FileHeader& values, std::string_view path, std::string_view name);
