#pragma once
// A CD reading device: the SCSI device plus the reading operations and the model's read
// parameters. Every reader and recorder family derives from it.

#include <chrono>
#include <cstdint>

#include "recording/scsi/scsi_device.h"

namespace orvane::recording {

// The largest block length a read or a read setting takes; 0 is refused as well.
inline constexpr uint16_t kMaxReadBlockLength = 65000;
// How long a recorder of a group waits for the others once its disc is ready.
inline constexpr std::chrono::seconds kGroupSettleTime{5};
// A drive whose mode answer can't carry the block length asked for.
inline constexpr int kCannotSetBlockLength = -303;

inline bool IsUsableBlockLength(uint16_t blockLength)
{
    return blockLength != 0 && blockLength <= kMaxReadBlockLength;
}

class CdReader : public ScsiDevice {
public:
    CdReader(const DeviceContext& context, const DeviceDescription& description);

    // ---- Operations each reader family may replace ----
    // START STOP UNIT with the tray (eject: start 0; load: start 1), waiting for it.
    virtual int Eject();
    virtual int Load();
    // READ CDDA (block lengths 2352, 2368, 2448, 96).
    virtual int ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba);
    // READ(10); a block length of 0 or above kMaxReadBlockLength is refused (-143) unsent.
    virtual int ReadDataSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba);
    // Sector type 0 (audio) needs nothing; other types set the block length through a block
    // descriptor (density 0, block count 0), refusing unusable block lengths as above.
    virtual int SetReadParameters(uint8_t sectorType, uint16_t blockLength);
    // Read speed by speed index (255 fastest); `flag` is 1 at every call and only one family reads it.
    // Drives without speed control answer 1.
    virtual int SetReadSpeed(uint8_t speedIndex, bool flag = true);
    // The last complete session from the session information; 1 when it can't be read.
    virtual int GetLastSessionNumber();
    // Repairs the subchannel part of 2368-byte reads; nothing by default.
    virtual void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count);
    // READ TOC with the format in bits 6-7 of the control byte.
    virtual int ReadToc(uint8_t* buffer, uint16_t length, uint8_t format);

    // ---- Operations of every reader (throwing -105 with their label when asked) ----
    // TEST UNIT READY (result ignored), then Eject. "EJECT DISC".
    int EjectDisc(bool throwOnFailure);
    // TEST UNIT READY (result ignored), then Load; with `wait`, one second's pause and
    // WaitUntilReady(tries). "LOAD DISC".
    int LoadDisc(uint8_t tries, bool wait, bool throwOnFailure);
    int LoadDiscWaiting(bool throwOnFailure) { return LoadDisc(30, true, throwOnFailure); }
    int ReadTocChecked(uint8_t* buffer, uint16_t length, uint8_t format, bool throwOnFailure);
    // SetReadParameters; on success the type and block length are kept in readType and
    // readBlockLength. "SET READ PARAMETERS".
    int SetReadParametersChecked(uint8_t sectorType, uint16_t blockLength, bool throwOnFailure);
    // The start of the last session: the address of the last B0h descriptor of the full TOC.
    bool GetLastSessionStart(int32_t& lba);

    // ---- Model parameters (set by the model constructor) and read state ----
    uint32_t modeBits = 0;
    uint32_t speedMaskA = 0;
    uint32_t speedMaskB = 0;
    uint16_t nativeBlockLength = 2352;
    uint16_t readBlockLength = 0;
    uint8_t topSpeedIndexA = 0;
    uint8_t topSpeedIndexB = 0;
    uint8_t readType = 0;

    // Sets both speed masks and their top indexes.
    void SetSpeedMasks(uint32_t maskA, uint32_t maskB);

protected:
    // The block length through MODE SENSE(6) and MODE SELECT(6) of the error recovery page (01h)
    // with its block descriptor, 20 bytes: header, one 8-byte descriptor, the page's first 8
    // bytes. The descriptor's density code and block count are cleared when `clearDensity` is
    // set, else kept as sensed; a `retryCount` of 0 or more replaces the page's read retry count.
    // An answer without exactly one descriptor followed by page 01h is refused with -303, before
    // anything is selected.
    int SetBlockLengthThroughPage01(uint16_t blockLength, bool clearDensity, int retryCount);
};

// Index of the highest set bit of a speed mask (0 for an empty mask).
uint8_t HighestSpeedIndex(uint32_t mask);
// Index of the lowest set bit of a speed mask (0 for an empty mask).
uint8_t LowestSpeedIndex(uint32_t mask);

}  // namespace orvane::recording
