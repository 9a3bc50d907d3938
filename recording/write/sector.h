#pragma once
// Complete 2352-byte CD sectors built by the host: sync pattern, header, subheader, user data,
// error detection code and the P and Q parity of the CD-ROM product code, and the scrambling and
// byte swapping some drives want for raw writing. Layout (mode 2 offsets are those of the XA form):
//
//   0    12  sync 00 FF x10 00
//   12    3  address, minute second frame in BCD
//   15    1  mode 0, 1 or 2
//   mode 1:          16 user data (2048), 2064 EDC, 2068 eight zero bytes, 2076 P, 2248 Q parity
//   mode 2 form 1:   16 subheader (4 bytes twice), 24 user data (2048), 2072 EDC, 2076 P, 2248 Q
//   mode 2 form 2:   16 subheader, 24 user data (2324), 2348 EDC (or 0)
//   mode 0, formless mode 2: 16 user data (2336)

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane::recording {

inline constexpr size_t kRawSectorSize = 2352;
using RawSector = std::array<uint8_t, kRawSectorSize>;

enum SectorKind : uint8_t {
    kSectorRaw = 1,  // 2352 bytes taken as they are
    kSectorMode0 = 2,
    kSectorMode1 = 3,
    kSectorMode2Formless = 4,
    kSectorMode2Form1 = 5,
    kSectorMode2Form2 = 6,
};

// Offsets inside a raw sector.
inline constexpr size_t kSectorHeaderOffset = 12;
inline constexpr size_t kSectorModeOffset = 15;
inline constexpr size_t kSectorSubheaderOffset = 16;
inline constexpr size_t kMode1EdcOffset = 2064;
inline constexpr size_t kForm1EdcOffset = 2072;
inline constexpr size_t kForm2EdcOffset = 2348;
inline constexpr size_t kPParityOffset = 2076;
inline constexpr size_t kQParityOffset = 2248;
inline constexpr uint8_t kSubheaderForm2Bit = 0x20;

extern const std::array<uint8_t, 12> kSyncPattern;
// The reflected table of the EDC polynomial (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1).
extern const std::array<uint32_t, 256> kEdcTable;
// The scrambler sequence for a whole sector; its first 12 bytes (the sync) are zero.
extern const std::array<uint8_t, kRawSectorSize> kScramblerTable;

// Builds a sector of `kind` for `lba` into `sector` (2352 bytes). `subheader` (4 bytes) is used by
// the form 1 and form 2 kinds; `data` null means zero user data. `edc` chooses whether a form 2
// sector with data carries its EDC (else 0); `pregapAddress` adds A0h to the minute byte;
// `scramble` applies the scrambler last.
void BuildRawSector(uint8_t* sector, SectorKind kind, int lba, const uint8_t* subheader,
                    const uint8_t* data, bool edc, bool pregapAddress, bool scramble);

// The kind of an existing sector, from its mode byte and the form bit of its subheader.
SectorKind GetSectorKind(const uint8_t* sector);

// Stores `edc` little-endian where the sector's kind keeps it (nothing for kinds without EDC).
void StoreSectorEdc(uint8_t* sector, uint32_t edc);
// The EDC of the sector over the bytes its kind covers; stored as well when `store` is set.
// Kinds without EDC give 0.
uint32_t ComputeSectorEdc(uint8_t* sector, bool store);
// Computes and stores the P and Q parity of a mode 1 or mode 2 form 1 sector (a form 1 sector's
// header counts as zero). `zeroData` says the user data is all zero; it only lets the work be
// skipped where it is known, the result is the same either way.
void ComputeSectorEcc(uint8_t* sector, bool zeroData);

// Scrambling and byte swapping of a whole 2352-byte sector:
//   scramble + swapBytes: scramble, then swap the bytes of every 16-bit word
//   scramble alone: scramble;  swapBytes alone: swap the bytes of every 16-bit word
//   swapBytes + swapWords: reverse the four bytes of every 32-bit word
//   swapWords (with or without scramble): exchange the 16-bit halves of every 32-bit word
void ScrambleSector(uint8_t* sector, bool swapBytes, bool swapWords, bool scramble);

bool HasSyncPattern(const uint8_t* sector);

// A table-driven CRC: reflected (crc >> 8 ^ table[(crc ^ byte) & FF]) or not
// (crc << 8 ^ table[(crc >> 24) ^ byte]), each input byte bit-reversed first when asked, the
// result bit-reversed when asked and then XORed with `finalXor`.
uint32_t ComputeTableCrc(const uint32_t* table, const uint8_t* data, uint16_t length,
                         uint32_t initial, uint32_t finalXor, bool reflected, bool reverseInput,
                         bool reverseOutput);

uint8_t ReverseBits8(uint8_t value);
uint32_t ReverseBits32(uint32_t value);

// For sectors of 2368 bytes (2352 + 16 bytes of Q subcode): converts the Q track, index and both
// minute-second-frame times (Q bytes 1-5 and 7-9) of each sector from plain numbers to BCD.
// Other block lengths are left alone.
void SubcodeQToBcd(uint8_t* buffer, uint16_t blockLength, uint16_t count);

// Scrambles, in place, every 2352-byte sector of `buffer` that starts with the sync pattern, but
// only for data tracks (`dataMode` 1-3): an audio track's bytes are the user's samples, and a
// sample stream may well contain the sync pattern without being a sector (this program writes its
// own data image as audio). Returns the number of sectors scrambled.
int ScrambleSyncedSectors(uint8_t* buffer, uint16_t blockLength, uint16_t count, uint8_t dataMode);

}  // namespace orvane::recording
