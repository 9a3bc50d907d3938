/*
 * Finishes cooked CD-ROM sectors the way a drive records them, and scrambles raw ones. Lookup
 * tables built at compile time serve a byte-at-a-time EDC pass and a byte-wise parity pass. Each
 * Finish function stores the EDC right after the bytes it covers. The mode 1 and form 1 paths then
 * run the P pass before the Q pass, whose area takes in the P bytes just written.
 */
#include "platform/scsi/emulated_sector.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace orvane::platform::emulated {

namespace {

struct Tables {
    std::array<uint32_t, 256> edc{};
    std::array<uint8_t, 256> mul2{};
    std::array<uint8_t, 256> div3{};
};

// mul2[i] is i shifted left and reduced to a byte when its top bit was set; div3 inverts the map i
// -> i ^ mul2[i], so div3[x ^ mul2[x]] == x for every byte x.
constexpr Tables MakeTables()
{
    Tables t;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
        t.edc[i] = crc;
        const uint32_t twice = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
        t.mul2[i] = static_cast<uint8_t>(twice);
        t.div3[i ^ twice] = static_cast<uint8_t>(i);
    }
    return t;
}

constexpr Tables kTables = MakeTables();

// Runs the table-driven checksum over bytes [from, to) and stores it low byte first in the four
// bytes starting at `to`.
void StoreEdc(uint8_t* sector, size_t from, size_t to)
{
    uint32_t crc = 0;
    for (size_t i = from; i < to; ++i) crc = (crc >> 8) ^ kTables.edc[(crc ^ sector[i]) & 0xFF];
    for (int k = 0; k < 4; ++k) sector[to + k] = static_cast<uint8_t>(crc >> (8 * k));
}

// Each of `majors` vectors reads `minors` bytes of the area starting at offset 12, stepping by
// minorInc and wrapping at majors*minors; its two parity bytes go to dest+major and
// dest+major+majors. For Q, major 1 starts at index 1, then reads 89, 177 and so on.
void Parity(uint8_t* sector, unsigned majors, unsigned minors, unsigned majorMult, unsigned minorInc, size_t dest)
{
    const uint8_t* area = sector + 12;
    const unsigned size = majors * minors;
    for (unsigned major = 0; major < majors; ++major) {
        unsigned index = (major >> 1) * majorMult + (major & 1);
        uint8_t a = 0;
        uint8_t b = 0;
        for (unsigned minor = 0; minor < minors; ++minor) {
            const uint8_t v = area[index];
            index += minorInc;
            if (index >= size) index -= size;
            a = kTables.mul2[static_cast<uint8_t>(a ^ v)];
            b ^= v;
        }
        a = kTables.div3[kTables.mul2[a] ^ b];
        sector[dest + major] = a;
        sector[dest + major + majors] = static_cast<uint8_t>(a ^ b);
    }
}

// P covers the 2064 bytes from offset 12 and lands at 2076-2247. Q then spans 2236 bytes, which
// include those P bytes, and lands at 2248-2351, so P has to come first.
void PQ(uint8_t* sector)
{
    Parity(sector, 86, 24, 2, 86, 2076);
    Parity(sector, 52, 43, 86, 88, 2248);
}

}  // namespace

void FinishMode1Sector(uint8_t* sector)
{
    // The 8 bytes after the EDC (stored at 2064) are zeroed before parity is computed over them.
    std::memset(sector + 2068, 0, 8);
    StoreEdc(sector, 0, 2064);
    PQ(sector);
}

void FinishForm1Sector(uint8_t* sector)
{
    StoreEdc(sector, 16, 2072);
    uint8_t header[4];
    std::memcpy(header, sector + 12, 4);
    // Form 1 parity is computed with the header as zero; the real header is copied back
    // afterwards.
    std::memset(sector + 12, 0, 4);
    PQ(sector);
    std::memcpy(sector + 12, header, 4);
}

void FinishForm2Sector(uint8_t* sector)
{
    StoreEdc(sector, 16, 2348);
}

}  // namespace orvane::platform::emulated

namespace orvane::platform::emulated {

void ScrambleRawSector(uint8_t* sector)
{
    // The register x^15 + x + 1, from 1, its low bit first into each byte.
    uint16_t reg = 1;
    // The 12 sync bytes are left as they are; only bytes 12-2351 are XORed with the register's
    // output.
    for (size_t i = 12; i < 2352; ++i) {
        uint8_t value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            value = static_cast<uint8_t>(value | ((reg & 1) << bit));
            const uint16_t feedback = static_cast<uint16_t>((reg ^ (reg >> 1)) & 1);
            reg = static_cast<uint16_t>((reg >> 1) | (feedback << 14));
        }
        sector[i] ^= value;
    }
}

}  // namespace orvane::platform::emulated
