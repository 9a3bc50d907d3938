// The sector EDC, sixteen bytes per step ("slicing by 16"): table t[k][b] is the CRC contribution
// of byte b followed by k zero bytes, so sixteen independent table look-ups replace 128
// shift-and-XOR steps. Several sectors go through the loop side by side, which keeps their
// independent dependency chains in flight together.

#include <array>
#include <cstdint>

#include "authoring/montu/ecc.h"
#include "authoring/montu/ecc_tables.h"

namespace orvane::montu {
namespace {

constexpr std::uint32_t kEdcPolynomial = 0x80000011;  // x^32 + x^31 + x^4 + 1, x^32 implied
constexpr int kSlice = 16;

using EdcTables = std::array<std::array<std::uint32_t, 256>, kSlice>;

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
        for (int k = 1; k < kSlice; ++k)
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

// One 16-byte step: the register XORed into the first four bytes, then every byte looked up at
// its distance from the end of the step.
[[gnu::always_inline]] inline std::uint32_t Step(const EdcTables& t, std::uint32_t crc, const std::uint8_t* p)
{
    const std::uint32_t a = LoadBigEndian32(p) ^ crc;
    const std::uint32_t b = LoadBigEndian32(p + 4);
    const std::uint32_t c = LoadBigEndian32(p + 8);
    const std::uint32_t d = LoadBigEndian32(p + 12);
    return t[15][a >> 24] ^ t[14][(a >> 16) & 0xFF] ^ t[13][(a >> 8) & 0xFF] ^ t[12][a & 0xFF] ^
           t[11][b >> 24] ^ t[10][(b >> 16) & 0xFF] ^ t[9][(b >> 8) & 0xFF] ^ t[8][b & 0xFF] ^
           t[7][c >> 24] ^ t[6][(c >> 16) & 0xFF] ^ t[5][(c >> 8) & 0xFF] ^ t[4][c & 0xFF] ^
           t[3][d >> 24] ^ t[2][(d >> 16) & 0xFF] ^ t[1][(d >> 8) & 0xFF] ^ t[0][d & 0xFF];
}

// The EDCs of N sectors that lie `stride` bytes apart.
template <int N>
void EdcOfSectors(const std::uint8_t* first, std::size_t stride, std::uint32_t* out)
{
    const EdcTables& t = Tables();
    std::uint32_t crc[N] = {};
    for (std::size_t at = 0; at < kUserSectorBytes; at += kSlice)  // 2048 is a multiple of 16
#pragma GCC unroll 4
        for (int s = 0; s < N; ++s)
            crc[s] = Step(t, crc[s], first + s * stride + at);
    for (int s = 0; s < N; ++s)
        out[s] = crc[s];
}

}  // namespace

std::uint32_t ComputeEdc(const std::uint8_t* sector)
{
    std::uint32_t crc;
    EdcOfSectors<1>(sector, 0, &crc);
    return crc;
}

namespace detail {

std::uint32_t EdcSum(const std::uint8_t* userSectors)
{
    constexpr int kTogether = 4;
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < kSectorsPerBlock; k += kTogether) {
        std::uint32_t crc[kTogether];
        EdcOfSectors<kTogether>(userSectors + k * kUserSectorBytes, kUserSectorBytes, crc);
        for (std::uint32_t c : crc)
            sum += c;
    }
    return sum;
}

}  // namespace detail
}  // namespace orvane::montu
