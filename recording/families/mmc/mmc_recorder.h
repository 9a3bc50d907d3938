#pragma once
// The MMC recorder: the driver family of every recorder that follows the MMC command set. This
// class is the family's common model (class A of the model table); the model variants
// (mmc_variants.h) replace a few of its operations. Its disc-at-once operations are in
// mmc_disc_at_once.cpp, and in mmc_vendor_disc.cpp for the models that take the vendor address
// list.
//
// Recording goes through the write parameters page (05h), always read from the drive first and
// written back with only the fields the purpose needs changed. Long operations (fixation,
// blanking, formatting, an immediate flush) end with a wait that polls READ DISC INFORMATION;
// that wait and the retry of writes the drive answers with "long write in progress" are bounded
// so a drive that never gets ready can't hold the engine forever.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "recording/families/cd_recorder.h"
#include "recording/layout/disc_layout.h"
#include "recording/scsi/engine_codes.h"

namespace orvane::recording {

struct RawSubcodeTables;

// Engine codes of the MMC recorder operations.
inline constexpr int kDiscNotWritable = -301;
// A recorder of a group whose disc would not come out like the others'.
inline constexpr int kDiscIncompatibleInGroup = -318;
inline constexpr int kDiscNotRewritable = -302;
inline constexpr int kCannotReadDiscInfo = -304;
inline constexpr int kCannotReadTrackInfo = -305;
inline constexpr int kNoNextWritableAddress = -306;
inline constexpr int kCannotSetWritingMode = -307;
inline constexpr int kCannotSetTrackParameters = -308;
inline constexpr int kCannotSetDiscParameters = -309;
inline constexpr int kCannotSetSpeed = -310;
inline constexpr int kCannotFlushCache = -311;
inline constexpr int kCannotSetCatalog = -312;

// How long the wait after a fixation, blank, format or flush keeps polling a drive that reports
// the operation still in progress, and how often it polls.
inline constexpr std::chrono::milliseconds kDiscReadyPollInterval{5'000};
inline constexpr std::chrono::milliseconds kDiscReadyWaitLimit{30 * 60 * 1000};
// A write the drive answers with "long write in progress" is sent again after this pause, at
// most this many times (one minute in all).
inline constexpr std::chrono::milliseconds kLongWriteRetryDelay{100};
inline constexpr int kLongWriteRetries = 600;

// Write types of the write parameters page.
enum class WriteType : uint8_t { Packet = 0,
                                 TrackAtOnce = 1,
                                 SessionAtOnce = 2,
                                 Raw = 3 };

class MmcRecorder : public CdRecorder {
public:
    MmcRecorder(const DeviceContext& context, const DeviceDescription& description);

    // ---- The 10-byte mode page forms ----
    int SetErrorRecovery(uint8_t recoveryFlags, uint8_t retryCount) override;
    int SetBlockDescriptor(uint8_t density, uint16_t blockLength, uint32_t blockCount) override;
    int SetInactivityTimer(uint8_t multiplier) override;

    // ---- Reader operations ----
    // READ CD of audio sectors.
    int ReadAudioSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba) override;
    // READ CD with the sector type last stored by SetReadParametersChecked.
    int ReadDataSectors(void* buffer, uint16_t blockLength, uint16_t count, int32_t lba) override;
    // READ CD takes the sector type with each command: nothing to set.
    int SetReadParameters(uint8_t sectorType, uint16_t blockLength) override;
    // SET CD SPEED with the index as read speed and the write speed left at the fastest.
    int SetReadSpeed(uint8_t speedIndex, bool flag = true) override;
    // The Q position of 2368-byte reads converted to BCD.
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;

    // ---- Recorder operations ----
    int FixateSession(uint8_t discType, bool nextSession) override;
    int Blank(bool full) override;
    int FormatDisc(uint32_t sectorLimit, uint32_t packetSize) override;
    int GetNextWritableAddress(uint8_t writeType, int32_t& lba) override;
    int SetWriteSpeed(uint8_t speedIndex, bool testWrite) override;
    // Writes at the device's next writable address; the LBA argument is not used.
    int WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count,
                    int32_t lba) override;
    // A disc written at once: raw when the write method says so (the lead-in is written here,
    // the lead-out by EndDisc), otherwise from a cue sheet (with the CD-TEXT lead-in; EndDisc
    // flushes, and the drive writes the lead-out). The caller writes from the next writable
    // address on: the first track's pregap at -150, then the tracks as the cue places them. A
    // layout whose cue can't be walked is refused with -314 before anything is sent.
    int BeginDisc(const DiscLayout& disc) override;
    int EndDisc(const DiscLayout& disc) override;
    int BeginTrack(TrackRecord& track) override;
    int EndTrack(TrackRecord& track) override;
    int GetDiscCapacity(int32_t& out) override;
    int GetDiscStatusInfo(std::array<int, 3>& out) override;
    int GetMediaKind(int& out) override;
    int GetDiscState(int& out) override;
    void ReleaseDisc() override;
    void AbortWrite() override;
    // Only raw disc-at-once writing needs its sectors prepared.
    void PrepareSectors(void* buffer, uint16_t blockLength, uint16_t count) override;

