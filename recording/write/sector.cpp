/*
 * Builds raw sectors and fills in their check bytes. BuildRawSector writes the sync, address and
 * mode bytes, places the payload for the sector kind, adds the EDC and parity the kind calls for,
 * and can scramble the result. The EDC is a CRC from ComputeTableCrc over a table built from a
 * constant; the two parity codes come from ComputeParity over GF(2^8) tables. All tables are
 * constants, so no state is shared between calls. The helpers at the end work on whole buffers of
 * sectors: they turn subcode Q bytes into BCD, or scramble only the sectors that begin with the
 * sync pattern.
 */
#include "recording/write/sector.h"

#include <algorithm>
#include <cstring>

#include "recording/layout/msf.h"

namespace orvane::recording {

namespace {

constexpr uint32_t kEdcPolynomialReflected = 0xD8018001u;

// Entry i is i shifted right eight times, XORing in the reflected polynomial whenever a 1 bit
// falls out; it pairs with the reflected path of ComputeTableCrc.
constexpr std::array<uint32_t, 256> MakeEdcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? kEdcPolynomialReflected : 0);
        table[i] = crc;
    }
    return table;
}

// GF(2^8) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1: multiplication by 2, and division
// by 3 (the inverse of x -> x ^ 2x).
struct GfTables {
    std::array<uint8_t, 256> mul2{};
    std::array<uint8_t, 256> div3{};
};

constexpr GfTables MakeGfTables()
{
    GfTables t;
    for (unsigned i = 0; i < 256; ++i) {
        // i times 2 in the field: a left shift, reduced by the field polynomial when bit 7 was
        // set.
        const unsigned twice = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
        t.mul2[i] = static_cast<uint8_t>(twice);
        // i ^ twice is i times 3; as multiplying by 3 is one-to-one, each div3 entry is written
        // exactly once.
        t.div3[i ^ twice] = static_cast<uint8_t>(i);
    }
    return t;
}

// The scrambler: a 15-bit shift register x^15 + x + 1 seeded with 1, bits taken least
// significant first, over bytes 12-2351.
constexpr std::array<uint8_t, kRawSectorSize> MakeScramblerTable()
{
    std::array<uint8_t, kRawSectorSize> table{};
    unsigned reg = 1;
    // Bytes 0-11 keep a zero key, so XORing with the table leaves the sync pattern as it is.
    for (size_t i = kSectorHeaderOffset; i < kRawSectorSize; ++i) {
        unsigned byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            byte |= (reg & 1u) << bit;
            // Each step emits the low bit and shifts right, feeding the XOR of the two lowest bits
            // back in at bit 14, so the register stays within 15 bits.
            const unsigned feedback = (reg ^ (reg >> 1)) & 1u;
            reg = (reg >> 1) | (feedback << 14);
        }
        table[i] = static_cast<uint8_t>(byte);
    }
    return table;
}

constexpr GfTables kGf = MakeGfTables();

// One of the two parity codes of the product code over the 2340 bytes from offset 12, in the
// byte-plane form: `majorCount` codewords of `minorCount` symbols, the symbol indexes of a codeword
// advancing by `minorInc` modulo the area covered; two parity symbols per codeword, stored at
// dest[major] and dest[major + majorCount].
void ComputeParity(const uint8_t* area, unsigned majorCount, unsigned minorCount, unsigned majorMult,
                   unsigned minorInc, uint8_t* dest)
{
    const unsigned size = majorCount * minorCount;
    for (unsigned major = 0; major < majorCount; ++major) {
        // Codewords come in pairs sharing a base of (major / 2) * majorMult, the odd one a byte
        // further: with majorMult 86, major 3 starts at 87.
        unsigned index = (major >> 1) * majorMult + (major & 1);
        uint8_t a = 0;
        uint8_t b = 0;
        for (unsigned minor = 0; minor < minorCount; ++minor) {
            const uint8_t symbol = area[index];
            index += minorInc;
            // Indexes wrap over majorCount * minorCount bytes: 2064 for the P call, 2236 for the Q
            // call, where 2200 + 88 = 2288 wraps to 52.
            if (index >= size) index -= size;
            // a builds a Horner sum (each symbol times a power of 2, doubled once more at the
            // end); b is the plain XOR of the symbols.
            a ^= symbol;
            b ^= symbol;
            a = kGf.mul2[a];
        }
        // The first parity symbol is (2a ^ b) divided by 3 in the field; the second is that symbol
        // XOR b.
        a = kGf.div3[kGf.mul2[a] ^ b];
        dest[major] = a;
        dest[major + majorCount] = static_cast<uint8_t>(a ^ b);
    }
}

