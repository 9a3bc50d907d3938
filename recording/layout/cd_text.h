#pragma once
// CD-TEXT in the lead-in: the packs go to the drive as raw R-W subcode, 96 bytes a sector, four
// packs of 18 bytes each spread over 24 six-bit symbols.

#include <cstddef>
#include <cstdint>

namespace orvane::recording {

inline constexpr size_t kCdTextPackSize = 18;
inline constexpr size_t kRwSubcodeSize = 96;
inline constexpr size_t kPacksPerRwSector = 4;

// 18 bytes into 24 six-bit symbols, each in the low six bits of a byte: every three bytes a, b, c
// become a >> 2, (a & 3) << 4 | b >> 4, (b & 15) << 2 | c >> 6, c & 63.
void PackRwSubcode(uint8_t* out24, const uint8_t* in18);

}  // namespace orvane::recording
