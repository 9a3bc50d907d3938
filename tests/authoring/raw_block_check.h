#pragma once
// Independent checks of a raw image block for the disc-image tests: libfec decodes every row and
// column codeword, and the check word is recomputed from the EDC's definition, bit by bit.

#include <gtest/gtest.h>

extern "C" {  // libfec's header declares its C functions without saying so
#include <fec.h>
}

#include <cstdint>
#include <cstring>
#include <string>

namespace orvane::testing {

inline constexpr std::size_t kRawSector = 2352;
inline constexpr std::size_t kRawBlock = 16 * kRawSector;

// The remainder of the 2048-byte sector times x^32 modulo x^32 + x^31 + x^4 + 1.
inline std::uint32_t BitwiseEdc(const unsigned char* p)
{
    std::uint32_t r = 0;
    for (int i = 0; i < 2048; ++i)
        for (int b = 7; b >= 0; --b) {
            const bool top = r & 0x80000000u;
            r = (r << 1) | ((p[i] >> b) & 1);
            if (top)
                r ^= 0x80000011u;
        }
    for (int b = 0; b < 32; ++b) {
        const bool top = r & 0x80000000u;
        r <<= 1;
        if (top)
            r ^= 0x80000011u;
    }
    return r;
}

// Checks one raw block: every row and column of its 208 x 182 matrix decodes with libfec without
// an error, and the check word is the sum of the user sectors' EDCs. Returns the user bytes.
inline std::string CheckRawBlock(const unsigned char* block)
{
    static void* rows = init_rs_char(8, 0x11D, 0, 1, 10, 255 - 182);
    static void* cols = init_rs_char(8, 0x11D, 0, 1, 16, 255 - 208);
    std::string user;
    for (std::size_t k = 0; k < 16; ++k)
        user.append(reinterpret_cast<const char*>(block + k * kRawSector), 2048);
    static thread_local unsigned char m[208][182];
    std::memset(m, 0, sizeof m);
    for (int r = 0; r < 190; ++r)
        std::memcpy(m[r], user.data() + 172 * r, 172);
    std::memcpy(m[190], user.data() + 172 * 190, 88);
    // Row parity: 12 rows of 10 bytes per sector, in row order.
    for (int r = 0; r < 191; ++r)
        std::memcpy(m[r] + 172, block + (r / 12) * kRawSector + 2048 + 10 * (r % 12), 10);
    for (std::size_t k = 0; k < 16; ++k)
        std::memcpy(m[192 + k], block + k * kRawSector + 2168, 182);
    int bad = 0;
    for (int r = 0; r < 192; ++r) {
        unsigned char cw[182];
        std::memcpy(cw, m[r], 182);
        if (decode_rs_char(rows, cw, nullptr, 0) != 0)
            ++bad;
    }
    for (int c = 0; c < 182; ++c) {
        unsigned char cw[208];
        for (int r = 0; r < 208; ++r)
            cw[r] = m[r][c];
        if (decode_rs_char(cols, cw, nullptr, 0) != 0)
            ++bad;
    }
    EXPECT_EQ(bad, 0) << "codewords with errors";
    std::uint32_t sum = 0;
    for (int k = 0; k < 16; ++k)
        sum += BitwiseEdc(reinterpret_cast<const unsigned char*>(user.data()) + 2048 * k);
    auto le16 = [&](std::size_t at) { return std::uint32_t(block[at] | block[at + 1] << 8); };
    EXPECT_EQ(le16(14 * kRawSector + 2350) | le16(15 * kRawSector + 2350) << 16, sum);
    return user;
}

}  // namespace orvane::testing
