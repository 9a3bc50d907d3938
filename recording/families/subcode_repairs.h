#pragma once
// Repairs of the 16-byte Q subchannel block that follows each 2352-byte sector of a 2368-byte
// read, for drives that deliver it in a form of their own. Each leaves every other block length
// alone. (The whole-position repair to BCD is SubcodeQToBcd of sector.h.)

#include <cstdint>

namespace orvane::recording {

// Q bytes 1 and 2 (track number and index) from plain numbers to BCD; the times are left as the
// drive gave them.
void SubcodeTrackIndexToBcd(uint8_t* buffer, uint16_t blockLength, uint16_t count);

// For drives that deliver control and ADR in two bytes and the positions one byte later: the
// block becomes control and ADR in one byte, track, index, the three relative time bytes, a zero
// byte, the three absolute time bytes, then six zero bytes (the CRC's place included).
void RelayoutSubcodeQ(uint8_t* buffer, uint16_t blockLength, uint16_t count);

}  // namespace orvane::recording
