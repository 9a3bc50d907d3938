#pragma once
// What the recorder families from before the MMC command set share: vendor commands of fixed
// layout, vendor mode pages sent with MODE SELECT(6) behind four zero header bytes, the engine
// codes of their track and disc steps, and the shape of their model rows.

#include <cstdint>

#include "recording/families/cd_recorder.h"

namespace orvane::recording {

class VendorRecorder : public CdRecorder {
public:
    using CdRecorder::CdRecorder;

    // Engine codes of the track and disc steps.
    static constexpr int kCannotSetBlockLength = -303;
    static constexpr int kCannotReadTrackInfo = -305;
    static constexpr int kCannotSetTrackParameters = -308;
    static constexpr int kCannotSetDiscParameters = -309;
    static constexpr int kCannotSetSpeed = -310;
    static constexpr int kCannotFlushCache = -311;
    static constexpr int kCueSheetRejected = -314;

protected:
    // A 10-byte vendor command: `opcode`, the LUN in bits 5-7 of byte 1 (with `lun` false: no
    // LUN), the given bytes from byte 2 on, the rest zero.
    struct Cdb10 {
        uint8_t bytes[10] = {};
    };
    Cdb10 VendorCdb(uint8_t opcode, bool lun = true) const;
    // Sends a vendor command of `length` CDB bytes without data, or with `data` in or out.
    int SendVendor(const uint8_t* cdb, uint8_t length);
    int SendVendorIn(const uint8_t* cdb, uint8_t length, void* data, uint32_t bytes,
                     bool direct = false);
    int SendVendorOut(const uint8_t* cdb, uint8_t length, const void* data, uint32_t bytes,
                      bool direct = false, bool writing = false);

    // MODE SELECT(6), page format, of a page given from its page code byte: `page` holds
    // `pageBytes` bytes, sent behind a header of four zero bytes.
    int SelectPage(const uint8_t* page, uint8_t pageBytes);
    // MODE SELECT(6), page format, of a whole mode parameter list as sensed: its four header bytes
    // are cleared first.
    int SelectSensed(uint8_t* list, uint8_t length);
    // MODE SENSE(6) of a page's current values without block descriptors into a cleared `out`:
    // the four header bytes, then the page. Fails (-31) unless the drive sent the page as far as
    // `length` reaches and its page code is the one asked for.
    int SensePage(uint8_t pageCode, uint8_t* out, uint8_t length);

    // SYNCHRONIZE CACHE, then the medium may be removed again: the release and abort of the
    // families that write with WRITE(10).
    void FlushAndAllowRemoval();
};

// The model parameters of the Group07, Group10 and Group13 recorders, one row per driver id. Every
// model has a native block length of 2352 and no CD-RW or DVD speed mask (the recorder's
// defaults).
struct VendorModel {
    DriverId id;
    char classLetter;  // the class in the family (Group10: 'A' for id 0x1000, 'B' for the others)
    uint32_t modeBits;
    uint32_t speedMaskA;
    uint32_t speedMaskB;
    uint8_t topSpeedIndexA;
    uint8_t topSpeedIndexB;
    uint32_t featureFlags;
    uint32_t mediaKinds;
    uint32_t cdrWriteSpeedMask;
    uint32_t writeSpeedMask;
    uint8_t lowWriteSpeedIndex;
    uint8_t topWriteSpeedIndex;
};

// Speed index `index` clamped to `top` (255, the fastest, becomes `top`).
inline uint8_t ClampSpeedIndex(uint8_t index, uint8_t top)
{
    return index > top ? top : index;
}

}  // namespace orvane::recording
