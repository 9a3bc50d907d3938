#pragma once
// The Group10 recorders (driver ids 0x1000-0x1004): drives from before the MMC command set,
// written through vendor commands E0h-F5h and vendor mode pages 20h-23h and 31h.
//
// Group10Recorder is the family as its ids 0x1001-0x1004 have it: track-at-once through page 23h
// and the begin-track command F5h, the disc state from page 22h, disc-at-once through the
// family's own cue sheet. Group10RecorderA is id 0x1000, which records disc-at-once only, loads
// and reads through vendor commands and knows no track or session commands.
//
// Data goes to the drive with E1h, which carries a byte count and no address: the drive writes
// on from where it is.

#include <cstdint>
#include <vector>

#include "recording/families/vendor_recorder.h"
#include "recording/layout/disc_layout.h"

namespace orvane::recording {

class Group10Recorder : public VendorRecorder {
public:
    using VendorRecorder::VendorRecorder;

    static constexpr DriverId kVariantAId = 0x1000;

    // ---- Reader operations ----
    // Page 31h: a code by the speed index clamped to topSpeedIndexB (0, 1, 3, then FFh).
    int SetReadSpeed(uint8_t speedIndex, bool flag = true) override;

    // ---- Recorder operations ----
    // F1h; byte 8 = 1 when a next session is allowed. The disc type is not used.
    int FixateSession(uint8_t discType, bool nextSession) override;
    // Page 22h written back with byte 5 copied into byte 18, then page 23h: its bytes 12-15
    // when its byte 7 is 1, else 0.
    int GetNextWritableAddress(uint8_t writeType, int32_t& lba) override;
    // Page 20h (02h for a test write), then the read speed.
    int SetWriteSpeed(uint8_t speedIndex, bool testWrite) override;
    // E1h with the byte count; the address is not sent.
    int WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count,
                    int32_t lba) override;
    // Write speed, FinishDisc, the family's cue sheet; the next writable address is -150.
    int BeginDisc(const DiscLayout& disc) override;
    // Nothing to send.
    int EndDisc(const DiscLayout& disc) override;
    // Write speed, read parameters, the track settings of page 23h, then F5h.
    int BeginTrack(TrackRecord& track) override;
    // F0h.
    int EndTrack(TrackRecord& track) override;
    // Disc status and last-session state from page 22h; the media kind stays 255.
    int GetDiscStatusInfo(std::array<int, 3>& out) override;
    // The disc state from page 22h.
    int GetDiscState(int& out) override;
    // E2h, then the medium may be removed.
    void ReleaseDisc() override;
    // F0h, then the medium may be removed.
    void AbortWrite() override;
    // Page 22h written back with byte 2 cleared.
    virtual int FinishDisc(const DiscLayout& disc);

    // ---- The family's own operations ----
    // Builds the cue sheet of `cue` and sends it with E0h. Catalogue and ISRC entries go only to
    // id 0x1000. 1, -314 or -144 (nothing sent on a refusal); throws -315 for a two-part pregap
    // that is too short.
    int BuildVendorCueSheet(const CueData* cue);

protected:
    static constexpr uint8_t kPage22Length = 4 + 32;
    static constexpr uint8_t kPage23Length = 4 + 36;

    // Page 20h with `settings` in its byte 3.
    int SelectWritePage(uint8_t settings);
    // The disc state coded in page 22h byte 16, bits 6-7.
    static int DiscStateOf(uint8_t byte16);
    bool IsVariantA() const { return driverId == kVariantAId; }
};

// Id 0x1000: disc-at-once only.
class Group10RecorderA : public Group10Recorder {
public:
    using Group10Recorder::Group10Recorder;

    // E6h with byte 3 = 4 (eject) or 5 (load).
    int Eject() override;
    int Load() override;
    // E4h with the byte count; the address is not sent.
    int ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba) override;
    int ReadDataSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba) override;
    // Nothing to set.
    int SetReadParameters(uint8_t sectorType, uint16_t blockLength) override;
    // Page 21h: 1 in byte 3 for any speed index above 0.
    int SetReadSpeed(uint8_t speedIndex, bool flag = true) override;
    // The drive hands data sectors scrambled: every 2352-byte sector with the sync pattern is
    // descrambled.
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;

    int FixateSession(uint8_t discType, bool nextSession) override;        // -42
    int GetNextWritableAddress(uint8_t writeType, int32_t& lba) override;  // -42
    // Page 20h: 04h, plus 02h for a test write, plus 01h for a speed index above 0.
    int SetWriteSpeed(uint8_t speedIndex, bool testWrite) override;
    int BeginTrack(TrackRecord& track) override;  // -42
    int EndTrack(TrackRecord& track) override;    // -42
    // Fails (0), with the three values 255.
    int GetDiscStatusInfo(std::array<int, 3>& out) override;
    // 255, as a family without a status has it.
    int GetDiscState(int& out) override;
    void ReleaseDisc() override {}
    void AbortWrite() override {}
    int FinishDisc(const DiscLayout& disc) override;  // 1
};

}  // namespace orvane::recording
