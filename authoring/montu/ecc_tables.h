#pragma once
// Shared arithmetic of the Reed-Solomon codes: GF(2^8) tables, the two generator polynomials and
// the feedback tables of the shift-register encoder. Built once, on first use, and read-only after.

#include <array>
#include <cstdint>

namespace orvane::montu::detail {

struct GaloisField {
    std::array<std::uint8_t, 512> exp;  // exp[i] = alpha^i, doubled so exp[log a + log b] needs no mod
    std::array<int, 256> log;           // log[0] is unused

    std::uint8_t Mul(std::uint8_t a, std::uint8_t b) const
    {
        return (a == 0 || b == 0) ? 0 : exp[log[a] + log[b]];
    }
};

const GaloisField& Field();

// A systematic RS code with `Parity` parity bytes (Parity <= 16) whose generator has the roots
// alpha^0 .. alpha^(Parity-1).
//
// The encoder's remainder register holds the parity bytes in output order: byte 0 is the
// coefficient of the highest power and leaves first. A data byte d enters as
//     fb = d ^ reg[0];  reg = (reg shifted one byte towards 0) ^ fb * (g[Parity-1] .. g[0]),
// where g(x) = x^Parity + g[Parity-1] x^(Parity-1) + ... + g[0]. The register is kept as two
// 64-bit words (bytes 0-7 in `lo`, 8-15 in `hi`, byte j at bit 8*(j%8)) so one step is a shift
// and two table XORs.
template <int Parity>
struct RsCode {
    static_assert(Parity > 0 && Parity <= 16);
    std::array<std::uint8_t, Parity + 1> generator;  // lowest power first; generator[Parity] == 1
    std::array<std::uint64_t, 256> feedbackLo;
    std::array<std::uint64_t, 256> feedbackHi;

    void Encode(const std::uint8_t* data, int count, std::uint8_t* parity) const
    {
        std::uint64_t lo = 0;
        std::uint64_t hi = 0;
        for (int i = 0; i < count; ++i) {
            const unsigned fb = (data[i] ^ lo) & 0xFF;
            lo = (lo >> 8) | (hi << 56);
            hi >>= 8;
            lo ^= feedbackLo[fb];
            hi ^= feedbackHi[fb];
        }
        for (int j = 0; j < Parity; ++j)
            parity[j] = static_cast<std::uint8_t>((j < 8 ? lo >> (8 * j) : hi >> (8 * (j - 8))) & 0xFF);
    }
};

const RsCode<16>& OuterCode();  // RS(208,192), the column code
const RsCode<10>& InnerCode();  // RS(182,172), the row code

// The check word: the sum, modulo 2^32, of ComputeEdc over the 16 user sectors laid out one after
// the other.
std::uint32_t EdcSum(const std::uint8_t* userSectors);

// The product-code matrix of one block.
inline constexpr int kMatrixRows = 208;
inline constexpr int kMatrixCols = 182;
inline constexpr int kDataRows = 192;  // rows covered by the column code
inline constexpr int kDataCols = 172;  // columns covered by the row code
inline constexpr int kUserRows = 191;  // rows holding user bytes (row 190 only partly)

// The fast engine, on ISA-L: parity as a product with the codes' parity matrices. `matrix` is the
// 208 x 182 block matrix (row-major) with its data filled in; `scratch` has room for
// kDataCols * kDataRows + 10 * kDataRows bytes.
void FastRowParity(std::uint8_t* matrix, std::uint8_t* scratch);
void FastColumnParity(std::uint8_t* matrix);

}  // namespace orvane::montu::detail
