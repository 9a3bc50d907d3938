#pragma once
// A CD recorder: the reader plus the recording operations. A driver family derives from it and
// supplies the operations marked "each family"; a model is a family plus the parameter values its
// constructor stores.

#include <array>
#include <cstdint>

#include "recording/families/cd_reader.h"

namespace orvane::recording {

struct DiscLayout;   // the layout of a disc written at once
struct TrackRecord;  // one track of a track-at-once recording

// Bits of CdRecorder::featureFlags that the engine reads.
enum RecorderFeature : uint32_t {
    kFeatureCdText = 0x80,
    kFeatureUnderrunProtection = 0x100,
};

// How the current recording is written.
enum WriteMethod : uint8_t {
    kWriteTrackAtOnce = 0,
    kWriteDiscAtOnce = 1,
    kWriteRaw = 2,
};

inline constexpr int32_t kDefaultDiscCapacity = 333000;  // sectors, when the ATIP says nothing

class CdRecorder : public CdReader {
public:
    CdRecorder(const DeviceContext& context, const DeviceDescription& description);

    // ---- Operations each recorder family may replace ----
    // Closes the session (disc type = data mode of the tracks; `nextSession` leaves the disc
    // open for another session).
    virtual int FixateSession(uint8_t discType, bool nextSession) = 0;
    // Blanks a rewritable disc; not supported by default (-42).
    virtual int Blank(bool full);
    // Formats a disc; not supported by default (-42).
    virtual int FormatDisc(uint32_t sectorLimit, uint32_t packetSize);
    // Sets `out` to -1 and answers 1.
    virtual int ReservedQuery(int32_t& out);
    // The next writable address for a write type.
    virtual int GetNextWritableAddress(uint8_t writeType, int32_t& lba) = 0;
    // The track's data mode and block length; nothing to do by default.
    virtual int SetTrackFormat(uint8_t dataMode, uint16_t blockLength);
    // Write speed by speed index (255 fastest) and test-write switch.
    virtual int SetWriteSpeed(uint8_t speedIndex, bool testWrite) = 0;
    // Writes `count` blocks.
    virtual int WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count,
                            int32_t lba) = 0;
    // Start and end of a disc written at once.
    virtual int BeginDisc(const DiscLayout& disc) = 0;
    virtual int EndDisc(const DiscLayout& disc) = 0;
    // Start and end of a track written track-at-once.
    virtual int BeginTrack(TrackRecord& track) = 0;
    virtual int EndTrack(TrackRecord& track) = 0;
    // READ CAPACITY's last LBA + 1 (0 when it is 0); 1, or 0 when the command fails.
    virtual int GetLastLba(int32_t& out);
    // Capacity minus the next writable address; 1, or 0 when either can't be had.
    virtual int GetRemainingCapacity(int32_t& out);
    // The last possible lead-out start of the ATIP in sectors, or 333000 when the ATIP is
    // unreadable or implausible; 1.
    virtual int GetDiscCapacity(int32_t& out);
    // Media kind, disc status, last-session state; 255 each (undetermined) by default.
    virtual int GetDiscStatusInfo(std::array<int, 3>& out);
    // The media kind and the disc state: 255 (undetermined) by default; 1.
    virtual int GetMediaKind(int& out);
    virtual int GetDiscState(int& out);
    // Releasing the disc and aborting a write: nothing by default.
    virtual void ReleaseDisc();
    virtual void AbortWrite();
    // Makes sectors ready for the drive. By default, on a data track of 2352-byte blocks,
    // every sector that starts with the sync pattern is scrambled; audio sectors are never
    // touched, whatever their bytes look like.
    virtual void PrepareSectors(void* buffer, uint16_t blockLength, uint16_t count);
    // The ATIP (READ TOC format 4 with MSF) into a cleared 28-byte buffer.
    virtual int ReadAtip(uint8_t* atip28);
    // The start of the lead-in (minute, second, frame) from the ATIP; 1, or 0.
    virtual int GetLeadInStart(std::array<uint8_t, 3>& msf);

    // ---- Model parameters (set by the model constructor) ----
    uint32_t featureFlags = 0;
    uint32_t mediaKinds = 0;  // bit k: the model writes media kind k
    uint32_t cdrWriteSpeedMask = 0;
    uint32_t cdrwWriteSpeedMask = 0;
    uint32_t dvdMinusRWriteSpeedMask = 0;
    uint32_t dvdMinusRwWriteSpeedMask = 0;
    uint32_t dvdPlusRWriteSpeedMask = 0;
    uint32_t dvdPlusRwWriteSpeedMask = 0;
    uint32_t dvdRamWriteSpeedMask = 0;
    // Speed indexes offered to the user; read by the client.
    uint32_t writeSpeedMask = 0;
    uint8_t lowWriteSpeedIndex = 0;
    uint8_t topWriteSpeedIndex = 0;

    // Sets writeSpeedMask and its lowest and highest index.
    void SetWriteSpeedMask(uint32_t mask);

    // ---- State of the recording in progress (set by the writing sequence) ----
    int32_t nextWritableAddress = 0;
    uint8_t testWriteFlag = 0;
    uint8_t writeMethod = kWriteTrackAtOnce;
    // Data mode of the track being written (0 audio, 1 mode 1, 2 and 3 mode 2): decides whether
    // PrepareSectors may scramble.
    uint8_t trackDataMode = 0;
};

}  // namespace orvane::recording