void ComputePParity(uint8_t* sector)
{
    // 86 codewords of 24 symbols stepping 86 bytes, so each takes one column; 172 parity bytes are
    // written.
    ComputeParity(sector + kSectorHeaderOffset, 86, 24, 2, 86, sector + kPParityOffset);
}

void ComputeQParity(uint8_t* sector)
{
    // 52 codewords of 43 symbols stepping 88 bytes with wrap; 104 parity bytes are written.
    // EccOfKind always calls this after the P parity.
    ComputeParity(sector + kSectorHeaderOffset, 52, 43, 86, 88, sector + kQParityOffset);
}

void StoreLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t Edc(const uint8_t* data, size_t length)
{
    // Reflected CRC with start value and final XOR both 0 and no bit reversal; the spans passed
    // here are shorter than one sector, so the 16-bit length holds them.
    return ComputeTableCrc(kEdcTable.data(), data, static_cast<uint16_t>(length), 0, 0, true, false, false);
}

// The builder knows the kind it builds; the subheader of a sector it is handed need not agree.
uint32_t EdcOfKind(uint8_t* sector, SectorKind kind, bool store)
{
    size_t from = 0;
    size_t at = 0;
    // Mode 1 EDC covers from byte 0 up to its field; both Mode 2 forms start at the subheader,
    // leaving sync and header out. Other kinds have no EDC and return 0 without writing.
    switch (kind) {
    case kSectorMode1: at = kMode1EdcOffset; break;
    case kSectorMode2Form1:
        from = kSectorSubheaderOffset;
        at = kForm1EdcOffset;
        break;
    case kSectorMode2Form2:
        from = kSectorSubheaderOffset;
        at = kForm2EdcOffset;
        break;
    default: return 0;
    }
    const uint32_t edc = Edc(sector + from, at - from);
    if (store) StoreLe32(sector + at, edc);
    return edc;
}

void EccOfKind(uint8_t* sector, SectorKind kind)
{
    if (kind == kSectorMode1) {
        ComputePParity(sector);
        ComputeQParity(sector);
    } else if (kind == kSectorMode2Form1) {
        // Form 1 parity is computed with the 4 header bytes taken as zero and the header restored
        // after, so the parity does not depend on the address or mode byte.
        uint8_t header[4];
        std::memcpy(header, sector + kSectorHeaderOffset, 4);
        std::memset(sector + kSectorHeaderOffset, 0, 4);
        ComputePParity(sector);
        ComputeQParity(sector);
        std::memcpy(sector + kSectorHeaderOffset, header, 4);
    }
}

}  // namespace

const std::array<uint8_t, 12> kSyncPattern = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
const std::array<uint32_t, 256> kEdcTable = MakeEdcTable();
const std::array<uint8_t, kRawSectorSize> kScramblerTable = MakeScramblerTable();

uint8_t ReverseBits8(uint8_t value)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((value >> i) & 1u) << (7 - i)));
    return r;
}

uint32_t ReverseBits32(uint32_t value)
{
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i) r |= ((value >> i) & 1u) << (31 - i);
    return r;
}

