// Fixed-width fields of the listing.
#pragma once
#include <cstdint>
#include <string>

inline constexpr const char* kListPathHead = "Path\\";
inline constexpr const char* kListTableHead =
    "  filename    original  compressed  rate     date      time   rhsdam  CRC-32";
inline constexpr const char* kListRuler =
    "============ ========== ========== ====== ========== ======== ====== ========";
inline constexpr const char* kListNoPath = "<none>";

std::string FormatRate(uint64_t packed, uint64_t original);  // 6 characters
std::string FormatDate(uint32_t secondsSince1970);           // YYYY-MM-DD
std::string FormatTime(uint32_t secondsSince1970);           // HH:MM:SS
std::string FormatAttributes();                              // 7, from Header
std::string HexWord(uint16_t value);                         // 4
std::string RightAligned(const std::string& text, size_t width);
// The 77-character line of the current member (time already adjusted).
std::string FormatMemberLine(uint32_t shownTime);
// The totals line under the second ruler. The sums are 64-bit: members of
// up to 2 GiB each add up past what 32 bits hold.
std::string FormatTotalsLine(uint16_t count, uint64_t original, uint64_t packed);
