// The sector builder is checked against references written differently from it: a bit-at-a-time
// CRC for the EDC, and the Reed-Solomon parity-check equations of the product code, taken over
// 16-bit words as the CD-ROM standard numbers them, with field arithmetic done bit by bit.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "recording/layout/msf.h"
#include "recording/write/sector.h"

namespace orvane::recording {
namespace {

// The reference EDC shifts the register right once per input bit, taking each byte's bits lowest
// first, and XORs in the constant whenever the bit fed in differs from the bit shifted out. It
// starts from zero with no final XOR, so an empty buffer gives 0.
uint32_t BitwiseEdc(const uint8_t* data, size_t length)
{
    // (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1) = x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1,
    // processed least significant bit first.
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            const uint32_t in = ((data[i] >> bit) & 1u) ^ (crc & 1u);
            crc >>= 1;
            if (in) crc ^= 0xD8018001u;
        }
    }
    return crc;
}

// Shift-and-add multiplication in GF(2^8): a is doubled once per bit of b and reduced with 0x1D
// when its top bit shifts out. For example, GfMul(0x80, 2) skips b's low bit, doubles 0x80 to 0x00
// ^ 0x1D, then adds it, giving 0x1D.
uint8_t GfMul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
        b >>= 1;
    }
    return r;
}

// Raises 2 to the n-th power by n single multiplications, so GfPow2(0) is 1. It is linear in n,
// which is cheap enough for words of at most 45 bytes.
uint8_t GfPow2(int n)
{
    uint8_t r = 1;
    for (int i = 0; i < n; ++i) r = GfMul(r, 2);
    return r;
}

// Both syndromes of a codeword (s0 ... s(n-1)) whose parity-check rows are (1 ... 1) and
// (a^(n-1) ... a 1).
bool ZeroSyndromes(const std::vector<uint8_t>& word)
{
    // The last byte gets weight a^0 = 1 and the first a^(n-1). The word passes only if both the
    // plain XOR and the weighted sum vanish.
    const int n = static_cast<int>(word.size());
    uint8_t s0 = 0;
    uint8_t s1 = 0;
    for (int i = 0; i < n; ++i) {
        s0 ^= word[i];
        s1 ^= GfMul(word[i], GfPow2(n - 1 - i));
    }
    return s0 == 0 && s1 == 0;
}

// The byte of plane `plane` (0 low, 1 high) of 16-bit word `w`, words counted from offset 12.
uint8_t WordByte(const uint8_t* sector, int w, int plane)
{
    // Byte 12 is where the sync pattern ends, so word 0 is the first two header bytes (12 and 13),
    // and word w starts at byte 12 + 2w.
    return sector[12 + 2 * w + plane];
}

// Every P and Q codeword of the sector has zero syndromes. For form 1 the header counts as zero.
::testing::AssertionResult ParityHolds(const uint8_t* original, bool zeroHeader)
{
    // Works on a copy so that clearing the header for form 1 leaves the caller's sector untouched.
    std::vector<uint8_t> copy(original, original + kRawSectorSize);
    if (zeroHeader) std::memset(copy.data() + 12, 0, 4);
    const uint8_t* s = copy.data();
    for (int plane = 0; plane < 2; ++plane) {
        // Column np takes words np, np+43, ..., np+43*25. The largest index, 43*25+42 = 1117, is
        // why the Q diagonals below wrap modulo 1118.
        for (int np = 0; np < 43; ++np) {  // P: 43 columns of 26 words
            std::vector<uint8_t> word;
            for (int mp = 0; mp < 26; ++mp) word.push_back(WordByte(s, 43 * mp + np, plane));
            if (!ZeroSyndromes(word))
                return ::testing::AssertionFailure() << "P column " << np << " plane " << plane;
        }
        for (int nq = 0; nq < 26; ++nq) {  // Q: 26 diagonals of 45 words
            std::vector<uint8_t> word;
            // Each step moves 44 words and wraps within words 0..1117, so the diagonals also cross
            // the P parity. For nq = 0 the last step is 44*42 = 1848, which wraps to 730.
            for (int mq = 0; mq < 43; ++mq) word.push_back(WordByte(s, (44 * mq + 43 * nq) % 1118, plane));
            // The two Q parity words of diagonal nq sit after the 1118 covered words, 26 apart.
            word.push_back(WordByte(s, 1118 + nq, plane));
            word.push_back(WordByte(s, 1144 + nq, plane));
            if (!ZeroSyndromes(word))
                return ::testing::AssertionFailure() << "Q diagonal " << nq << " plane " << plane;
        }
    }
    return ::testing::AssertionSuccess();
}

