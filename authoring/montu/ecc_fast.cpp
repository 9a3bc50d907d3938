// The fast engine. A systematic RS code's parity is a linear map of its data bytes,
// parity = P * data, where column i of the parity matrix P is the parity of the unit vector e_i.
// ISA-L's ec_encode_data computes exactly such products over GF(2^8) with the same field
// polynomial (0x11D), many codewords side by side: dest[p][x] = sum_i P[p][i] * src[i][x].
//  - Column code: src[i] is matrix row i, so x runs along a row and each column is one codeword;
//    the parity rows land straight in matrix rows 192-207.
//  - Row code: the codewords run along the rows, so the data is transposed first (src[i] is
//    matrix column i) and the ten parity vectors are transposed back into columns 172-181.

#include <cstring>
#include <vector>

#include <isa-l/erasure_code.h>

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

// dst[c * dstStride + r] = src[r * srcStride + c] for r < rows, c < cols, in 8 x 8 tiles so that
// both sides stay in a few cache lines at a time.
void Transpose(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride, int rows,
               int cols)
{
    constexpr int kTile = 8;
    for (int r0 = 0; r0 < rows; r0 += kTile) {
        const int r1 = r0 + kTile < rows ? r0 + kTile : rows;
        for (int c0 = 0; c0 < cols; c0 += kTile) {
            const int c1 = c0 + kTile < cols ? c0 + kTile : cols;
            for (int c = c0; c < c1; ++c)
                for (int r = r0; r < r1; ++r)
                    dst[c * dstStride + r] = src[r * srcStride + c];
        }
    }
}

} // namespace

void FastRowParity(std::uint8_t* matrix, std::uint8_t* scratch)
{
    constexpr int kParity = 10;
    std::uint8_t* columns = scratch;                     // 172 vectors of 192 bytes
    std::uint8_t* parity = scratch + kDataCols * kDataRows;  // 10 vectors of 192 bytes
    // Row 191 is all zero, so taking it along gives it zero parity, as the layout wants.
    Transpose(matrix, kMatrixCols, columns, kDataRows, kDataRows, kDataCols);

    unsigned char* src[kDataCols];
    unsigned char* dst[kParity];
    for (int i = 0; i < kDataCols; ++i)
        src[i] = columns + i * kDataRows;
    for (int p = 0; p < kParity; ++p)
        dst[p] = parity + p * kDataRows;
    ec_encode_data(kDataRows, kDataCols, kParity, const_cast<unsigned char*>(Tables().inner.data()),
                   src, dst);

    Transpose(parity, kDataRows, matrix + kDataCols, kMatrixCols, kParity, kDataRows);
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

} // namespace orvane::montu::detail
