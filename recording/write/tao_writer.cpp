/*
 * Writes one track track-at-once. WriteTrackFromFile checks the file type, mode and block length,
 * opens the source to learn where its data starts and how long it is, sizes the track and fills a
 * TrackRecord. RecordTrack then runs StartTaoRecording, PumpTrackData and FinishTaoRecording in
 * that order while it holds the recorder's claim. PumpTrackData reads the data in chunks from the
 * read cache, a file or the client callback, and WriteGapSectors appends the padding. The steps
 * share two pieces of state: the recorder's nextWritableAddress, which WriteSectors advances, and
 * the track's cache memory, which is prepared at start and released at finish or on failure.
 */
#include "recording/write/tao_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "recording/scsi/engine_codes.h"
#include "recording/scsi/msgvec.h"
#include "recording/write/sector.h"
#include "recording/write/track_source.h"

namespace orvane::recording {

namespace {

// Progress codes reach the recorder only when the client asked for progress; otherwise the call
// does nothing.
void Report(const CdRecorder& recorder, bool progress, int32_t code,
            std::initializer_list<int32_t> args = {})
{
    if (progress)
        recorder.ReportProgress(code, args);
}

// Polled after each chunk, so an abort takes effect at a chunk boundary. It surfaces as
// kUserAborted, which RecordTrack's handler treats like any other failure.
void ThrowIfAborted(const CdRecorder& recorder)
{
    if (recorder.IsAbortRequested())
        ThrowError(kUserAborted);
}

// Sectors of one data chunk: as many whole blocks as fit in the transfer unit.
uint16_t ChunkSectors(uint16_t blockLength) { return uint16_t(kTransferUnit / blockLength); }

// WAVE, AIFF and plain raw count as audio here; kTrackFileRawSwapped is not in this set, so the
// audio check in WriteTrackFromFile does not hold it to mode 0 and 2352-byte blocks.
bool IsAudioFileType(uint8_t type)
{
    return type == kTrackFileWave || type == kTrackFileAiff || type == kTrackFileRaw;
}

// Types 0, 1, 5 and 7 are refused outright with kInternalError, before any file is opened.
bool IsRefusedFileType(uint8_t type) { return type == 0 || type == 1 || type == 5 || type == 7; }

// The failure being handled, thrown on as the engine's error record: callers catch nothing else.
[[noreturn]] void RethrowAsEngineError()
{
    // Must run inside a catch handler, since the bare throw rethrows the exception being handled;
    // outside one the language calls std::terminate. An MSGVEC passes unchanged, std::bad_alloc
    // becomes kOutOfMemory and anything else becomes kInternalError.
    try {
        throw;
    } catch (const MSGVEC&) {
        throw;
    } catch (const std::bad_alloc&) {
        ThrowError(kOutOfMemory);
    } catch (...) {
        ThrowError(kInternalError);
    }
}

}  // namespace

// Data sectors are the ceiling of length over block length, and padding brings short tracks up to
// kMinimumTrackSectors. Example: 1,000,000 bytes at 2352 is 425 whole blocks plus 400 bytes, so
// 426 data sectors and no padding, or 150 padding sectors with minimumPadding set. A track of 100
// data sectors gets 200 padding sectors.
void SizeTrack(uint64_t length, uint16_t blockLength, bool minimumPadding, uint32_t& dataSectors,
               uint32_t& paddingSectors)
{
    dataSectors = uint32_t((length + blockLength - 1) / blockLength);
    paddingSectors = dataSectors < kMinimumTrackSectors ? kMinimumTrackSectors - dataSectors : 0;
    if (minimumPadding && paddingSectors < kMinimumPaddingSectors)
        paddingSectors = kMinimumPaddingSectors;
}

void WriteTrackFromFile(CdRecorder& recorder, const std::string& path, uint8_t fileType,
                        uint8_t dataMode, uint16_t blockLength, const TrackOptions& options)
{
    // Audio file types must come as mode 0 with 2352-byte blocks. A mismatch, like a refused type,
    // is thrown as an internal error before the file is touched.
    if (IsRefusedFileType(fileType) ||
        (IsAudioFileType(fileType) && (dataMode != 0 || blockLength != kRawSectorSize)))
        ThrowError(kInternalError, {}, 1);
    // A block length the drive can't take would divide the data into nonsense chunks.
    if (blockLength == 0 || blockLength > kTransferUnit)
        ThrowError(kInternalError, {}, 1);

    uint64_t dataOffset = 0;
    uint64_t length = 0;
    // OpenTrackSourceFile only opens and parses the file to find the data offset and length, then
    // closes it; PumpTrackData opens the file again to read it.
    const int found = OpenTrackSourceFile(path, fileType, dataOffset, length);
    // -110 means the file could not be opened and is reported with its path; any other code, such
    // as a failed WAVE or AIFF parse, is thrown as it came.
    if (found == -110)
        ThrowError(kCannotOpenFile, {path}, 0);
    if (found != kOk)
        ThrowError(found);
    // An empty data part, such as a raw file of zero bytes or a WAVE data chunk of size 0, is
    // refused with -111.
    if (length == 0)
        ThrowError(-111);
    // An audio track may end in a partial sector; any other track is whole blocks.
    if ((dataMode != 0 || blockLength != kRawSectorSize) && length % blockLength != 0)
        ThrowError(-129);

    // The record lives in this stack frame, so source.owner and everything else in it stay valid
    // only until RecordTrack returns. trackNumber stays 0, so this track's progress codes carry 0.
    TrackRecord track;
    SizeTrack(length, blockLength, options.minimumPadding != 0, track.entry.dataSectors,
              track.entry.paddingSectors);
    track.entry.blockLength = blockLength;
    track.entry.dataMode = dataMode;
    track.entry.dataTrack = dataMode != 0;
    track.source.remainingBytes = length;
    track.source.owner = &track;
    track.source.path = path;
    track.source.dataOffset = dataOffset;
    track.source.fileType = fileType;
    track.speedIndex = options.speedIndex;
    track.dataMode = dataMode;
    track.closeSession = options.closeSession;
    track.nextSession = options.nextSession;
    track.underrunProtection = options.underrunProtection;
    track.testWrite = options.testWrite;
    track.beep = options.beep;
    track.eject = options.eject;
    track.progress = options.progress;
    RecordTrack(recorder, track);
}

void RecordTrack(CdRecorder& recorder, TrackRecord& track)
{
    const bool progress = track.progress != 0;
    // No other program's commands may come between the recording's; a drive busy elsewhere is
    // refused before anything reaches it. The claim lasts until the session is closed.
    recorder.ClaimForWriting();
    // Start, pump and finish share one try, so the handler below runs whichever of them failed.
    try {
        StartTaoRecording(recorder, track, true);
        // The reported total counts data and padding sectors, which together are what
        // PumpTrackData writes.
        Report(recorder, progress, kProgressTrackStarted,
               {int32_t(track.entry.dataSectors + track.entry.paddingSectors)});
        PumpTrackData(recorder, track, progress);
        Report(recorder, progress, kProgressTrackSent);
        FinishTaoRecording(recorder, track, true);
    } catch (...) {
        // Whatever failed, the drive is told the track ends here before the failure goes on.
        recorder.AbortWrite();
        // The cache memory is freed here too, because a failure before FinishTaoRecording never
        // reaches the release in that function.
        ReleaseWriteCache(track.cache);
        if (track.eject)
            recorder.EjectDisc(false);
        // On failure the claim is released whether or not the session was to be closed.
        recorder.ReleaseClaim();
        RethrowAsEngineError();
    }
    // On success the claim is kept while the session stays open, so the session's next track is
    // written with no other program's commands in between.
    if (track.closeSession)
        recorder.ReleaseClaim();
}

// Nothing is configured unless the disc loads. After that, the write method, test flag and data
// mode are set on the recorder, and the cache memory is prepared before BeginTrack so that
// PumpTrackData finds it non-empty. The code is returned, or thrown under the command's name when
// throwOnFailure is set.
int StartTaoRecording(CdRecorder& recorder, TrackRecord& track, bool throwOnFailure)
{
    recorder.ClearGroupErrors();
    int code = recorder.LoadDiscWaiting(false);
    if (code == kOk) {
        recorder.writeMethod = kWriteTrackAtOnce;
        recorder.testWriteFlag = track.testWrite ? 1 : 0;
        recorder.trackDataMode = track.entry.dataMode;
        PrepareWriteCache(track.cache, recorder.CacheSettings());
        code = recorder.BeginTrack(track);
    }
    if (code != kOk && throwOnFailure)
        recorder.ThrowCommandError("START TAO RECORDING", code);
    return code;
}

// The cache memory is released whether or not EndTrack succeeded, and the session is closed only
// after a successful track end. Removal is allowed again in every case. Only on success does the
// recorder wait for readiness (with 15 as its argument) and then eject and beep as asked.
int FinishTaoRecording(CdRecorder& recorder, TrackRecord& track, bool throwOnFailure)
{
    int code = recorder.EndTrack(track);
    ReleaseWriteCache(track.cache);
    if (code == kOk && track.closeSession)
        code = CloseSession(recorder, track.dataMode, track.nextSession, track.progress != 0,
                            throwOnFailure);
    recorder.PreventAllowRemoval(false);
    if (code == kOk) {
        recorder.WaitUntilReady(15);
        if (track.eject)
            recorder.EjectDisc(false);
        if (track.beep)
            recorder.BeepDone();
    } else if (throwOnFailure) {
        recorder.ThrowCommandError("FINISH TAO RECORDING", code);
    }
    return code;
}

// Both progress codes are reported even when fixation fails; the fixation result is then left to
// CheckResult together with throwOnFailure.
int CloseSession(CdRecorder& recorder, uint8_t discType, int32_t nextSession, bool progress,
                 bool throwOnFailure)
{
    Report(recorder, progress, kProgressClosingSession, {nextSession});
    int code = recorder.FixateSession(discType, nextSession != 0);
    Report(recorder, progress, kProgressSessionClosed);
    return recorder.CheckResult(code, "CLOSE SESSION", throwOnFailure);
}

int SetTrackBlockLength(CdRecorder& recorder, uint8_t dataMode, uint16_t blockLength,
                        bool throwOnFailure)
{
    return recorder.CheckResult(recorder.SetTrackFormat(dataMode, blockLength),
                                "SET TRACK BLOCK LENGTH", throwOnFailure);
}

// The recorder prepares the blocks in the buffer before they are sent. nextWritableAddress
// advances by count only when the write succeeded, and WriteGapSectors relies on it to know where
// the padding starts.
int WriteSectors(CdRecorder& recorder, void* buffer, uint16_t blockLength, uint16_t count,
                 int32_t lba, bool throwOnFailure)
{
    recorder.PrepareSectors(buffer, blockLength, count);
    int code = recorder.WriteBlocks(buffer, blockLength, count, lba);
    if (code == kOk)
        recorder.nextWritableAddress += count;
    return recorder.CheckResult(code, "WRITE", throwOnFailure);
}

// One source is used: the cache when its memory was prepared, otherwise the file reopened at its
// data offset, otherwise the client callback. With none of these, an internal error is thrown
// before anything is written.
void PumpTrackData(CdRecorder& recorder, TrackRecord& track, bool progress)
{
    TrackSource& source = track.source;
    const TrackEntry& entry = track.entry;
    std::unique_ptr<FileSource> file;
    std::unique_ptr<FileCache> cache;
    // The cache is used when its memory was prepared for the track, that is when the switch was
    // on as the track started.
    if (!source.path.empty() && !track.cache.Empty())
        cache = CreateFileCache(source.path, source.fileType, source.dataOffset, source.remainingBytes,
                                track.cache, recorder.CacheSettings());
    else if (!source.path.empty())
        file = CreateFileSource(source.path, source.fileType, source.dataOffset, source.remainingBytes);
    else if (!source.readCallback)
        ThrowError(kInternalError);
    // AIFF and byte-swapped raw files carry their 16-bit samples in the opposite byte order, so
    // each chunk is swapped; callback data is passed on as it came.
    const bool swap = !source.path.empty() &&
                      (source.fileType == kTrackFileRawSwapped || source.fileType == kTrackFileAiff);

    // One transfer unit holds a whole chunk, because ChunkSectors rounds down; n times the block
    // length therefore never exceeds the buffer.
    std::vector<uint8_t> buffer(kTransferUnit);
    Report(recorder, progress, kProgressDataStart,
           {entry.trackNumber, int32_t(entry.dataSectors + entry.paddingSectors)});
    // The block length is set on the drive before the first data write.
    SetTrackBlockLength(recorder, entry.dataMode, entry.blockLength, true);

    const uint16_t chunk = ChunkSectors(entry.blockLength);
    for (uint32_t written = 0; written < entry.dataSectors;) {
        const uint16_t n = uint16_t(std::min<uint32_t>(chunk, entry.dataSectors - written));
        const size_t bytes = size_t(n) * entry.blockLength;
        // Only the last chunk reads less than it writes. Example: 1,000,000 bytes at 2352 leave
        // 400 bytes for the 426th sector, so want is 400 and the memset below zeroes the other
        // 1952 bytes.
        const size_t want = size_t(std::min<uint64_t>(bytes, source.remainingBytes));
        if (cache) {
            size_t got = 0;
            const int code = cache->ReadCache(buffer.data(), want, got);
            if (code != kOk)
                ThrowError(kCacheReadFailed, {}, code);
            // The cache holds exactly the track's data, so a short read means the data is missing.
            if (got != want)
                ThrowError(kCacheReadFailed, {}, kCacheSourceError);
        } else if (file) {
            if (!file->Read(buffer.data(), want))
                ThrowError(-112);
        } else if (!source.readCallback(buffer.data(), uint32_t(want))) {
            ThrowError(-150);
        }
        std::memset(buffer.data() + want, 0, bytes - want);  // the last sector is completed with silence
        if (swap)
            SwapBytes16(buffer.data(), bytes);
        // Data chunks pass 0 as the address; the recorder's nextWritableAddress still moves on by
        // n after each successful write.
        WriteSectors(recorder, buffer.data(), entry.blockLength, n, 0, true);
        // Subtracting only what was read brings remainingBytes to exactly zero after a partial
        // last sector.
        source.remainingBytes -= want;
        written += n;
        Report(recorder, progress, kProgressDataChunk, {entry.trackNumber, n});
        ThrowIfAborted(recorder);
    }
    // The padding follows at the recorder's next writable address, with the track's mode and block
    // length.
    WriteGapSectors(recorder, kGapTrackPadding, entry.dataMode, entry.blockLength,
                    entry.paddingSectors, progress);
    Report(recorder, progress, kProgressDataEnd, {entry.trackNumber});
}

// A zero count returns before the block length is set or anything is reported. The buffer starts
// zeroed and stays that way when no sectors are built, so audio, and data at other block lengths,
// is written as zero blocks.
void WriteGapSectors(CdRecorder& recorder, uint8_t kind, uint8_t dataMode, uint16_t blockLength,
                     uint32_t count, bool progress)
{
    if (count == 0)
        return;
    if (kind > kGapLeadOut || blockLength == 0 || blockLength > kTransferUnit)
        ThrowError(kInternalError);
    std::vector<uint8_t> buffer(kTransferUnit, 0);
    const bool buildSectors = dataMode != 0 && blockLength == kRawSectorSize;
    // Mode 1 tracks get mode 1 sectors, while modes 2 and 3 both get form 2 sectors. The subheader
    // below carries only the form 2 bit, and mode 1 sectors don't use it.
    const SectorKind sectorKind = dataMode == 1 ? kSectorMode1 : kSectorMode2Form2;
    static constexpr uint8_t kForm2Subheader[4] = {0, 0, kSubheaderForm2Bit, 0};

    // Pregap sectors are addressed from -150; other kinds continue from the address earlier writes
    // reached. This local lba only numbers the built sectors and the writes; WriteSectors advances
    // nextWritableAddress separately.
    int32_t lba = kind == kGapPregap ? -150 : recorder.nextWritableAddress;
    Report(recorder, progress, kProgressGapStart, {kind, int32_t(count)});
    SetTrackBlockLength(recorder, dataMode, blockLength, true);
    const uint16_t chunk = ChunkSectors(blockLength);
    for (uint32_t done = 0; done < count;) {
        const uint16_t n = uint16_t(std::min<uint32_t>(chunk, count - done));
        // Each sector of the chunk is rebuilt at its own address, with zero user data, its EDC and
        // no scrambling, which overwrites the previous chunk's sectors in the reused buffer.
        if (buildSectors)
            for (uint16_t i = 0; i < n; ++i)
                BuildRawSector(buffer.data() + size_t(i) * blockLength, sectorKind, lba + i,
                               kForm2Subheader, nullptr, true, false, false);
        WriteSectors(recorder, buffer.data(), blockLength, n, lba, true);
        Report(recorder, progress, kProgressGapChunk, {kind, n});
        ThrowIfAborted(recorder);
        lba += n;
        done += n;
    }
    Report(recorder, progress, kProgressGapEnd, {kind});
}

}  // namespace orvane::recording
