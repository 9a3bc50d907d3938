// The product code is checked against libfec, an independent Reed-Solomon codec, and the EDC
// against a bit-by-bit long division; the layout is read back by a parser written from the
// sector table, not from the encoder.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <fec.h>
}

#include "authoring/montu/ecc.h"

namespace orvane::montu {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Remainder of (message followed by 32 zero bits) modulo x^32 + x^31 + x^4 + 1, one bit at a time.
std::uint32_t BitwiseEdc(const std::uint8_t* data, std::size_t n)
{
    // The register grows to 33 bits only between the shift and the reduction: once bit 32 is set,
    // XOR with the full polynomial (bit 32 included) clears it, so reg is below 2^32 after every
    // step.
    std::uint64_t reg = 0;  // 33 bits at most before the reduction
    auto shiftIn = [&reg](unsigned bit) {
        reg = (reg << 1) | bit;
        if (reg & (std::uint64_t{1} << 32))
            reg ^= 0x180000011ull;
    };
    // Each byte is fed most significant bit first, so byte 0's top bit is the highest-degree term
    // of the message polynomial.
    for (std::size_t i = 0; i < n; ++i)
        for (int b = 7; b >= 0; --b)
            shiftIn((data[i] >> b) & 1u);
    for (int b = 0; b < 32; ++b)
        shiftIn(0);
    // The value fits in 32 bits because each shiftIn call ends with bit 32 clear.
    return static_cast<std::uint32_t>(reg);
}

// The same seed always gives the same bytes (the low 8 bits of each mt19937 output). BlockFrom
// relies on this, so two buffers built from one input start with identical garbage.
Bytes RandomBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

// libfec with the codes' parameters: symbol size 8, polynomial 0x11D, first root alpha^0,
// primitive element alpha^1, shortened from 255 by `pad`.
struct Libfec {
    void* rs;
    // libfec takes the number of leading zero pads, not the length. Outer: 16 roots, pad 47, so
    // 192 data plus 16 parity bytes make 208. Inner: 10 roots, pad 73, so 172 data plus 10 parity
    // bytes make 182.
    Libfec(int nroots, int codeLength) : rs(init_rs_char(8, 0x11D, 0, 1, nroots, 255 - codeLength)) {}
    ~Libfec() { free_rs_char(rs); }
    // Copying is deleted because the destructor frees rs; a copy would free the same codec twice.
    Libfec(const Libfec&) = delete;
    Libfec& operator=(const Libfec&) = delete;
};

Libfec& Outer()
{
    // The codec is built on first use and then shared by every test that calls Outer().
    static Libfec codec(16, 208);
    return codec;
}
Libfec& Inner()
{
    static Libfec codec(10, 182);
    return codec;
}

// The 208 x 182 matrix as read back from a raw block.
struct Matrix {
    std::uint8_t at[208][182] = {};
    Bytes Row(int r) const { return Bytes(at[r], at[r] + 182); }
    Bytes Column(int c) const
    {
        Bytes v(208);
        for (int r = 0; r < 208; ++r)
            v[r] = at[r][c];
        return v;
    }
};

// Each 2352-byte sector k holds 2048 user bytes, then 120 row-parity bytes (12 rows of 10), then
// one 182-byte outer-parity row at 2168, then 2 check-word bytes at 2350.
Matrix ReadMatrix(const std::uint8_t* raw)
{
    Bytes user;
    Bytes rowParity;
    for (int k = 0; k < 16; ++k) {
        const std::uint8_t* sector = raw + k * 2352;
        user.insert(user.end(), sector, sector + 2048);
        rowParity.insert(rowParity.end(), sector + 2048, sector + 2168);
    }
    Matrix m;
    // The 32,768 user bytes fill 172-column rows, and 191 rows would need 32,852. Row 190
    // therefore gets only 32,768 − 190·172 = 88 bytes; its tail and row 191 stay zero from the
    // initializer.
    for (int r = 0; r < 191; ++r)
        for (int c = 0; c < 172; ++c)
            if (r * 172 + c < 32768)
                m.at[r][c] = user[r * 172 + c];
    // 16 sectors × 120 bytes = 1,920 = 192 rows × 10 parity bytes, so rows 0–191 all get parity,
    // including the all-zero row 191.
    for (int r = 0; r < 192; ++r)
        for (int p = 0; p < 10; ++p)
            m.at[r][172 + p] = rowParity[r * 10 + p];
    // Sector k's 182 bytes at 2168..2349 become outer-parity row 192 + k.
    for (int k = 0; k < 16; ++k)
        std::memcpy(m.at[192 + k], raw + k * 2352 + 2168, 182);
    return m;
}

// The 32-bit word is little-endian: its low half comes from sector 14's last two bytes and its
// high half from sector 15's.
std::uint32_t CheckWord(const std::uint8_t* raw)
{
    const std::uint8_t* lo = raw + 14 * 2352 + 2350;
    const std::uint8_t* hi = raw + 15 * 2352 + 2350;
    return std::uint32_t{lo[0]} | std::uint32_t{lo[1]} << 8 | std::uint32_t{hi[0]} << 16 |
           std::uint32_t{hi[1]} << 24;
}

// A raw block buffer whose user area holds `user` (32,768 bytes); the rest is garbage on purpose,
// since the encoder must not read it.
Bytes BlockFrom(const Bytes& user)
{
    // The user bytes are packed at the front of the buffer. The later checks read sector k's data
    // at k·2352, so the encoder is expected to spread the user bytes into sector positions from
    // this packed form.
    Bytes block = RandomBytes(kRawBlockBytes, 99);
    std::copy(user.begin(), user.end(), block.begin());
    return block;
}

Bytes Encode(const Bytes& user, EccEngine engine, bool mode2 = false)
{
    Bytes block = BlockFrom(user);
    EccBlockEncoder encoder(engine);
    encoder.EncodeEccBlock(block.data(), mode2);
    return block;
}

TEST(Edc, SlicedTablesEqualBitwiseLongDivision)
{
    struct Case {
        const char* name;
        Bytes sector;
    };
    auto withByte = [](std::size_t at, std::uint8_t value) {
        Bytes s(2048, 0);
        s[at] = value;
        return s;
    };
    const Case cases[] = {
        {"zeros", Bytes(2048, 0)},
        {"ones", Bytes(2048, 0xFF)},
        {"first bit", withByte(0, 0x80)},
        {"byte 1 at start", withByte(0, 0x01)},
        {"last bit", withByte(2047, 0x01)},
        {"middle", withByte(1027, 0x5A)},
        {"random a", RandomBytes(2048, 1)},
        {"random b", RandomBytes(2048, 2)},
        {"random c", RandomBytes(2048, 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeEdc(c.sector.data()), BitwiseEdc(c.sector.data(), 2048)) << c.name;
    // An all-zero message times x^32 is still zero, so its remainder is 0.
    EXPECT_EQ(ComputeEdc(Bytes(2048, 0).data()), 0u);
    // The last bit set leaves x^32 mod P = x^31 + x^4 + 1.
    EXPECT_EQ(ComputeEdc(withByte(2047, 0x01).data()), 0x80000011u);
}

// libfec's inner codec reads only the first 172 of the 192 bytes, so the inner comparison covers
// that prefix of the same buffer.
TEST(RsEncoders, ParityEqualsLibfec)
{
    RsOuterEncoder outer;
    RsInnerEncoder inner;
    for (std::uint32_t seed = 0; seed < 40; ++seed) {
        Bytes data = RandomBytes(192, seed);
        // Even seeds put a nonzero byte at index seed; odd seeds put it at 191 − seed (for
        // example, seed 3 puts value 4 at index 188). Indices 184–190 lie past the inner code's
        // 172 bytes, so for those cases the inner parity is that of an all-zero word.
        if (seed < 8) {  // unit vectors at both ends and sparse words
            std::fill(data.begin(), data.end(), 0);
            data[seed % 2 ? 191 - seed : seed] = static_cast<std::uint8_t>(1 + seed);
        }
        std::uint8_t ours[16];
        std::uint8_t theirs[16];
        outer.Encode(data.data(), ours);
        encode_rs_char(Outer().rs, data.data(), theirs);
        EXPECT_EQ(0, std::memcmp(ours, theirs, 16)) << "outer, seed " << seed;

        inner.Encode(data.data(), ours);
        encode_rs_char(Inner().rs, data.data(), theirs);
        EXPECT_EQ(0, std::memcmp(ours, theirs, 10)) << "inner, seed " << seed;
    }
}

class EccBlockEngines : public ::testing::TestWithParam<EccEngine> {};

// The matrix is read back with the parser, not the encoder, so the layout is checked
// independently.
TEST_P(EccBlockEngines, EveryRowAndColumnIsACodewordAndTheCheckWordSumsTheEdcs)
{
    const Bytes user = RandomBytes(kBlockUserBytes, 7);
    const Bytes raw = Encode(user, GetParam());
    const Matrix m = ReadMatrix(raw.data());

    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(0, std::memcmp(raw.data() + k * 2352, user.data() + k * 2048, 2048)) << k;
    // Row 190 ends in zeros, row 191 is zero, and so is the tail of sector 15's row parity.
    for (int c = 88; c < 172; ++c)
        ASSERT_EQ(m.at[190][c], 0) << c;
    for (int c = 0; c < 182; ++c)
        ASSERT_EQ(m.at[191][c], 0) << c;

    // Rows 192-207 are row codewords too: the product property.
    for (int r = 0; r < 208; ++r) {
        Bytes row = m.Row(r);
        // decode_rs_char returns how many symbols it corrected, so 0 means the row's syndrome is
        // already zero.
        EXPECT_EQ(decode_rs_char(Inner().rs, row.data(), nullptr, 0), 0) << "row " << r;
    }
    for (int c = 0; c < 182; ++c) {
        Bytes column = m.Column(c);
        EXPECT_EQ(decode_rs_char(Outer().rs, column.data(), nullptr, 0), 0) << "column " << c;
    }

    // The check word is expected to be the 32-bit sum of the 16 sector EDCs, wrapping mod 2^32.
    std::uint32_t sum = 0;
    for (int k = 0; k < 16; ++k)
        sum += BitwiseEdc(user.data() + k * 2048, 2048);
    EXPECT_EQ(CheckWord(raw.data()), sum);
    // Only sectors 14 and 15 carry the check word; the last two bytes of every other sector must
    // be zero.
    for (int k = 0; k < 14; ++k)
        EXPECT_EQ(raw[k * 2352 + 2350] | raw[k * 2352 + 2351], 0) << k;
}

// Each case is at the code's exact limit: 16 parity bytes allow 8 unknown errors or 16 known
// erasures, and 10 parity bytes allow 5 errors or 10 erasures.
TEST_P(EccBlockEngines, LibfecCorrectsInjectedErrorsAndErasures)
{
    const Matrix m = ReadMatrix(Encode(RandomBytes(kBlockUserBytes, 11), GetParam()).data());
    std::mt19937 rng(5);

    struct Case {
        const char* name;
        bool column;
        int errors;
        bool erasures;
    };
    const Case cases[] = {
        {"8 errors per column", true, 8, false},
        {"16 erasures per column", true, 16, true},
        {"5 errors per row", false, 5, false},
        {"10 erasures per row", false, 10, true},
    };
    for (const Case& c : cases) {
        // The loop takes every 13th line: 14 columns (0..169) or 16 rows (0..195).
        for (int line = 0; line < (c.column ? 182 : 208); line += 13) {
            const Bytes good = c.column ? m.Column(line) : m.Row(line);
            Bytes bad = good;
            std::vector<int> positions(good.size());
            for (std::size_t i = 0; i < positions.size(); ++i)
                positions[i] = static_cast<int>(i);
            // Shuffling and then truncating gives distinct positions, so no byte is corrupted
            // twice.
            std::shuffle(positions.begin(), positions.end(), rng);
            positions.resize(c.errors);
            for (int p : positions)
                bad[p] ^= static_cast<std::uint8_t>(1 + rng() % 255);
            void* rs = c.column ? Outer().rs : Inner().rs;
            // In the erasure cases the corrupted positions are passed as known erasures; otherwise
            // libfec has to locate the errors itself.
            const int fixed = c.erasures ? decode_rs_char(rs, bad.data(), positions.data(), c.errors)
                                         : decode_rs_char(rs, bad.data(), nullptr, 0);
            EXPECT_EQ(fixed, c.errors) << c.name << ", line " << line;
            EXPECT_EQ(bad, good) << c.name << ", line " << line;
        }
    }
}

// Every code here is linear and the EDC of zeros is zero, so all outputs must be zero. The random
// garbage left by BlockFrom must also be overwritten everywhere, in both modes.
TEST_P(EccBlockEngines, ZeroBlockEncodesToZeros)
{
    for (bool mode2 : {false, true})
        EXPECT_EQ(Encode(Bytes(kBlockUserBytes, 0), GetParam(), mode2), Bytes(kRawBlockBytes, 0))
            << "mode2 " << mode2;
}

// user[0] lands at matrix cell [0][0]. Only row 0's parity, column 0's outer parity and the outer
// parity of row 0's parity columns can become nonzero.
TEST_P(EccBlockEngines, SingleLeadingByteTouchesOnlyRowZeroAndItsColumns)
{
    Bytes user(kBlockUserBytes, 0);
    user[0] = 0x01;
    const Bytes raw = Encode(user, GetParam());
    const Matrix m = ReadMatrix(raw.data());
    EXPECT_EQ(raw[0], 0x01);

    auto inRowZeroParity = [](int r, int c) { return r == 0 && c >= 172; };
    // Rows 192–207 hold column parity. Only column 0 and the row-parity columns 172–181 have a
    // nonzero entry above them.
    auto inTouchedColumn = [](int r, int c) { return r >= 192 && (c == 0 || c >= 172); };
    for (int r = 0; r < 208; ++r)
        for (int c = 0; c < 182; ++c) {
            if (r == 0 && c == 0)
                continue;
            if (!inRowZeroParity(r, c) && !inTouchedColumn(r, c)) {
                ASSERT_EQ(m.at[r][c], 0) << r << "," << c;
            }
        }
    // The touched parts are the codes' parity of a unit vector: never all zero.
    for (int c : {0, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181}) {
        bool any = false;
        for (int r = 192; r < 208; ++r)
            any = any || m.at[r][c] != 0;
        EXPECT_TRUE(any) << "column " << c;
    }
    EXPECT_TRUE(std::any_of(&m.at[0][172], &m.at[0][182], [](std::uint8_t b) { return b != 0; }));
    // Only sector 0 is nonzero and the other EDCs are zero, so the sum is sector 0's EDC alone.
    EXPECT_EQ(CheckWord(raw.data()), BitwiseEdc(user.data(), 2048));
}

// In mode 2 the user bytes stay in place and every byte from offset 2048 to the sector's end is
// zero.
TEST_P(EccBlockEngines, Mode2KeepsTheLayoutWithZeroParityAndCheckWord)
{
    const Bytes user = RandomBytes(kBlockUserBytes, 21);
    const Bytes raw = Encode(user, GetParam(), true);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(0, std::memcmp(raw.data() + k * 2352, user.data() + k * 2048, 2048)) << k;
        EXPECT_TRUE(std::all_of(raw.begin() + k * 2352 + 2048, raw.begin() + (k + 1) * 2352,
                                [](std::uint8_t b) { return b == 0; }))
            << k;
    }
}

// The name generator gives the instances readable suffixes instead of numeric indices.
INSTANTIATE_TEST_SUITE_P(, EccBlockEngines, ::testing::Values(EccEngine::Portable, EccEngine::Fast),
                         [](const auto& info) {
                             return info.param == EccEngine::Fast ? std::string("Fast")
                                                                  : std::string("Portable");
                         });

TEST(EccBlock, FastAndPortableEnginesGiveIdenticalBlocks)
{
    std::vector<Bytes> inputs;
    for (std::uint32_t seed = 100; seed < 108; ++seed)
        inputs.push_back(RandomBytes(kBlockUserBytes, seed));
    inputs.emplace_back(kBlockUserBytes, 0xFF);
    Bytes sparse(kBlockUserBytes, 0);
    // Every 997th byte gets the low 8 bits of its index; index 0 therefore stays zero.
    for (std::size_t i = 0; i < sparse.size(); i += 997)
        sparse[i] = static_cast<std::uint8_t>(i);
    sparse.back() = 0x80;
    inputs.push_back(sparse);

    EccBlockEncoder fast(EccEngine::Fast);
    EccBlockEncoder portable(EccEngine::Portable);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // The same encoder objects block after block: nothing may leak from one to the next.
        Bytes a = BlockFrom(inputs[i]);
        // Both buffers start with the same seed-99 garbage, so any difference between them comes
        // from the encoders.
        Bytes b = BlockFrom(inputs[i]);
        fast.EncodeEccBlock(a.data(), false);
        portable.EncodeEccBlock(b.data(), false);
        EXPECT_EQ(a, b) << "input " << i;
    }
}

}  // namespace
}  // namespace orvane::montu
