#pragma once
// The Group07 recorder (driver id 0x0700): a drive from before the MMC command set. A track
// starts with mode page 24h, the track information command E9h and the write-track command E2h;
// data goes with WRITE(10); the session is closed with E3h. Disc-at-once goes through the
// family's own cue sheet, sent with E6h.

#include <cstdint>

#include "recording/families/vendor_recorder.h"
#include "recording/layout/disc_layout.h"

namespace orvane::recording {

class Group07Recorder : public VendorRecorder {
public:
    using VendorRecorder::VendorRecorder;

    // ---- Reader operations ----
    // The vendor READ CD-DA D4h (12 bytes, 32-bit count); 2352-byte blocks only (else -143).
    int ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba) override;
    // The block length through the block descriptor sensed with page 01h (density code and block
    // count as sensed); nothing for type 0.
    int SetReadParameters(uint8_t sectorType, uint16_t blockLength) override;
    // Page 20h: a multiplier (1, 2, 4, 6, 8) by the speed index clamped to topSpeedIndexB.
    int SetReadSpeed(uint8_t speedIndex, bool flag = true) override;

    // ---- Recorder operations ----
    // E3h; byte 8 = 1 when a next session is allowed.
    int FixateSession(uint8_t discType, bool nextSession) override;
    // E9h: the drive's address (bytes 4-7) plus 150.
    int GetNextWritableAddress(uint8_t writeType, int32_t& lba) override;
    // The read speed, then page 23h (02h for a test write).
    int SetWriteSpeed(uint8_t speedIndex, bool testWrite) override;
    // WRITE(10) at the address given.
    int WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count,
                    int32_t lba) override;
    // Write speed, the cue sheet; the next writable address is -150.
    int BeginDisc(const DiscLayout& disc) override;
    // SYNCHRONIZE CACHE; -311 when it fails.
    int EndDisc(const DiscLayout& disc) override;
    // Write speed, read parameters, page 24h, E9h (whose answer gives the track number), E2h.
    int BeginTrack(TrackRecord& track) override;
    // SYNCHRONIZE CACHE.
    int EndTrack(TrackRecord& track) override;
    // SYNCHRONIZE CACHE, then the medium may be removed.
    void ReleaseDisc() override;
    void AbortWrite() override;

    // Builds the family's cue sheet of `cue` and sends it with E6h. 1, -314 or -144 (nothing
    // sent on a refusal); throws -315 for a two-part pregap that is too short.
    int SendCueSheet(const CueData* cue);

private:
    // E9h into a cleared 12-byte answer; fails unless the drive sent bytes 0-7.
    int ReadTrackInformation(uint8_t (&answer)[12]);
};

}  // namespace orvane::recording