// p[3] is widened before the 24-bit shift so that a top bit of 1 isn't shifted into the sign of an
// int.
uint32_t Le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

TEST(MsfTest, ConversionsAndBcd)
{
    EXPECT_EQ(MsfToLba(0, 2, 0), 0);
    EXPECT_EQ(MsfToLba(0, 0, 0), -150);
    // Minutes from 90 up count as negative addresses, 100 minutes (450000 frames) below. For
    // 97:26:66 that gives 438516 - 450000 - 150 = -11634.
    EXPECT_EQ(MsfToLba(90, 0, 0), -45150);
    EXPECT_EQ(MsfToLba(97, 26, 66), -11634);
    // (79*60 + 59)*75 + 74 = 359999 frames, less the 150-frame offset that puts 00:02:00 at LBA 0.
    EXPECT_EQ(MsfToLba(79, 59, 74), 359849);

    struct Case {
        int lba;
        uint8_t m, s, f;
    } cases[] = {
        // clang-format off
        {-150, 0, 0, 0}, {-151, 99, 59, 74}, {0, 0, 2, 0}, {472, 0, 8, 22},
        {359849, 79, 59, 74}, {-11634, 97, 26, 66}, {74, 0, 2, 74}, {75, 0, 3, 0},
        // clang-format on
    };
    // Each case is also converted back, so the mapping must round-trip. At -151 it wraps: -151 +
    // 150 + 450000 = 449999, which is 99:59:74.
    for (const Case& c : cases) {
        uint8_t msf[3];
        LbaToMsf(c.lba, msf);
        EXPECT_EQ(msf[0], c.m) << c.lba;
        EXPECT_EQ(msf[1], c.s) << c.lba;
        EXPECT_EQ(msf[2], c.f) << c.lba;
        EXPECT_EQ(MsfBytesToLba(msf), c.lba);
    }

    const uint8_t a[3] = {0, 6, 22};
    const uint8_t b[3] = {1, 0, 0};
    // MsfToFrames applies no 150-frame offset: 6*75 + 22 = 472. The distance to 01:00:00 (4500
    // frames) is 4500 - 472.
    EXPECT_EQ(MsfToFrames(a), 472);
    uint8_t back[3];
    FramesToMsf(472, back);
    EXPECT_EQ(std::memcmp(back, a, 3), 0);
    EXPECT_EQ(MsfDistance(a, b), 4500 - 472);
    // CompareMsf yields -1, 0 or 1 for earlier, equal or later.
    EXPECT_EQ(CompareMsf(a, 0, 6, 22), 0);
    EXPECT_EQ(CompareMsf(a, 0, 6, 23), -1);
    EXPECT_EQ(CompareMsf(a, 0, 5, 74), 1);

    // Values above 99 are expected to saturate at 0x99 rather than produce a three-digit BCD.
    EXPECT_EQ(BinToBcd(123), 0x99);
    EXPECT_EQ(BinToBcd(59), 0x59);
    EXPECT_EQ(BinToBcd(0), 0x00);
    EXPECT_EQ(BcdToBin(0x59), 59);
    EXPECT_EQ(BcdToBin(0x99), 99);
    // DivCeil rounds up, so one extra byte costs a whole sector, and zero bytes need zero sectors.
    EXPECT_EQ(DivCeil(2352, 2352), 1);
    EXPECT_EQ(DivCeil(2353, 2352), 2);
    EXPECT_EQ(DivCeil(0, 2352), 0);
}

