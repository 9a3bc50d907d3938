// The sector EDC, eight bytes per step ("slicing by 8"): table t[k][b] is the CRC contribution of
// byte b followed by k zero bytes, so eight table look-ups replace 64 shift-and-XOR steps.

#include <array>
#include <cstdint>

#include "authoring/montu/ecc.h"

namespace orvane::montu {
namespace {

constexpr std::uint32_t kEdcPolynomial = 0x80000011;  // x^32 + x^31 + x^4 + 1, x^32 implied

using EdcTables = std::array<std::array<std::uint32_t, 256>, 8>;

const EdcTables& Tables()
{
    static const EdcTables tables = [] {
        EdcTables t{};
        for (std::uint32_t b = 0; b < 256; ++b) {
            std::uint32_t crc = b << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ kEdcPolynomial : crc << 1;
            t[0][b] = crc;
        }
        for (int k = 1; k < 8; ++k)
            for (int b = 0; b < 256; ++b)
                t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
        return t;
    }();
    return tables;
}

inline std::uint32_t LoadBigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

} // namespace

std::uint32_t ComputeEdc(const std::uint8_t* sector)
{
    const EdcTables& t = Tables();
    std::uint32_t crc = 0;
    const std::uint8_t* p = sector;
    const std::uint8_t* const end = sector + kUserSectorBytes;  // a multiple of 8
    for (; p != end; p += 8) {
        const std::uint32_t a = LoadBigEndian32(p) ^ crc;
        const std::uint32_t b = LoadBigEndian32(p + 4);
        crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^
              t[3][b >> 24] ^ t[2][(b >> 16) & 0xFF] ^ t[1][(b >> 8) & 0xFF] ^ t[0][b & 0xFF];
    }
    return crc;
}

} // namespace orvane::montu
