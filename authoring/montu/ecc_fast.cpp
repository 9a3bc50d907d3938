// The fast engine. A systematic RS code's parity is a linear map of its data bytes,
// parity = P * data, where column i of the parity matrix P is the parity of the unit vector e_i.
// ISA-L's ec_encode_data computes exactly such products over GF(2^8) with the same field
// polynomial (0x11D), many codewords side by side: dest[p][x] = sum_i P[p][i] * src[i][x].
//  - Column code: src[i] is matrix row i, so x runs along a row and each column is one codeword;
//    the parity rows land straight in matrix rows 192-207.
//  - Row code: the codewords run along the rows, so the data is transposed first (src[i] is
//    matrix column i) and the ten parity vectors are transposed back into columns 172-181.

#include <vector>

#include <isa-l/erasure_code.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "authoring/montu/ecc_tables.h"

namespace orvane::montu::detail {
namespace {

struct IsalTables {
    std::vector<unsigned char> outer;  // 32 * 192 * 16
    std::vector<unsigned char> inner;  // 32 * 172 * 10
};

template <int Parity>
std::vector<unsigned char> ExpandedParityMatrix(const RsCode<Parity>& code, int dataBytes)
{
    std::vector<unsigned char> p(static_cast<std::size_t>(Parity) * dataBytes);
    std::vector<std::uint8_t> unit(dataBytes, 0);
    std::uint8_t parity[Parity];
    for (int i = 0; i < dataBytes; ++i) {
        unit[i] = 1;
        code.Encode(unit.data(), dataBytes, parity);
        unit[i] = 0;
        for (int row = 0; row < Parity; ++row)
            p[static_cast<std::size_t>(row) * dataBytes + i] = parity[row];
    }
    std::vector<unsigned char> tables(32 * p.size());
    ec_init_tables(dataBytes, Parity, p.data(), tables.data());
    return tables;
}

const IsalTables& Tables()
{
    static const IsalTables tables{ExpandedParityMatrix(OuterCode(), kDataRows),
                                   ExpandedParityMatrix(InnerCode(), kDataCols)};
    return tables;
}

// dst[c * dstStride + r] = src[r * srcStride + c] for r < rows, c < cols.
void TransposeScalar(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride,
                     int rows, int cols)
{
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            dst[c * dstStride + r] = src[r * srcStride + c];
}

#if defined(__SSE2__)
// A 16 x 16 byte tile in four rounds of interleaving (bytes, pairs, quads, halves); only the first
// `cols` transposed rows are stored. All 16 bytes of each source row are read.
void Transpose16x16(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride, int cols)
{
    // Fully unrolled, the 16 values stay in registers instead of round-tripping through the stack.
    __m128i rows[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        rows[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * srcStride));
    __m128i pairs[8][2];  // rows 2p, 2p+1; columns 0-7 and 8-15
#pragma GCC unroll 8
    for (int p = 0; p < 8; ++p) {
        pairs[p][0] = _mm_unpacklo_epi8(rows[2 * p], rows[2 * p + 1]);
        pairs[p][1] = _mm_unpackhi_epi8(rows[2 * p], rows[2 * p + 1]);
    }
    __m128i quads[4][4];  // rows 4q..4q+3; columns 4j..4j+3
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q)
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            quads[q][2 * h] = _mm_unpacklo_epi16(pairs[2 * q][h], pairs[2 * q + 1][h]);
            quads[q][2 * h + 1] = _mm_unpackhi_epi16(pairs[2 * q][h], pairs[2 * q + 1][h]);
        }
    __m128i octets[2][8];  // rows 8o..8o+7; columns 2m, 2m+1
#pragma GCC unroll 2
    for (int o = 0; o < 2; ++o)
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            octets[o][2 * j] = _mm_unpacklo_epi32(quads[2 * o][j], quads[2 * o + 1][j]);
            octets[o][2 * j + 1] = _mm_unpackhi_epi32(quads[2 * o][j], quads[2 * o + 1][j]);
        }
#pragma GCC unroll 8
    for (int m = 0; m < 8; ++m) {
        const __m128i even = _mm_unpacklo_epi64(octets[0][m], octets[1][m]);
        const __m128i odd = _mm_unpackhi_epi64(octets[0][m], octets[1][m]);
        if (2 * m < cols)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * m * dstStride), even);
        if (2 * m + 1 < cols)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (2 * m + 1) * dstStride), odd);
    }
}
#endif

// The data part of the matrix (192 rows x 172 columns) into 172 vectors of 192 bytes.
void TransposeData(const std::uint8_t* matrix, std::uint8_t* columns)
{
#if defined(__SSE2__)
    static_assert(kDataRows % 16 == 0);
    // The last tile reads columns 160-175; 172-175 exist in the matrix row and are not stored.
    static_assert((kDataCols + 15) / 16 * 16 <= kMatrixCols);
    for (int r = 0; r < kDataRows; r += 16)
        for (int c = 0; c < kDataCols; c += 16)
            Transpose16x16(matrix + r * kMatrixCols + c, kMatrixCols, columns + c * kDataRows + r,
                           kDataRows, kDataCols - c < 16 ? kDataCols - c : 16);
#else
    TransposeScalar(matrix, kMatrixCols, columns, kDataRows, kDataRows, kDataCols);
#endif
}

}  // namespace

void FastRowParity(std::uint8_t* matrix, std::uint8_t* scratch)
{
    constexpr int kParity = 10;
    std::uint8_t* columns = scratch;                         // 172 vectors of 192 bytes
    std::uint8_t* parity = scratch + kDataCols * kDataRows;  // 10 vectors of 192 bytes
    // Row 191 is all zero, so taking it along gives it zero parity, as the layout wants.
    TransposeData(matrix, columns);

    unsigned char* src[kDataCols];
    unsigned char* dst[kParity];
    for (int i = 0; i < kDataCols; ++i)
        src[i] = columns + i * kDataRows;
    for (int p = 0; p < kParity; ++p)
        dst[p] = parity + p * kDataRows;
    ec_encode_data(kDataRows, kDataCols, kParity, const_cast<unsigned char*>(Tables().inner.data()),
                   src, dst);

    TransposeScalar(parity, kDataRows, matrix + kDataCols, kMatrixCols, kParity, kDataRows);
}

void FastColumnParity(std::uint8_t* matrix)
{
    constexpr int kParity = 16;
    unsigned char* src[kDataRows];
    unsigned char* dst[kParity];
    for (int r = 0; r < kDataRows; ++r)
        src[r] = matrix + r * kMatrixCols;
    for (int p = 0; p < kParity; ++p)
        dst[p] = matrix + (kDataRows + p) * kMatrixCols;
    ec_encode_data(kMatrixCols, kDataRows, kParity, const_cast<unsigned char*>(Tables().outer.data()),
                   src, dst);
}

}  // namespace orvane::montu::detail