uint32_t ComputeTableCrc(const uint32_t* table, const uint8_t* data, uint16_t length,
                         uint32_t initial, uint32_t finalXor, bool reflected, bool reverseInput,
                         bool reverseOutput)
{
    // The non-reflected path shifts left and indexes with the top byte; reverseOutput reverses the
    // bits before the final XOR.
    uint32_t crc = initial;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t byte = reverseInput ? ReverseBits8(data[i]) : data[i];
        if (reflected)
            crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFFu];
        else
            crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFFu];
    }
    if (reverseOutput) crc = ReverseBits32(crc);
    return crc ^ finalXor;
}

bool HasSyncPattern(const uint8_t* sector)
{
    return std::memcmp(sector, kSyncPattern.data(), kSyncPattern.size()) == 0;
}

SectorKind GetSectorKind(const uint8_t* sector)
{
    // Any mode byte other than 0, 1 or 2 counts as raw; for mode 2 the form comes from the form-2
    // bit in the third subheader byte.
    switch (sector[kSectorModeOffset]) {
    case 0: return kSectorMode0;
    case 1: return kSectorMode1;
    case 2: return (sector[kSectorSubheaderOffset + 2] & kSubheaderForm2Bit) ? kSectorMode2Form2 : kSectorMode2Form1;
    default: return kSectorRaw;
    }
}

void StoreSectorEdc(uint8_t* sector, uint32_t edc)
{
    switch (GetSectorKind(sector)) {
    case kSectorMode1: StoreLe32(sector + kMode1EdcOffset, edc); break;
    case kSectorMode2Form1: StoreLe32(sector + kForm1EdcOffset, edc); break;
    case kSectorMode2Form2: StoreLe32(sector + kForm2EdcOffset, edc); break;
    default: break;
    }
}

uint32_t ComputeSectorEdc(uint8_t* sector, bool store)
{
    return EdcOfKind(sector, GetSectorKind(sector), store);
}

void ComputeSectorEcc(uint8_t* sector, bool /*zeroData*/)
{
    // With zero user data some codewords are known to stay zero; computing them all costs a few
    // microseconds and gives the same bytes, so the hint is not needed.
    EccOfKind(sector, GetSectorKind(sector));
}

void ScrambleSector(uint8_t* sector, bool swapBytes, bool swapWords, bool scramble)
{
    // Word swapping returns before scrambling: with swapBytes as well each 4-byte group is
    // reversed, otherwise its two 16-bit halves trade places.
    if (swapWords) {
        for (size_t i = 0; i + 4 <= kRawSectorSize; i += 4) {
            if (swapBytes) {
                std::swap(sector[i], sector[i + 3]);
                std::swap(sector[i + 1], sector[i + 2]);
            } else {
                std::swap(sector[i], sector[i + 2]);
                std::swap(sector[i + 1], sector[i + 3]);
            }
        }
        return;
    }
    if (scramble) {
        // A plain XOR with the fixed table, so running it twice gives back the original sector.
        for (size_t i = kSectorHeaderOffset; i < kRawSectorSize; ++i) sector[i] ^= kScramblerTable[i];
    }
    if (swapBytes) {
        for (size_t i = 0; i + 2 <= kRawSectorSize; i += 2) std::swap(sector[i], sector[i + 1]);
    }
}