    // ---- Operations the MMC variants replace ----
    // Flushes the drive's cache at the end of a disc written at once and waits for it.
    virtual int FinishDisc(const DiscLayout& disc);
    // BUFE of the write parameters page: set when `enable` and the model has the protection.
    virtual int SetUnderrunProtection(bool enable);

    // ---- The family's own operations ----
    // Page 05h for one track written track-at-once; -143 or -144 for a block length or data
    // mode no data block type fits, before anything is sent.
    int SetTaoWriteParameters(const TrackRecord& track);
    // Write type by code (0 track-at-once, 1 session-at-once, 2 raw, 4 packet, 5 fixed packet).
    int SetWriteType(uint8_t code, uint32_t packetSize);
    int SetCloseParameters(uint8_t discType, bool nextSession);
    int SetPacketWriteParameters(bool fixedPackets, uint32_t packetSize);
    // False when the disc information can't be read or the disc is complete.
    bool IsDiscWritable();
    bool IsDiscErasable();
    // The next writable address of a track; -305 when the track information can't be read,
    // -306 when the drive says its next writable address is not valid.
    int GetIncompleteTrackNwa(uint8_t track, int32_t& out, uint32_t extraFlags = 0);
    // The track number that stands for the incomplete track, the one the next write goes to.
    static constexpr uint8_t kIncompleteTrack = 0xFF;
    // In a group, tests every recorder's disc on its own: a recorder whose disc is complete
    // (or unreadable) gets -301 in its error record, one whose next writable address or lead-in
    // start differs from this recorder's gets -318; both then drop out of the writes.
    void TestGroupDiscs();
    // The start of the last session's lead-in as an LBA (negative); -304 when unreadable.
    int GetLastLeadInStart(int32_t& out);
    // Polls READ DISC INFORMATION every five seconds while the drive (or a recorder of its
    // group) reports a long operation in progress. 1 when the drive answers; the failing command's code otherwise, also when
    // the drive is still busy after kDiscReadyWaitLimit.
    int WaitForDiscReady();
    // The last command's sense is one of the conditions WaitForDiscReady keeps waiting through.
    bool LongOperationInProgress() const;
    // WRITE(10) (or the vendor write E1h, with `vendor`), sent again while the drive answers
    // "long write in progress", up to kLongWriteRetries times.
    int WriteSectorsRetry(const void* buffer, uint16_t blockLength, uint16_t count, int32_t lba,
                          bool vendor = false);

