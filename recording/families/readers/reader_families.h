#pragma once
// The reader families: every CD or DVD reading drive the device scan finds is an object of one
// of them, chosen by its driver id (reader_models.h). They differ only in how they read audio
// sectors, set the read block length and the read speed, and repair the subchannel bytes of
// 2368-byte reads; everything else is the CdReader default.
//
// Every operation returns 1 or a negative engine code and sends nothing when it refuses its
// arguments (-143 for a block length the family can't read, -144 for a sector type it doesn't
// know). Command failures come back as the command layer's codes, unretried.

#include <cstdint>

#include "recording/families/cd_reader.h"

namespace orvane::recording {

// Readers of drives no table names, outside an ATAPI adapter, and a few old models: READ CDDA
// and READ(10), a block descriptor for the block length, no speed control.
class GenericReader : public CdReader {
public:
    using CdReader::CdReader;
};

// Readers that follow the MMC command set: READ CD for both reads (the sector type travels with
// each command, so setting read parameters sends nothing), SET CD SPEED, and the 10-byte mode
// page forms.
class GenericMmcDevice : public CdReader {
public:
    using CdReader::CdReader;

    int SetErrorRecovery(uint8_t recoveryFlags, uint8_t retryCount) override;
    int SetBlockDescriptor(uint8_t density, uint16_t blockLength, uint32_t blockCount) override;
    int SetInactivityTimer(uint8_t multiplier) override;

    int ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba) override;
    // READ CD with the sector type last set through SetReadParametersChecked.
    int ReadDataSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba) override;
    int SetReadParameters(uint8_t sectorType, uint16_t blockLength) override;
    // The index as read speed, the write speed left at the fastest.
    int SetReadSpeed(uint8_t speedIndex, bool flag = true) override;
};

// The 12-byte vendor CD-DA read, the block length through page 01h with the density cleared,
// and the read speed as a multiplier in vendor page 20h.
class Reader2003 : public CdReader {
public:
    using CdReader::CdReader;

    int ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba) override;
    int SetReadParameters(uint8_t sectorType, uint16_t blockLength) override;
    int SetReadSpeed(uint8_t speedIndex, bool flag = true) override;
};

// The 10-byte vendor CD-DA read, the block length through page 01h keeping the density and
// asking for three read retries; no speed control.
class Reader2008 : public CdReader {
public:
    using CdReader::CdReader;

    int ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba) override;
    int SetReadParameters(uint8_t sectorType, uint16_t blockLength) override;
};

// The block length through page 01h with the density cleared, the read speed as a code in vendor
// page 31h; the drives deliver the Q track number and index as plain numbers.
class Reader2010 : public CdReader {
public:
    using CdReader::CdReader;

    int SetReadParameters(uint8_t sectorType, uint16_t blockLength) override;
    int SetReadSpeed(uint8_t speedIndex, bool flag = true) override;
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;
};

// The read speed as the speed index in vendor page 31h. Variant b (one model) delivers the
// whole Q position as plain numbers.
class Reader2018 : public CdReader {
public:
    Reader2018(const DeviceContext& context, const DeviceDescription& description,
               char variant = 'a');

    int SetReadSpeed(uint8_t speedIndex, bool flag = true) override;
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;

    char Variant() const { return variant_; }

private:
    char variant_;
};

// The read speed as a code in vendor page 31h, looked up by the index.
class Reader2020 : public CdReader {
public:
    using CdReader::CdReader;

    int SetReadSpeed(uint8_t speedIndex, bool flag = true) override;
};

// READ(10) for audio and data alike, the sector type chosen by the density code of the block
// descriptor; the drives deliver the Q block in a layout of their own. Variant a has no speed
// control; variant b sets speed bits in vendor page 20h.
class Reader2026 : public CdReader {
public:
    Reader2026(const DeviceContext& context, const DeviceDescription& description,
               char variant = 'b');

    int ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba) override;
    int ReadDataSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba) override;
    int SetReadParameters(uint8_t sectorType, uint16_t blockLength) override;
    // Variant b: with `flag`, bits 0-1 of page 20h byte 2 by the index; without, bits 4-5.
    int SetReadSpeed(uint8_t speedIndex, bool flag = true) override;
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;

    char Variant() const { return variant_; }

private:
    char variant_;
};

}  // namespace orvane::recording