void BuildRawSector(uint8_t* sector, SectorKind kind, int lba, const uint8_t* subheader,
                    const uint8_t* data, bool edc, bool pregapAddress, bool scramble)
{
    // A raw sector is copied whole or zeroed, with no sync, header or scrambling.
    if (kind == kSectorRaw) {
        if (data)
            std::memcpy(sector, data, kRawSectorSize);
        else
            std::memset(sector, 0, kRawSectorSize);
        return;
    }
    std::memcpy(sector, kSyncPattern.data(), kSyncPattern.size());
    uint8_t msf[3];
    // The LBA becomes three BCD address bytes; the pregap flag only offsets the first.
    LbaToMsf(lba, msf);
    sector[12] = static_cast<uint8_t>(BinToBcd(msf[0]) + (pregapAddress ? 0xA0 : 0));
    sector[13] = BinToBcd(msf[1]);
    sector[14] = BinToBcd(msf[2]);
    sector[kSectorModeOffset] = kind == kSectorMode0 ? 0 : (kind == kSectorMode1 ? 1 : 2);

    uint8_t* body = sector + kSectorSubheaderOffset;
    constexpr size_t kBodySize = kRawSectorSize - kSectorSubheaderOffset;  // 2336
    const uint8_t zeroSubheader[4] = {0, 0, 0, 0};
    const uint8_t* sub = subheader ? subheader : zeroSubheader;

    switch (kind) {
    case kSectorMode1:
        if (data)
            std::memcpy(body, data, 2048);
        else
            std::memset(body, 0, 2048);
        std::memset(sector + 2068, 0, 8);
        EdcOfKind(sector, kSectorMode1, true);
        EccOfKind(sector, kSectorMode1);
        break;
    case kSectorMode2Formless:
        if (data)
            std::memcpy(body, data, kBodySize);
        else
            std::memset(body, 0, kBodySize);
        break;
    case kSectorMode2Form1:
        // Without data a Form 1 sector is all zeros after the mode byte, subheader included, and
        // gets neither EDC nor parity.
        if (data) {
            std::memcpy(body, sub, 4);
            std::memcpy(body + 4, sub, 4);
            std::memcpy(sector + 24, data, 2048);
            EdcOfKind(sector, kSectorMode2Form1, true);
            EccOfKind(sector, kSectorMode2Form1);
        } else {
            std::memset(body, 0, kBodySize);
        }
        break;
    case kSectorMode2Form2:
        if (data) {
            std::memcpy(body, sub, 4);
            std::memcpy(body + 4, sub, 4);
            std::memcpy(sector + 24, data, 2324);
            // Zeroed first, so the Form 2 EDC field reads 0 when edc is false.
            StoreLe32(sector + kForm2EdcOffset, 0);
            if (edc) EdcOfKind(sector, kSectorMode2Form2, true);
        } else {
            // The form-2 bit is kept in both subheader copies, so GetSectorKind still reads an
            // empty Form 2 sector as Form 2.
            std::memset(body, 0, kBodySize);
            body[2] |= kSubheaderForm2Bit;
            body[6] |= kSubheaderForm2Bit;
        }
        break;
    case kSectorMode0:
    default:
        std::memset(body, 0, kBodySize);
        break;
    }
    // Scrambling comes last, after every check byte is in place; this path never swaps bytes.
    ScrambleSector(sector, false, false, scramble);
}

void SubcodeQToBcd(uint8_t* buffer, uint16_t blockLength, uint16_t count)
{
    // Only 2368-byte blocks are handled: each raw sector is followed by its subcode, and Q bytes
    // 1-5 and 7-9 are turned to BCD while the others stay as they are.
    if (blockLength != 2368) return;
    for (size_t s = 0; s < count; ++s) {
        uint8_t* q = buffer + s * blockLength + kRawSectorSize;
        for (int i : {1, 2, 3, 4, 5, 7, 8, 9}) q[i] = BinToBcd(q[i]);
    }
}

int ScrambleSyncedSectors(uint8_t* buffer, uint16_t blockLength, uint16_t count, uint8_t dataMode)
{
    // Returns how many sectors were scrambled: 0 for other block lengths or data mode 0, and
    // sectors lacking the sync pattern are passed over.
    if (blockLength != kRawSectorSize || dataMode == 0) return 0;
    int scrambled = 0;
    for (size_t s = 0; s < count; ++s) {
        uint8_t* sector = buffer + s * kRawSectorSize;
        if (HasSyncPattern(sector)) {
            ScrambleSector(sector, false, false, true);
            ++scrambled;
        }
    }
    return scrambled;
}

}  // namespace orvane::recording
