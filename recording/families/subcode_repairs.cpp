/*
 * Rewrites, in place, the 16-byte Q block that follows each raw sector in a read buffer: one
 * routine turns its bytes 1 and 2 into BCD, the other packs bytes 0 and 1 into one byte and moves
 * the rest into a new order. Any other block length leaves the buffer untouched.
 */
#include "recording/families/subcode_repairs.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "recording/layout/msf.h"
#include "recording/write/sector.h"

namespace orvane::recording {

namespace {

// Each sector lies end to end with its Q block, so sector s's Q block starts at s times this size
// plus the raw sector size.
constexpr uint16_t kSectorWithQ = kRawSectorSize + 16;

uint8_t* QBlock(uint8_t* buffer, size_t sector)
{
    return buffer + sector * kSectorWithQ + kRawSectorSize;
}

}  // namespace

void SubcodeTrackIndexToBcd(uint8_t* buffer, uint16_t blockLength, uint16_t count)
{
    if (blockLength != kSectorWithQ)
        return;
    for (size_t s = 0; s < count; ++s) {
        uint8_t* q = QBlock(buffer, s);
        q[1] = BinToBcd(q[1]);
        q[2] = BinToBcd(q[2]);
    }
}

void RelayoutSubcodeQ(uint8_t* buffer, uint16_t blockLength, uint16_t count)
{
    if (blockLength != kSectorWithQ)
        return;
    for (size_t s = 0; s < count; ++s) {
        uint8_t* q = QBlock(buffer, s);
        const std::array<uint8_t, 16> relaid = {
            static_cast<uint8_t>((q[0] << 4) | (q[1] & 0x0F)), q[2], q[3], q[4], q[5], q[6], 0,
            q[7], q[8], q[9], 0, 0, 0, 0, 0, 0};
        std::memcpy(q, relaid.data(), relaid.size());
    }
}

}  // namespace orvane::recording
