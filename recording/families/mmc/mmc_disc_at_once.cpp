// Disc at once on the MMC recorders: the drive executes a cue sheet (session-at-once), or the
// host writes every sector of the session raw with the P-Q subcode it made, lead-in and lead-out
// included. CD-TEXT goes into the lead-in before the first track of a session-at-once disc.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "recording/families/mmc/mmc_recorder.h"
#include "recording/layout/cd_text.h"
#include "recording/layout/raw_subcode.h"
#include "recording/scsi/msgvec.h"
#include "recording/write/sector.h"
#include "recording/write/tao_writer.h"

namespace orvane::recording {

namespace {

// SEND CUE SHEET, the standard MMC command that hands the drive the session's cue sheet.
constexpr uint8_t kSendCueSheet = 0x5D;
// The first track's pregap starts this many sectors before address 0.
constexpr int32_t kFirstPregap = 150;

bool HasCdText(const CueData& cue)
{
    // CD-TEXT counts only when disc info exists and holds at least one pack, which also keeps the
    // pack cycling below from dividing by zero.
    return cue.discInfo != nullptr && !cue.discInfo->cdTextPacks.empty();
}

}  // namespace

int MmcRecorder::BeginDisc(const DiscLayout& layout)
{
    // Everything the layout says is checked before the drive is told anything.
    if (layout.cueData == nullptr || !CueIsSound(*layout.cueData))
        return kCueSheetRejected;
    // Any method other than raw takes the cue-sheet path, and EndDisc chooses its path by the same
    // test, so writeMethod must not change between the two calls.
    return writeMethod == kWriteRaw ? StartRawDisc(layout) : StartCueSheetDisc(layout);
}

int MmcRecorder::EndDisc(const DiscLayout& layout)
{
    if (writeMethod == kWriteRaw)
        return EndRawDisc(layout);
    return FinishDisc(layout);
}

int MmcRecorder::PrepareDiscStart(const DiscLayout& layout)
{
    if (SetCdSpeed(kFastestSpeedIndex, layout.speedIndex) != kOk)
        return kCannotSetSpeed;
    const int code = SetSaoWriteParameters(layout);
    // kInvalidDataType is passed through so a caller can tell a bad track type apart from other
    // parameter failures.
    if (code == kInvalidDataType)
        return code;
    if (code != kOk)
        return kCannotSetDiscParameters;
    if (featureFlags & kFeatureUnderrunProtection)
        SetUnderrunProtection(layout.underrunProtection != 0);
    return kOk;
}

int MmcRecorder::StartCueSheetDisc(const DiscLayout& layout)
{
    // A cue the sheet can't be made of is refused (or its short pregap thrown) before the drive
    // is told anything.
    std::vector<CueSheetEntry> probe;
    // This sheet is built without CD-TEXT only to validate the cue and is then discarded; the real
    // one is built after the drive checks.
    int code = MakeMmcCueSheet(*layout.cueData, false, probe);
    if (code != kOk)
        return code;
    code = PrepareDiscStart(layout);
    if (code != kOk)
        return code;
    if (!IsDiscWritable())
        return kDiscNotWritable;
    int32_t leadInStart = 0;
    code = GetLastLeadInStart(leadInStart);
    if (code != kOk)
        return code;
    int32_t unused = 0;
    // Called for its effect on the drive; the address it returns is not used.
    GetIncompleteTrackNwa(kIncompleteTrack, unused);
    code = BuildMmcCueSheet(*layout.cueData);
    if (code != kOk)
        return code;
    WriteCdTextLeadIn(*layout.cueData, leadInStart, layout.progress);
    // Once the lead-in text is written, writing resumes at the start of the first track's pregap.
    nextWritableAddress = -kFirstPregap;
    return kOk;
}

int MmcRecorder::BuildMmcCueSheet(const CueData& cue)
{
    std::vector<CueSheetEntry> sheet;
    const bool cdText = (featureFlags & kFeatureCdText) != 0 && HasCdText(cue);
    const int code = MakeMmcCueSheet(cue, cdText, sheet);
    if (code != kOk)
        return code;
    const uint32_t bytes = static_cast<uint32_t>(sheet.size() * sizeof(CueSheetEntry));
    // The sheet length goes big-endian into bytes 6 to 8; for example, 80 bytes gives 00 00 50.
    const uint8_t cdb[10] = {kSendCueSheet, LunBits(), 0, 0, 0, 0,
                             static_cast<uint8_t>(bytes >> 16), static_cast<uint8_t>(bytes >> 8),
                             static_cast<uint8_t>(bytes), 0};
    if (ExecuteCommand(kCmdDataOut, cdb, 10, sheet.data(), bytes) != kOk)
        return kCueSheetRejected;
    return kOk;
}

void MmcRecorder::WriteCdTextLeadIn(const CueData& cue, int32_t leadInStart, bool progress)
{
    if ((featureFlags & kFeatureCdText) == 0 || !HasCdText(cue))
        return;
    const std::vector<CdTextPack>& packs = cue.discInfo->cdTextPacks;
    // These are the lead-in sectors before the first pregap; for example, a lead-in start of -4500
    // gives 4350.
    const int32_t total = -leadInStart - kFirstPregap;
    // The error is thrown rather than returned, unwinding out of BeginDisc.
    if (total <= 0)
        ThrowError(kDiscNotWritable);  // no lead-in before the program area to put the text in
    nextWritableAddress = leadInStart;
    if (progress)
        ReportProgress(kProgressGapStart, {kGapPregap, total});

    const uint16_t chunk = static_cast<uint16_t>(kTransferUnit / kRwSubcodeSize);
    std::vector<uint8_t> buffer(size_t{chunk} * kRwSubcodeSize);
    size_t pack = 0;
    for (int32_t done = 0; done < total;) {
        const uint16_t n = static_cast<uint16_t>(std::min<int32_t>(chunk, total - done));
        // The packs are used round-robin, and the index carries across chunks, so the sequence
        // repeats without a break for the whole lead-in.
        for (size_t s = 0; s < n; ++s)
            for (size_t k = 0; k < kPacksPerRwSector; ++k) {
                PackRwSubcode(buffer.data() + s * kRwSubcodeSize + k * 24, packs[pack].data());
                pack = (pack + 1) % packs.size();
            }
        WriteSectors(*this, buffer.data(), static_cast<uint16_t>(kRwSubcodeSize), n, nextWritableAddress, true);
        done += n;
        if (progress)
            ReportProgress(kProgressGapChunk, {kGapPregap, n});
        // An abort is checked once per chunk, after the chunk has been written.
        if (IsAbortRequested())
            ThrowError(kUserAborted);
    }
    if (progress)
        ReportProgress(kProgressGapEnd, {kGapPregap});
}

// ---- Raw ----

int MmcRecorder::StartRawDisc(const DiscLayout& layout)
{
    int code = PrepareDiscStart(layout);
    if (code != kOk)
        return code;
    int32_t leadInStart = 0;
    // A lead-in start of 0 or later leaves no room for the lead-in, so the disc counts as
    // unwritable.
    if (GetLastLeadInStart(leadInStart) != kOk || leadInStart >= 0)
        return kDiscNotWritable;
    code = BuildRawSubcodeTables(*layout.cueData, leadInStart);
    // A block-length error passes through; any other failure becomes kCueSheetRejected.
    if (code == kInvalidBlockLength)
        return code;
    if (code != kOk)
        return kCueSheetRejected;
    nextWritableAddress = leadInStart;
    const uint8_t firstMode = layout.cueData->discInfo->tracks.front().dataMode;
    // The gap runs from the lead-in start up to the first pregap, written in the first track's
    // mode.
    WriteGapSectors(*this, kGapPregap, firstMode, kRawSectorSize,
                    static_cast<uint32_t>(-leadInStart - kFirstPregap), layout.progress);
    return kOk;
}

int MmcRecorder::EndRawDisc(const DiscLayout& layout)
{
    // Falls back to mode 0 when the layout, disc info or track list is missing.
    const uint8_t lastMode = layout.cueData != nullptr && layout.cueData->discInfo != nullptr &&
                                     !layout.cueData->discInfo->tracks.empty()
                                 ? layout.cueData->discInfo->tracks.back().dataMode
                                 : 0;
    WriteGapSectors(*this, kGapLeadOut, lastMode, kRawSectorSize, kRawLeadOutLength, layout.progress);
    const int code = SynchronizeCache(false);
    // The tables are dropped whatever the flush returns.
    rawTables_.reset();
    // A session whose last sectors never left the drive's cache is no finished disc.
    return code == kOk ? kOk : kCannotFlushCache;
}

int MmcRecorder::BuildRawSubcodeTables(const CueData& cue, int32_t leadInStart)
{
    auto tables = std::make_shared<RawSubcodeTables>();
    const int code = BuildRawSubcodes(cue, leadInStart, *tables);
    // Tables are kept only on success, so a failed build leaves WriteRawWithSubcode returning
    // kInternalError.
    rawTables_ = code == kOk ? std::move(tables) : nullptr;
    return code;
}

// The address argument is ignored; each chunk is placed at nextWritableAddress plus the sectors
// already done.
int MmcRecorder::WriteRawWithSubcode(const void* buffer, uint16_t blockLength, uint16_t count, int32_t)
{
    if (blockLength != kRawSectorSize)
        return kInvalidBlockLength;
    if (!rawTables_)
        return kInternalError;
    const auto* in = static_cast<const uint8_t*>(buffer);
    const uint16_t chunk = static_cast<uint16_t>(kTransferUnit / kRawBlockWithQ);
    // Sized for the smaller of one transfer and count; when count is 0 the loop never runs.
    std::vector<uint8_t> out(size_t{std::min(chunk, count)} * kRawBlockWithQ);
    for (uint16_t done = 0; done < count;) {
        const uint16_t n = std::min<uint16_t>(chunk, static_cast<uint16_t>(count - done));
        const int32_t lba = nextWritableAddress + done;
        for (uint16_t i = 0; i < n; ++i) {
            uint8_t* sector = out.data() + size_t{i} * kRawBlockWithQ;
            std::memcpy(sector, in + (size_t{done} + i) * kRawSectorSize, kRawSectorSize);
            // Each sector's Q subcode is computed for its own address and appended after its 2352
            // data bytes.
            if (MakeQSubcode(*rawTables_, lba + i, sector + kRawSectorSize) != kOk)
                return kInternalError;
        }
        const int code = WriteSectorsRetry(out.data(), static_cast<uint16_t>(kRawBlockWithQ), n, lba);
        if (code != kOk)
            return code;
        done = static_cast<uint16_t>(done + n);
    }
    return kOk;
}

// ---- The vendor form of models K and L ----

int MmcRecorder::BeginDiscVendor(const DiscLayout& layout)
{
    if (layout.cueData == nullptr || !CueIsSound(*layout.cueData))
        return kCueSheetRejected;
    const DiscInfo& disc = *layout.cueData->discInfo;
    if (SetWriteSpeed(layout.speedIndex, layout.testWrite) != kOk)
        return kCannotSetDiscParameters;
    uint8_t gaps[4] = {};
    const uint8_t query[10] = {0xEE, LunBits(), 0, 0, 0, 0, 0, 0, 4, 0};
    if (ExecuteCommand(kCmdDataIn, query, 10, gaps, 4) != kOk || LastTransferred() < 4)
        return kCannotReadDiscInfo;
    // The gap lengths come back big-endian, as in ReadGapLengths.
    vendorLeadInLength_ = static_cast<uint16_t>((gaps[0] << 8) | gaps[1]);
    vendorLeadOutLength_ = static_cast<uint16_t>((gaps[2] << 8) | gaps[3]);
    if (SetCatalogNumber(disc.catalogPresent, disc.catalog) != kOk)
        return kCannotSetCatalog;
    if (SetReadParametersChecked(1, kRawSectorSize, false) != kOk)
        return -303;
    const int code = BuildVendorCueSheetMmc(*layout.cueData);
    if (code != kOk)
        return code;
    // The lead-in gap is placed so that it ends at -150; for example, a length of 4500 starts it
    // at -4650.
    nextWritableAddress = -int32_t{vendorLeadInLength_} - kFirstPregap;
    WriteGapSectors(*this, kGapPregap, disc.tracks.front().dataMode, kRawSectorSize, vendorLeadInLength_,
                    layout.progress);
    return kOk;
}

int MmcRecorder::EndDiscVendor(const DiscLayout& layout)
{
    const uint8_t lastMode = layout.cueData != nullptr && layout.cueData->discInfo != nullptr &&
                                     !layout.cueData->discInfo->tracks.empty()
                                 ? layout.cueData->discInfo->tracks.back().dataMode
                                 : 0;
    // The lead-out length comes from the query in BeginDiscVendor, so that method must have run
    // first.
    WriteGapSectors(*this, kGapLeadOut, lastMode, kRawSectorSize, vendorLeadOutLength_, layout.progress);
    return SynchronizeCache(false) == kOk ? kOk : kCannotFlushCache;
}

}  // namespace orvane::recording