TEST(CrcTest, EdcTableAndGeneralCrc)
{
    EXPECT_EQ(kEdcTable[1], 0x90910101u);
    std::mt19937 rng(7);
    std::vector<uint8_t> data(3000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    // Length 0 checks the initial value and lengths 1 and 17 check partial runs. 2064 and 2336 are
    // the spans the sector code uses.
    for (size_t length : {0u, 1u, 17u, 2064u, 2336u}) {
        EXPECT_EQ(ComputeTableCrc(kEdcTable.data(), data.data(), static_cast<uint16_t>(length), 0, 0, true, false, false),
                  BitwiseEdc(data.data(), length))
            << length;
    }

    // The non-reflected path with bit reversals gives the common CRC-32 from its MSB-first table.
    std::array<uint32_t, 256> msbFirst{};
    // Builds an MSB-first table for 0x04C11DB7 bit by bit, independently of kEdcTable.
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k) c = (c << 1) ^ ((c & 0x80000000u) ? 0x04C11DB7u : 0);
        msbFirst[i] = c;
    }
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0xCBF43926 is the well-known CRC-32 check value of the nine digits "123456789".
    EXPECT_EQ(ComputeTableCrc(msbFirst.data(), check, 9, 0xFFFFFFFFu, 0xFFFFFFFFu, false, true, true), 0xCBF43926u);
    EXPECT_EQ(ReverseBits8(0x01), 0x80);
    // 0xC4 is 11000100 in binary; reversed it is 00100011, or 0x23.
    EXPECT_EQ(ReverseBits8(0xC4), 0x23);
    EXPECT_EQ(ReverseBits32(0x00000001u), 0x80000000u);
    EXPECT_EQ(ReverseBits32(0x04C11DB7u), 0xEDB88320u);
}

TEST(SectorTest, RandomSectorsCarryValidEdcAndParity)
{
    std::mt19937 rng(2026);
    std::vector<uint8_t> data(2336);
    RawSector sector;
    for (int round = 0; round < 300; ++round) {
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        // Addresses span -150 up to 399849, so pregap headers are covered too.
        const int lba = static_cast<int>(rng() % 400000) - 150;
        const uint8_t subheader[4] = {1, 2, 0x08, 0};

        BuildRawSector(sector.data(), kSectorMode1, lba, nullptr, data.data(), false, false, false);
        // The mode 1 EDC covers sync, header and 2048 data bytes, bytes 0..2063, and is followed
        // by eight zero bytes.
        ASSERT_EQ(Le32(sector.data() + 2064), BitwiseEdc(sector.data(), 2064));
        for (int i = 2068; i < 2076; ++i) ASSERT_EQ(sector[i], 0);
        ASSERT_TRUE(ParityHolds(sector.data(), false)) << "mode 1, round " << round;
        ASSERT_EQ(std::memcmp(sector.data() + 16, data.data(), 2048), 0);

        BuildRawSector(sector.data(), kSectorMode2Form1, lba, subheader, data.data(), false, false, false);
        // For form 1 the EDC covers the subheader and data from byte 16 and is stored at 2072.
        ASSERT_EQ(Le32(sector.data() + 2072), BitwiseEdc(sector.data() + 16, 2056));
        ASSERT_TRUE(ParityHolds(sector.data(), true)) << "form 1, round " << round;
        // The header always carries a nonzero mode byte, so parity computed over a zero header
        // must fail against the real one.
        ASSERT_FALSE(ParityHolds(sector.data(), false)) << "the form 1 parity must not cover the header";
        ASSERT_EQ(std::memcmp(sector.data() + 16, subheader, 4), 0);
        ASSERT_EQ(std::memcmp(sector.data() + 20, subheader, 4), 0);

        // Form 2 has 2324 data bytes after the doubled subheader and no parity. With the flag
        // false, the EDC slot stays zero.
        BuildRawSector(sector.data(), kSectorMode2Form2, lba, subheader, data.data(), true, false, false);
        ASSERT_EQ(Le32(sector.data() + 2348), BitwiseEdc(sector.data() + 16, 2332));
        ASSERT_EQ(std::memcmp(sector.data() + 24, data.data(), 2324), 0);
        BuildRawSector(sector.data(), kSectorMode2Form2, lba, subheader, data.data(), false, false, false);
        ASSERT_EQ(Le32(sector.data() + 2348), 0u);
    }
}

