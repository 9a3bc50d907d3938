#pragma once
// The subcode recorder: drives that write the Q subchannel, the program memory area and the
// table of contents only as the host dictates. Before any data the host marks each range of
// addresses with the Q values it must carry (SET LIMITS, then SET SUBCODE), writes the PMA entry
// of each track-at-once track itself, and for a disc written at once hands over the whole table
// of contents. Every recording starts with a laser calibration, and the drive's subcode store is
// cleared before a new one is built.
//
// Four model classes share every operation but two: only SubcodeRecorder0403 blanks, and the
// 2368-byte reads of SubcodeRecorder1100 and SubcodeRecorder1101 (the latter from revision "1.0F"
// on) carry the Q block in the drive's own layout.

#include <array>
#include <cstdint>

#include "recording/families/cd_recorder.h"

namespace orvane::recording {

struct CueData;
struct DiscLayout;

// Engine codes of the subcode recorder's operations: the drive refused the write type, the speed
// or the laser's power.
inline constexpr int kWriteTypeRefused = -309;
inline constexpr int kSpeedRefused = -310;
inline constexpr int kLaserRefused = -313;

class SubcodeRecorder : public CdRecorder {
public:
    SubcodeRecorder(const DeviceContext& context, const DeviceDescription& description);

    // ---- Reader operations ----
    // READ CDDA, sent up to three times until it succeeds.
    int ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba) override;
    // Speed code of page 31h: index 0, 1 and 2 as they are, any other 0xFF.
    int SetReadSpeed(uint8_t speedIndex, bool flag = true) override;

    // ---- Recorder operations ----
    int FixateSession(uint8_t discType, bool nextSession) override;
    int GetNextWritableAddress(uint8_t writeType, int32_t& lba) override;
    int SetTrackFormat(uint8_t dataMode, uint16_t blockLength) override;
    int SetWriteSpeed(uint8_t speedIndex, bool testWrite) override;
    // Writes at the recorder's next writable address; the LBA argument is not used.
    int WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count,
                    int32_t lba) override;
    // Speed, write code, laser calibration, then the whole subcode of the cue; the disc is then
    // written from -150 up to the layout's producer word.
    int BeginDisc(const DiscLayout& disc) override;
    // Nothing to do: the disc's subcode was set up front.
    int EndDisc(const DiscLayout& disc) override;
    // Numbers the track from the drive's table of contents, sets speed and write code, takes the
    // start from the last session's start, calibrates the laser, marks the pregap and the track
    // (both as track 1) and writes the 145 sectors before the track's start.
    int BeginTrack(TrackRecord& track) override;
    // Writes the track's PMA entries: the track, A0h, A1h and A2h, with the real track number.
    int EndTrack(TrackRecord& track) override;

    // ---- The family's own commands ----
    // Those without a result throw -105 with their label when the drive refuses them.
    // SET SUBCODE (C2h) of `length` bytes with a parameter byte.
    void SetSubcode(uint8_t parameter, const uint8_t* data, uint16_t length);
    // SET LIMITS over a range, then the Q position the range carries.
    void MarkRange(int32_t first, int32_t count, bool pause, uint8_t control, uint8_t track,
                   uint8_t index);
    void ClearSubcode();
    void WritePma();
    // Laser calibration (ECh); its code.
    int CalibrateLaser();
    // The write code page (22h) for a write type (0, 1 or 3; any other -102 with no command);
    // throws -105 "MODE SELECT" when the drive refuses it.
    int SetWriteType(uint8_t writeType);
    // Hands the drive the disc's whole subcode: the catalog number, the ISRCs, the Q values of
    // every range of the cue, and the table of contents. A cue that is not a run of tracks ending
    // in the lead-out, or whose table would not fit the drive's 513 bytes, gives -314 before
    // anything is sent; a two-part pregap shorter than 225 frames throws -315 and a first track
    // of a data mode above 3 throws -144, also before anything is sent.
    int WriteSubcodeToc(const CueData& cue);

    // The first and last address of the track being written.
    int32_t trackFirstAddress = 0;
    int32_t trackLastAddress = 0;

private:
    // MODE SELECT(6) of a vendor page after a block descriptor of 2048-byte blocks.
    int SendPage(const uint8_t* page, uint8_t pageLength, bool throwOnFailure = false);
    void ForgetTrackFormat();

    // The density code and block length last sent by SetTrackFormat, so a repeated format
    // sends nothing. Held per recorder: two drives of this family keep their own.
    uint8_t trackDensity_ = 0;
    uint16_t trackBlockLength_ = 0;
};

// The class byte of the table of contents by the first track's data mode (0 and 1: 00h, 2: 20h,
// 3: 10h); -144 above 3.
int SubcodeClassByte(uint8_t dataMode);

// The model that blanks (BLANK, type 0 for a full blank, 1 otherwise).
class SubcodeRecorder0403 : public SubcodeRecorder {
public:
    using SubcodeRecorder::SubcodeRecorder;
    int Blank(bool full) override;
};

// The models whose Q blocks always come in the drive's layout.
class SubcodeRecorder1100 : public SubcodeRecorder {
public:
    using SubcodeRecorder::SubcodeRecorder;
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;
};

// The models whose Q blocks come in the drive's layout from revision "1.0F" on (compared byte by
// byte).
class SubcodeRecorder1101 : public SubcodeRecorder {
public:
    using SubcodeRecorder::SubcodeRecorder;
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;
};

}  // namespace orvane::recording
