#pragma once
// The Group13 recorders (driver ids 0x1300 and 0x1301): drives from before the MMC command set.
// A track starts with the write-track command E6h; data goes with WRITE(10); the speed sits in
// mode page 31h; the session is closed with E9h. Disc-at-once goes through the family's own cue
// sheet, sent with EAh. The legacy cue family reuses the session close, the next writable
// address and the disc state.

#include <chrono>
#include <cstdint>

#include "recording/families/vendor_recorder.h"
#include "recording/layout/disc_layout.h"

namespace orvane::recording {

class Group13Recorder : public VendorRecorder {
public:
    using VendorRecorder::VendorRecorder;

    // A WRITE(10) the drive answers "busy" is sent again after this pause, at most this many
    // times. The command layer already resubmits a busy command ten times a tenth of a second
    // apart, so a drive that stays busy is given about a minute in all.
    static constexpr std::chrono::milliseconds kBusyWriteRetryDelay{100};
    static constexpr int kBusyWriteRetries = 60;
    // The end of a disc polls TEST UNIT READY while the drive is still writing its lead-out:
    // every five seconds, 61 pauses at most.
    static constexpr std::chrono::milliseconds kEndDiscPollInterval{5000};
    static constexpr int kEndDiscPolls = 61;

    // ---- Reader operations ----
    // Page 31h: a code (0, 1, 2, 0) by the speed index clamped to topSpeedIndexB, in bits 4-7.
    int SetReadSpeed(uint8_t speedIndex, bool flag = true) override;
    // Byte 2 of the session information; 1 when it can't be read.
    int GetLastSessionNumber() override;

    // ---- Recorder operations ----
    // E9h with the TOC code of the disc type (0, 1, 3, 4), plus 08h when a next session is
    // allowed; -144 for a disc type above 3.
    int FixateSession(uint8_t discType, bool nextSession) override;
    // E2h: bytes 1-4 of its 6-byte answer.
    int GetNextWritableAddress(uint8_t writeType, int32_t& lba) override;
    // Page 31h: the code by the speed index clamped to topWriteSpeedIndex, plus 1 for a test
    // write.
    int SetWriteSpeed(uint8_t speedIndex, bool testWrite) override;
    // WRITE(10) at the address given, sent again while the drive answers busy (-45).
    int WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count,
                    int32_t lba) override;
    // Write speed, page 32h, the cue sheet, then E6h without parameters; the next writable
    // address is -150 once E6h succeeded.
    int BeginDisc(const DiscLayout& disc) override;
    // SYNCHRONIZE CACHE (throwing -105 when it fails), then TEST UNIT READY until the drive is
    // done; -311 when it is still busy after the last poll.
    int EndDisc(const DiscLayout& disc) override;
    // Write speed, read parameters, page 20h for mode 2 (XA), then E6h with the track number
    // and its flags.
    int BeginTrack(TrackRecord& track) override;
    // SYNCHRONIZE CACHE.
    int EndTrack(TrackRecord& track) override;
    // From the next writable address: 1 (appendable) above 0, else 0 (empty); 2 (complete) when
    // the drive gives none.
    int GetDiscState(int& out) override;
    // SYNCHRONIZE CACHE, then the medium may be removed.
    void ReleaseDisc() override;
    void AbortWrite() override;

    // Builds the family's cue sheet of `cue` and sends it with EAh. 1, -314 or -144 (nothing
    // sent on a refusal); throws -315 for a two-part pregap that is too short.
    int SendCueSheet(const CueData* cue);
};

}  // namespace orvane::recording