TEST(SectorTest, HeadersKindsAndEmptySectors)
{
    RawSector s;
    // With null data the sector is still stamped: sync, the BCD address 00:02:00 for LBA 0, mode
    // 1, and a nonzero EDC and parity over the zero payload.
    BuildRawSector(s.data(), kSectorMode1, 0, nullptr, nullptr, false, false, false);
    EXPECT_TRUE(HasSyncPattern(s.data()));
    EXPECT_EQ(s[12], 0x00);
    EXPECT_EQ(s[13], 0x02);
    EXPECT_EQ(s[14], 0x00);
    EXPECT_EQ(s[15], 1);
    EXPECT_NE(Le32(s.data() + 2064), 0u);
    EXPECT_EQ(Le32(s.data() + 2064), BitwiseEdc(s.data(), 2064));
    bool parityNonZero = false;
    for (size_t i = kPParityOffset; i < kRawSectorSize; ++i) parityNonZero |= s[i] != 0;
    EXPECT_TRUE(parityNonZero);
    EXPECT_TRUE(ParityHolds(s.data(), false));
    EXPECT_EQ(GetSectorKind(s.data()), kSectorMode1);

    // LBA 4499 is 01:02:00 in BCD; the pregap switch marks the minute.
    BuildRawSector(s.data(), kSectorMode2Form2, 4350, nullptr, nullptr, true, true, false);
    // 4350 plus the 150-frame offset is 4500 frames, one minute, so seconds and frames are zero.
    // The minute byte carries 0xA0 on top of BCD 01.
    EXPECT_EQ(s[12], 0xA1);
    EXPECT_EQ(s[13], 0x00);
    EXPECT_EQ(s[14], 0x00);
    EXPECT_EQ(s[15], 2);
    // Even without a subheader, both copies get the form 2 bit.
    EXPECT_EQ(s[18], kSubheaderForm2Bit);
    EXPECT_EQ(s[22], kSubheaderForm2Bit);
    EXPECT_EQ(Le32(s.data() + 2348), 0u);
    EXPECT_EQ(GetSectorKind(s.data()), kSectorMode2Form2);

    // A mode 0 sector is all zero after its header.
    BuildRawSector(s.data(), kSectorMode0, 100, nullptr, nullptr, false, false, false);
    EXPECT_EQ(s[15], 0);
    EXPECT_EQ(GetSectorKind(s.data()), kSectorMode0);
    for (size_t i = 16; i < kRawSectorSize; ++i) ASSERT_EQ(s[i], 0);

    std::vector<uint8_t> data(2336, 0x5A);
    BuildRawSector(s.data(), kSectorMode2Formless, 100, nullptr, data.data(), false, false, false);
    EXPECT_EQ(s[15], 2);
    EXPECT_EQ(std::memcmp(s.data() + 16, data.data(), 2336), 0);

    std::vector<uint8_t> raw(kRawSectorSize);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7);
    // Raw input is copied as is, header included. A null source with the last flag set yields an
    // all-zero sector.
    BuildRawSector(s.data(), kSectorRaw, 100, nullptr, raw.data(), false, false, false);
    EXPECT_EQ(std::memcmp(s.data(), raw.data(), raw.size()), 0);
    BuildRawSector(s.data(), kSectorRaw, 100, nullptr, nullptr, false, false, true);
    for (uint8_t b : s) ASSERT_EQ(b, 0);

    // Recomputing the stored values of a built sector changes nothing.
    BuildRawSector(s.data(), kSectorMode1, 1234, nullptr, data.data(), false, false, false);
    RawSector again = s;
    // The parity is overwritten with 0xEE and the EDC zeroed, so the final equality needs both
    // recomputations to write their values back into place.
    std::memset(again.data() + kPParityOffset, 0xEE, kRawSectorSize - kPParityOffset);
    StoreSectorEdc(again.data(), 0);
    EXPECT_EQ(ComputeSectorEdc(again.data(), true), Le32(s.data() + 2064));
    ComputeSectorEcc(again.data(), false);
    EXPECT_EQ(again, s);
}

TEST(SectorTest, ScramblerAndSwaps)
{
    const uint8_t prefix[] = {0x01, 0x80, 0x00, 0x60, 0x00, 0x28, 0x00, 0x1E,
                              0x80, 0x08, 0x60, 0x06, 0xA8, 0x02, 0xFE, 0x81};
    // The sync bytes are never scrambled, so the table starts with 12 zeros.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(kScramblerTable[i], 0);
    EXPECT_EQ(std::memcmp(kScramblerTable.data() + 12, prefix, sizeof prefix), 0);

    std::mt19937 rng(5);
    RawSector s;
    for (auto& b : s) b = static_cast<uint8_t>(rng());
    const RawSector original = s;
    ScrambleSector(s.data(), false, false, true);
    EXPECT_NE(s, original);
    EXPECT_EQ(std::memcmp(s.data(), original.data(), 12), 0);
    // Scrambling is an XOR, so applying it twice restores the sector.
    ScrambleSector(s.data(), false, false, true);
    EXPECT_EQ(s, original);

    s = original;
    ScrambleSector(s.data(), true, false, false);
    // The byte swap exchanges each pair. Combined with scrambling, each byte is XORed at its
    // original offset before it moves.
    EXPECT_EQ(s[0], original[1]);
    EXPECT_EQ(s[1], original[0]);
    s = original;
    ScrambleSector(s.data(), true, false, true);
    EXPECT_EQ(s[12], static_cast<uint8_t>(original[13] ^ kScramblerTable[13]));
    EXPECT_EQ(s[13], static_cast<uint8_t>(original[12] ^ kScramblerTable[12]));
    s = original;
    ScrambleSector(s.data(), true, true, false);
    // Both swaps together reverse each 4-byte group. The word swap alone exchanges the 16-bit
    // halves and, as s[16] shows, skips scrambling even when asked for it.
    EXPECT_EQ(s[0], original[3]);
    EXPECT_EQ(s[1], original[2]);
    EXPECT_EQ(s[2], original[1]);
    EXPECT_EQ(s[3], original[0]);
    s = original;
    ScrambleSector(s.data(), false, true, true);
    EXPECT_EQ(s[0], original[2]);
    EXPECT_EQ(s[1], original[3]);
    EXPECT_EQ(s[2], original[0]);
    EXPECT_EQ(s[3], original[1]);
    EXPECT_EQ(s[16], original[18]);  // no scrambling with the word swap
}

