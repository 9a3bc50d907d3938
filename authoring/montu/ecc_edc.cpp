// The sector EDC, computed two ways that give the same value:
//  - table-sliced, sixteen bytes per step ("slicing by 16"): table t[k][b] is the CRC
//    contribution of byte b followed by k zero bytes, so sixteen independent look-ups replace
//    128 shift-and-XOR steps;
//  - on x86-64 CPUs with carry-less multiplication, by folding: the sector is a polynomial M(x)
//    read 128 bits at a time, and the running value X is kept congruent to the part read so far
//    modulo the EDC polynomial P, X <- X * x^128 + next (reduced with two multiplications by the
//    constants x^192 mod P and x^128 mod P). The EDC is X * x^32 mod P, which is the table CRC of
//    X's sixteen bytes.
// Several sectors go through either loop side by side, which keeps their independent dependency
// chains in flight together.

#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
[[gnu::always_inline]] inline std::uint32_t Step(const EdcTables& t, std::uint32_t crc,
                                                 const std::uint8_t* p)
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
void TableEdcs(const std::uint8_t* first, std::size_t stride, std::uint32_t* out)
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

#if defined(__x86_64__)

// x^n mod P, one bit at a time (only for the two folding constants).
std::uint64_t PowerModP(int n)
{
    std::uint64_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (std::uint64_t{1} << 32))
            r ^= 0x100000000ull | kEdcPolynomial;
    }
    return r;
}

bool HaveClmul()
{
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return have;
}

// 16 bytes as a 128-bit polynomial: the first byte's top bit is the x^127 coefficient.
[[gnu::target("pclmul,ssse3"), gnu::always_inline]] inline __m128i LoadPolynomial(const std::uint8_t* p)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

template <int N>
[[gnu::target("pclmul,ssse3")]] void ClmulEdcs(const std::uint8_t* first, std::size_t stride,
                                         std::uint32_t* out)
{
    // Low half: x^128 mod P, for X's low 64 bits; high half: x^192 mod P, for its high 64 bits.
    static const __m128i k = _mm_set_epi64x(static_cast<long long>(PowerModP(192)),
                                            static_cast<long long>(PowerModP(128)));
    __m128i x[N];
    for (int s = 0; s < N; ++s)
        x[s] = LoadPolynomial(first + s * stride);
    for (std::size_t at = 16; at < kUserSectorBytes; at += 16) {
#pragma GCC unroll 4
        for (int s = 0; s < N; ++s) {
            const __m128i hi = _mm_clmulepi64_si128(x[s], k, 0x11);
            const __m128i lo = _mm_clmulepi64_si128(x[s], k, 0x00);
            x[s] = _mm_xor_si128(_mm_xor_si128(hi, lo), LoadPolynomial(first + s * stride + at));
        }
    }
    const EdcTables& t = Tables();
    for (int s = 0; s < N; ++s) {
        // Back to byte order (the reversal is its own inverse), then X * x^32 mod P by the table.
        alignas(16) std::uint8_t bytes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes), LoadPolynomial(reinterpret_cast<const std::uint8_t*>(&x[s])));
        out[s] = Step(t, 0, bytes);
    }
}

#endif

} // namespace

std::uint32_t ComputeEdc(const std::uint8_t* sector)
{
    std::uint32_t crc;
#if defined(__x86_64__)
    if (HaveClmul()) {
        ClmulEdcs<1>(sector, 0, &crc);
        return crc;
    }
#endif
    TableEdcs<1>(sector, 0, &crc);
    return crc;
}

namespace detail {

std::uint32_t TableEdc(const std::uint8_t* sector)
{
    std::uint32_t crc;
    TableEdcs<1>(sector, 0, &crc);
    return crc;
}

std::uint32_t EdcSum(const std::uint8_t* userSectors)
{
    std::uint32_t crc[kSectorsPerBlock];
#if defined(__x86_64__)
    if (HaveClmul()) {
        ClmulEdcs<kSectorsPerBlock>(userSectors, kUserSectorBytes, crc);
    } else
#endif
    {
        // Four chains of table look-ups at a time keep the load ports busy without spilling.
        for (std::size_t k = 0; k < kSectorsPerBlock; k += 4)
            TableEdcs<4>(userSectors + k * kUserSectorBytes, kUserSectorBytes, crc + k);
    }
    std::uint32_t sum = 0;
    for (std::uint32_t c : crc)
        sum += c;
    return sum;
}

} // namespace detail
} // namespace orvane::montu
