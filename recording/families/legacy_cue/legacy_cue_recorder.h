#pragma once
// The legacy cue recorders: the oldest drives the engine writes to. Track-at-once goes through
// the vendor write-track command (E6h), fixation through E9h and the next writable address comes
// from E2h; a disc written at once is described to the drive by a per-track address list (EDh),
// or, on the model of id 0x0500, by a table of 32-byte track records (EFh). Every sector goes to
// the drive byte-swapped in 16-bit words, data sectors scrambled as well.
//
// The session close, the next writable address, the disc state, the end of a track and the
// release and abort are those of the Group13 recorders. LegacyCueRecorder is the family's main
// class (id 0x0300); the other model classes differ from it in a few operations each: how the
// tray moves, how audio is read, how the speeds are set, how the last session is found, how read
// data is repaired, and the disc-at-once form.

#include <array>
#include <cstdint>
#include <vector>

#include "recording/families/group13/group13_recorder.h"

namespace orvane::recording {

struct CueData;
struct DiscLayout;

class LegacyCueRecorder : public Group13Recorder {
public:
    using Group13Recorder::Group13Recorder;

    // ---- Reader operations ----
    // READ(10).
    int ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba) override;
    // A block descriptor (density 0) for every sector type, audio included.
    int SetReadParameters(uint8_t sectorType, uint16_t blockLength) override;
    // Page 23h: code 1, 2 or 4 for index 0 or 1 (clamped to topSpeedIndexB), 0 for any other.
    int SetReadSpeed(uint8_t speedIndex, bool flag = true) override;
    // Byte 3 of the session information, as most readers have it.
    int GetLastSessionNumber() override;
    // Byte-swaps 2352-byte sectors without the sync pattern; sectors with it stay.
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;

    // ---- Recorder operations ----
    // Page 23h: byte 2 = 1 for speed index 0, byte 3 = 1 for a test write.
    int SetWriteSpeed(uint8_t speedIndex, bool testWrite) override;
    // WRITE(10) at the address given.
    int WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count,
                    int32_t lba) override;
    // Disc-at-once through the address list: its lead-in gap is written here, its lead-out gap
    // by EndDisc.
    int BeginDisc(const DiscLayout& layout) override;
    int EndDisc(const DiscLayout& layout) override;
    // Write speed, read parameters, page 20h for mode 2 (XA), then E6h with the track number
    // and its mode code.
    int BeginTrack(TrackRecord& track) override;
    // Byte-swaps every 2352-byte sector; sectors of a data track that carry the sync pattern are
    // scrambled first. Audio is only swapped, whatever its bytes look like.
    void PrepareSectors(void* buffer, uint16_t blockLength, uint16_t count) override;

    // ---- The family's own commands ----
    // EEh: the lead-in and lead-out gap lengths the drive wants.
    int ReadGapLengths(uint16_t& leadIn, uint16_t& leadOut);
    // Page 22h with the disc's catalog number (or none).
    int SetCatalogPage(bool present, const std::array<char, 13>& catalog);
    // EDh with the address list.
    int SendAddressList(const std::vector<uint8_t>& list, uint8_t flags);
    // The disc-at-once flags byte of EDh: first track's mode code in bits 0-2, 08h for a further
    // session (on models with feature flag 10h), last track's mode code in bits 4-5. A first
    // track of data mode above 3 gives -144, a last one too except on the model of id 0x0e00.
    int DiscFlags(const CueData& cue, bool nextSession) const;

    // The disc-at-once state from BeginDisc to EndDisc, held per recorder.
    uint16_t leadInGap = 0;
    uint16_t leadOutGap = 0;
    uint8_t firstDataMode = 0;
    uint8_t lastDataMode = 0;

protected:
    // The forms the model classes choose from.
    int EjectOrLoadVendor(bool eject);  // E7h
    int SetSpeedTable(uint8_t speedIndex, uint8_t top, bool write, bool testWrite);
    int SetSpeedTwoCodes(uint8_t speedIndex, bool write, bool testWrite);
    int SetSpeedPage31(uint8_t speedIndex, uint8_t top, bool write, bool testWrite);
    int LastSessionFromByte2() { return Group13Recorder::GetLastSessionNumber(); }
    void FixupDescrambleOrSwap(void* buffer, uint16_t blockLength, uint16_t count);
    // A cache flush that ends a disc: -311 when it fails.
    int FinalFlush();
};

// Id 0x0500: tray through E7h, table speeds, disc-at-once through track records.
class LegacyCueRecorder0500 : public LegacyCueRecorder {
public:
    using LegacyCueRecorder::LegacyCueRecorder;
    int Eject() override;
    int Load() override;
    int SetReadSpeed(uint8_t speedIndex, bool flag = true) override;
    int GetLastSessionNumber() override;
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;
    int SetWriteSpeed(uint8_t speedIndex, bool testWrite) override;
    // Speed, read parameters, the track records (EFh), then the disc-at-once start (F0h).
    int BeginDisc(const DiscLayout& layout) override;
    // SYNCHRONIZE CACHE.
    int EndDisc(const DiscLayout& layout) override;
};

// Ids 0x0a00 and 0x0a01: tray through E7h, table speeds.
class LegacyCueRecorder0A00 : public LegacyCueRecorder {
public:
    using LegacyCueRecorder::LegacyCueRecorder;
    int Eject() override;
    int Load() override;
    int SetReadSpeed(uint8_t speedIndex, bool flag = true) override;
    int GetLastSessionNumber() override;
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;
    int SetWriteSpeed(uint8_t speedIndex, bool testWrite) override;
};

// Id 0x0a02: the read speed code in page byte 2.
class LegacyCueRecorder0A02 : public LegacyCueRecorder {
public:
    using LegacyCueRecorder::LegacyCueRecorder;
    int GetLastSessionNumber() override;
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;
};

// Id 0x0a03.
class LegacyCueRecorder0A03 : public LegacyCueRecorder {
public:
    using LegacyCueRecorder::LegacyCueRecorder;
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;
};

// Id 0x0b00: audio through READ CDDA, two speed codes.
class LegacyCueRecorder0B00 : public LegacyCueRecorder {
public:
    using LegacyCueRecorder::LegacyCueRecorder;
    int ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba) override;
    int SetReadParameters(uint8_t sectorType, uint16_t blockLength) override;
    int SetReadSpeed(uint8_t speedIndex, bool flag = true) override;
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;
    int SetWriteSpeed(uint8_t speedIndex, bool testWrite) override;
};

// Id 0x0e00: audio through READ CDDA, speeds through page 31h.
class LegacyCueRecorder0E00 : public LegacyCueRecorder {
public:
    using LegacyCueRecorder::LegacyCueRecorder;
    int ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba) override;
    int SetReadParameters(uint8_t sectorType, uint16_t blockLength) override;
    int SetReadSpeed(uint8_t speedIndex, bool flag = true) override;
    int SetWriteSpeed(uint8_t speedIndex, bool testWrite) override;
};

// The 13 digits of a catalog number two per byte, high nibble first, the last low nibble 0.
void PackCatalog(const std::array<char, 13>& catalog, uint8_t* out7);

}  // namespace orvane::recording