    // ---- Disc at once: session-at-once from a cue sheet, or raw ----
    // Page 05h for a disc written at once; -144 for a first track no session format fits.
    int SetSaoWriteParameters(const DiscLayout& layout);
    // The media catalogue number of page 05h (cleared when not `present`).
    int SetCatalogNumber(bool present, const std::array<char, 13>& digits);
    // Builds the cue sheet and sends it: 1, -314 when the cue can't be described or the drive
    // refused it, -144 for a track of an unknown data mode; a data track whose two-part pregap is
    // shorter than 225 frames throws -315. Nothing is sent on a refusal.
    int BuildMmcCueSheet(const CueData& cue);
    // The raw subcode tables of the cue (kept until the raw end or ReleaseDisc); -143 or -314.
    int BuildRawSubcodeTables(const CueData& cue, int32_t leadInStart);
    // Raw writing: each 2352-byte sector goes with its Q subcode from the tables, at the next
    // writable address; -143 for other block lengths, -102 for a sector outside the tables.
    int WriteRawWithSubcode(const void* buffer, uint16_t blockLength, uint16_t count, int32_t lba);
    // The disc's CD-TEXT into the lead-in as R-W subcode, when the model writes CD-TEXT and the
    // disc has any. Throws on a failed write and on the client's abort (-100).
    void WriteCdTextLeadIn(const CueData& cue, int32_t leadInStart, bool progress);

    // ---- Disc-at-once through the vendor cue command (models K and L) ----
    // EDh with the address list; `dataMode` is the first track's (-144 above 3, nothing sent).
    int SendVendorCueSheet(const uint8_t* list, uint16_t length, uint8_t dataMode);
    // Builds the address list of the cue and sends it: -143 or -144 for tracks the list can't
    // describe, -314 for a cue that doesn't fit the list or that the drive refused.
    int BuildVendorCueSheetMmc(const CueData& cue);

protected:
    // The two ways BeginDisc and EndDisc go, and the vendor form of models K and L.
    int StartCueSheetDisc(const DiscLayout& layout);
    int StartRawDisc(const DiscLayout& layout);
    int EndRawDisc(const DiscLayout& layout);
    int BeginDiscVendor(const DiscLayout& layout);
    int EndDiscVendor(const DiscLayout& layout);

    // MODE SENSE(10) of a page's current values into `out`: a cleared 8-byte mode header, then
    // the page with its PS bit cleared, ready to be sent back. Fails unless the whole page came.
    int SenseModePage(uint8_t pageCode, uint8_t* out, uint16_t length, size_t& pageLength);
    // Reads page 05h, clears the mode header and the PS bit, lets `change` edit the page (its
    // byte 0 is the page code) and writes it back. A failing edit's code is returned unsent.
    int ChangeWriteParameters(const std::function<int(uint8_t* page)>& change);

    // The forms of FinishDisc the model variants choose from.
    int FinishFlushAndWait(const DiscLayout& disc);
    int FinishFlush(const DiscLayout& disc);
    int FinishWaitOnly(const DiscLayout& disc);
    int FinishFlushQuietly(const DiscLayout& disc);

    // WriteBlocks in the variants' forms.
    int WriteBlocksPlain(const void* buffer, uint16_t blockLength, uint16_t count);
    int WriteBlocksVendor(const void* buffer, uint16_t blockLength, uint16_t count);

    // SetUnderrunProtection through the vendor page 30h.
    int SetUnderrunProtectionPage30(bool enable);

    // FixupReadData for drives whose revision is "1.04" or later.
    void FixupReadDataFromRevision(void* buffer, uint16_t blockLength, uint16_t count);

    // READ DISC INFORMATION into a cleared 42-byte buffer; `received` is what the drive sent.
    int ReadDiscInformation(std::array<uint8_t, 42>& info, size_t& received,
                            uint32_t extraFlags = 0);
    int VendorWrite(const void* buffer, uint16_t blockLength, uint16_t count);

private:
    // Steps 1-3 of both disc starts: speed, write parameters, underrun protection.
    int PrepareDiscStart(const DiscLayout& layout);

    std::shared_ptr<RawSubcodeTables> rawTables_;
    // The gap lengths the vendor query gave at the start of a vendor disc.
    uint16_t vendorLeadInLength_ = 0;
    uint16_t vendorLeadOutLength_ = 0;
};

}  // namespace orvane::recording
