#pragma once
// The DVD-capable MMC recorders: combined CD and DVD drives. Before each writing step they look
// at the loaded disc. A CD is written by the MMC core exactly as MmcRecorder writes it; a DVD
// takes the DVD paths: sequential recording of a reserved track on DVD-R and DVD-RW, plain
// sequential writing on DVD+R and DVD+RW, and formatting of the rewritable kinds.
//
// The four classes differ from one another only where the MMC variants do (read repair, the
// end of a disc written at once, the underrun-protection page).

#include <cstdint>

#include "recording/families/mmc/mmc_recorder.h"

namespace orvane::recording {

// Media kinds as GetMediaKind reports them (and as the bits of mediaKinds count them).
enum MediaKind : uint8_t {
    kMediaCdR = 0,
    kMediaCdRw = 1,
    kMediaDvdMinusR = 4,
    kMediaDvdMinusRw = 5,
    kMediaDvdPlusR = 6,
    kMediaDvdPlusRw = 7,
    kMediaDvdRam = 8,
    kMediaCdWithoutAtip = 9,
    kMediaDvdRom = 11,
    kMediaUnknown = 255,
};

inline constexpr int kDiscTypeNotSupported = -300;
inline constexpr int kCannotReserveTrack = -319;

class MmcDvdRecorder : public MmcRecorder {
public:
    using MmcRecorder::MmcRecorder;

    // ---- Operations taking the DVD paths ----
    int FixateSession(uint8_t discType, bool nextSession) override;
    int FormatDisc(uint32_t sectorLimit, uint32_t packetSize) override;
    int GetNextWritableAddress(uint8_t writeType, int32_t& lba) override;
    int BeginDisc(const DiscLayout& disc) override;
    int BeginTrack(TrackRecord& track) override;
    int EndTrack(TrackRecord& track) override;
    // The capacity from the ATIP, else from the format descriptors or the first track of a DVD,
    // else from READ CAPACITY; 0 with 0 sectors when nothing tells it.
    int GetDiscCapacity(int32_t& out) override;
    // Always 1: the DVD structure's category, else the format descriptors (the last matching
    // one decides), else a first track too large for a CD, else the ATIP.
    int GetMediaKind(int& out) override;

    // ---- The DVD operations ----
    int ReadDvdStructure(uint8_t format, uint8_t layer, uint32_t address, uint8_t* buffer,
                         uint16_t allocationLength);
    int SetDvdWriteParameters(const TrackRecord& track);
    int StartSequentialDvdTrack(const TrackRecord& track);
    int StartOverwriteDvdTrack(const TrackRecord& track);
    int EndSequentialDvdTrack(const TrackRecord& track);
    int EndOverwriteDvdTrack(const TrackRecord& track);

    // The media kind the last BeginDisc or BeginTrack found; EndTrack and FixateSession act on
    // it. Nothing has been found before the first of them: a kind both refuse.
    uint8_t currentMediaKind = kMediaUnknown;

private:
    int ReserveTrack(uint32_t sectors);
    int CloseTrackSession(bool immediate, uint8_t function, uint16_t number);
    // READ TRACK INFORMATION of track 1: its size in sectors, or a negative code.
    int64_t FirstTrackSize();
    // A wait after a long operation the drive took: only a drive still busy when the wait
    // gives up has not finished it.
    int WaitAfter();
};

// Q: reads are left as the drive delivers them.
class MmcDvdRecorder061B : public MmcDvdRecorder {
public:
    using MmcDvdRecorder::MmcDvdRecorder;
    void FixupReadData(void* buffer, uint16_t blockLength, uint16_t count) override;
};

// R: a disc written at once is finished by a flush without progress reports.
class MmcDvdRecorder0C0F : public MmcDvdRecorder {
public:
    using MmcDvdRecorder::MmcDvdRecorder;
    int FinishDisc(const DiscLayout& disc) override;
};

// S: finished by a plain flush; buffer-underrun protection sits in the vendor page 30h.
class MmcDvdRecorder0E11 : public MmcDvdRecorder {
public:
    using MmcDvdRecorder::MmcDvdRecorder;
    int FinishDisc(const DiscLayout& disc) override;
    int SetUnderrunProtection(bool enable) override;
};

}  // namespace orvane::recording
