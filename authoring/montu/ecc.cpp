#include "authoring/montu/ecc.h"

#include <algorithm>
#include <cstring>

#include "authoring/montu/ecc_tables.h"

namespace orvane::montu {
namespace detail {

const GaloisField& Field()
{
    static const GaloisField field = [] {
        GaloisField f{};
        unsigned x = 1;
        for (int i = 0; i < 255; ++i) {
            f.exp[i] = static_cast<std::uint8_t>(x);
            f.exp[i + 255] = static_cast<std::uint8_t>(x);
            f.log[x] = i;
            x <<= 1;
            if (x & 0x100)
                x ^= 0x11D;  // x^8 + x^4 + x^3 + x^2 + 1
        }
        f.exp[510] = f.exp[0];
        f.exp[511] = f.exp[1];
        return f;
    }();
    return field;
}

namespace {

template <int Parity>
RsCode<Parity> MakeCode()
{
    const GaloisField& f = Field();
    RsCode<Parity> code{};
    // g(x) = (x + alpha^0)(x + alpha^1)...(x + alpha^(Parity-1)), lowest power first.
    auto& g = code.generator;
    g[0] = 1;
    for (int i = 0; i < Parity; ++i) {
        const std::uint8_t root = f.exp[i];
        for (int j = i + 1; j > 0; --j)
            g[j] = static_cast<std::uint8_t>(g[j - 1] ^ f.Mul(root, g[j]));
        g[0] = f.Mul(root, g[0]);
    }
    for (int fb = 0; fb < 256; ++fb) {
        std::uint64_t lo = 0;
        std::uint64_t hi = 0;
        for (int j = 0; j < Parity; ++j) {
            const std::uint64_t byte = f.Mul(static_cast<std::uint8_t>(fb), g[Parity - 1 - j]);
            if (j < 8)
                lo |= byte << (8 * j);
            else
                hi |= byte << (8 * (j - 8));
        }
        code.feedbackLo[fb] = lo;
        code.feedbackHi[fb] = hi;
    }
    return code;
}

}  // namespace

const RsCode<16>& OuterCode()
{
    static const RsCode<16> code = MakeCode<16>();
    return code;
}

const RsCode<10>& InnerCode()
{
    static const RsCode<10> code = MakeCode<10>();
    return code;
}

}  // namespace detail

using namespace detail;

RsOuterEncoder::RsOuterEncoder() { OuterCode(); }
RsOuterEncoder::~RsOuterEncoder() = default;

void RsOuterEncoder::Encode(const std::uint8_t* data, std::uint8_t* parity) const
{
    OuterCode().Encode(data, kDataBytes, parity);
}

RsInnerEncoder::RsInnerEncoder() { InnerCode(); }
RsInnerEncoder::~RsInnerEncoder() = default;

void RsInnerEncoder::Encode(const std::uint8_t* data, std::uint8_t* parity) const
{
    InnerCode().Encode(data, kDataBytes, parity);
}

// Per-encoder work space: the block matrix and the fast engine's transposition buffers.
struct EccBlockEncoder::Work {
    std::uint8_t matrix[kMatrixRows * kMatrixCols];
    std::uint8_t scratch[kDataCols * kDataRows + RsInnerEncoder::kParityBytes * kDataRows];
    RsOuterEncoder outer;
    RsInnerEncoder inner;
};

EccBlockEncoder::EccBlockEncoder(EccEngine engine) : engine_(engine), work_(std::make_unique<Work>())
{
}

EccBlockEncoder::~EccBlockEncoder() = default;
EccBlockEncoder::EccBlockEncoder(EccBlockEncoder&&) noexcept = default;
EccBlockEncoder& EccBlockEncoder::operator=(EccBlockEncoder&&) noexcept = default;

namespace {

// The reference: every row and every column through the single-codeword encoders.
void PortableParity(std::uint8_t* m, const RsInnerEncoder& inner, const RsOuterEncoder& outer)
{
    for (int r = 0; r < kUserRows; ++r)
        inner.Encode(m + r * kMatrixCols, m + r * kMatrixCols + kDataCols);

    std::uint8_t column[kDataRows];
    std::uint8_t parity[RsOuterEncoder::kParityBytes];
    for (int c = 0; c < kMatrixCols; ++c) {
        for (int r = 0; r < kDataRows; ++r)
            column[r] = m[r * kMatrixCols + c];
        outer.Encode(column, parity);
        for (int p = 0; p < RsOuterEncoder::kParityBytes; ++p)
            m[(kDataRows + p) * kMatrixCols + c] = parity[p];
    }
}

constexpr std::size_t kRowParityOffset = 2048;     // 120 bytes: the row parity of 12 matrix rows
constexpr std::size_t kColumnParityOffset = 2168;  // 182 bytes: one column-parity row
constexpr std::size_t kCheckWordOffset = 2350;     // 2 bytes
constexpr int kRowsPerSector = 12;

}  // namespace

void EccBlockEncoder::EncodeEccBlock(std::uint8_t* block, bool mode2)
{
    const std::uint32_t checkWord = mode2 ? 0 : EdcSum(block);

    std::uint8_t* m = work_->matrix;
    if (!mode2) {
        // Rows 0-189 take 172 user bytes each, row 190 the last 88 and zeros, row 191 is zero.
        // Every other byte of the matrix is parity, written below.
        for (int r = 0; r < kUserRows; ++r) {
            const std::size_t from = static_cast<std::size_t>(r) * kDataCols;
            const std::size_t n = std::min<std::size_t>(kDataCols, kBlockUserBytes - from);
            std::memcpy(m + r * kMatrixCols, block + from, n);
            std::memset(m + r * kMatrixCols + n, 0, kDataCols - n);
        }
        std::memset(m + kUserRows * kMatrixCols, 0, kMatrixCols);
        if (engine_ == EccEngine::Fast) {
            FastRowParity(m, work_->scratch);
            FastColumnParity(m);
        } else {
            PortableParity(m, work_->inner, work_->outer);
        }
    }

    // Sector k moves from k * 2048 to k * 2352; going from the last sector down, no sector's
    // output overlaps a user sector not yet moved.
    for (std::size_t k = kSectorsPerBlock; k-- > 0;) {
        std::uint8_t* sector = block + k * kRawSectorBytes;
        std::memmove(sector, block + k * kUserSectorBytes, kUserSectorBytes);
        if (mode2) {
            std::memset(sector + kUserSectorBytes, 0, kRawSectorBytes - kUserSectorBytes);
            continue;
        }
        // Row parity of rows 12k .. 12k+11; sector 15's last row is row 191, whose parity is zero.
        std::uint8_t* out = sector + kRowParityOffset;
        for (int i = 0; i < kRowsPerSector; ++i) {
            const int r = static_cast<int>(k) * kRowsPerSector + i;
            std::memcpy(out, m + r * kMatrixCols + kDataCols, RsInnerEncoder::kParityBytes);
            out += RsInnerEncoder::kParityBytes;
        }
        std::memcpy(sector + kColumnParityOffset, m + (kDataRows + k) * kMatrixCols, kMatrixCols);
        std::uint16_t half = 0;
        if (k == 14)
            half = static_cast<std::uint16_t>(checkWord & 0xFFFF);
        else if (k == 15)
            half = static_cast<std::uint16_t>(checkWord >> 16);
        sector[kCheckWordOffset] = static_cast<std::uint8_t>(half & 0xFF);
        sector[kCheckWordOffset + 1] = static_cast<std::uint8_t>(half >> 8);
    }
}

}  // namespace orvane::montu