TEST(SectorTest, ScrambleSyncedSectorsOnlyOnDataTracks)
{
    std::vector<uint8_t> buffer(3 * kRawSectorSize, 0x11);
    // The middle sector stays filled with 0x11 and has no sync pattern, so it must be skipped.
    // That leaves 2 sectors scrambled.
    BuildRawSector(buffer.data(), kSectorMode1, 10, nullptr, nullptr, false, false, false);
    BuildRawSector(buffer.data() + 2 * kRawSectorSize, kSectorMode1, 12, nullptr, nullptr, false, false, false);
    const std::vector<uint8_t> original = buffer;

    // Audio tracks (type 0) and 2048-byte blocks are left untouched and report zero.
    EXPECT_EQ(ScrambleSyncedSectors(buffer.data(), 2352, 3, 0), 0);  // audio: user samples
    EXPECT_EQ(buffer, original);
    EXPECT_EQ(ScrambleSyncedSectors(buffer.data(), 2048, 3, 1), 0);
    EXPECT_EQ(buffer, original);
    EXPECT_EQ(ScrambleSyncedSectors(buffer.data(), 2352, 3, 1), 2);
    EXPECT_EQ(std::memcmp(buffer.data() + kRawSectorSize, original.data() + kRawSectorSize, kRawSectorSize), 0);
    // Byte 12 is XORed with table entry 12 (0x01) and byte 13 with entry 13 (0x80), matching the
    // prefix checked above.
    EXPECT_EQ(buffer[12], static_cast<uint8_t>(original[12] ^ 0x01));
    EXPECT_EQ(buffer[2 * kRawSectorSize + 13], static_cast<uint8_t>(original[2 * kRawSectorSize + 13] ^ 0x80));
}

TEST(SectorTest, SubcodeQToBcdConvertsOnlyPositions)
{
    std::vector<uint8_t> buffer(2 * 2368, 0);
    for (int s = 0; s < 2; ++s) {
        // Each 2368-byte block carries 16 subcode bytes after the 2352 main bytes, and Q is taken
        // as their first 12.
        uint8_t* q = buffer.data() + s * 2368 + 2352;
        const uint8_t plain[12] = {0x41, 12, 1, 0, 2, 33, 77, 10, 45, 74, 0xAB, 0xCD};
        std::memcpy(q, plain, 12);
    }
    const std::vector<uint8_t> before = buffer;
    // With a 2352-byte stride there is no subcode, so nothing may change.
    SubcodeQToBcd(buffer.data(), 2352, 2);
    EXPECT_EQ(buffer, before);
    SubcodeQToBcd(buffer.data(), 2368, 2);
    for (int s = 0; s < 2; ++s) {
        const uint8_t* q = buffer.data() + s * 2368 + 2352;
        // Bytes 1 to 5 and 7 to 9 become BCD. Byte 0, byte 6 (77) and the last two bytes are kept
        // as they were.
        const uint8_t expected[12] = {0x41, 0x12, 0x01, 0x00, 0x02, 0x33, 77, 0x10, 0x45, 0x74, 0xAB, 0xCD};
        EXPECT_EQ(std::memcmp(q, expected, 12), 0) << s;
    }
}

}  // namespace
}  // namespace orvane::recording
