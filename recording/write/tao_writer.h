#pragma once
// Track-at-once writing: one file becomes one track on a recorder. The sequence (start the track,
// pump the data in chunks, pad, finish, close the session, eject) is the same for every recorder;
// what each step sends to the drive is the recorder family's business.

#include <cstdint>
#include <string>

#include "recording/families/cd_recorder.h"
#include "recording/track_options.h"
#include "recording/write/track_record.h"

namespace orvane::recording {

// Gap kinds.
enum GapKind : uint8_t {
    kGapPregapOfFirstTrack = 0,
    kGapTrackPadding = 1,
    kGapPregap = 2,   // written from LBA -150 (and the text lead-in)
    kGapLeadOut = 3,  // the lead-out of a raw disc
};

// Tracks shorter than this many sectors are padded up to it.
inline constexpr uint32_t kMinimumTrackSectors = 300;
inline constexpr uint32_t kMinimumPaddingSectors = 150;

// Records the whole file as one track. Every failure, the client's abort included (-100), throws
// MSGVEC after the drive was told to abort the write and, when asked, the disc was ejected.
void WriteTrackFromFile(CdRecorder& recorder, const std::string& path, uint8_t fileType,
                        uint8_t dataMode, uint16_t blockLength, const TrackOptions& options);

// Data and padding sectors of a track of `length` bytes.
void SizeTrack(uint64_t length, uint16_t blockLength, bool minimumPadding, uint32_t& dataSectors,
               uint32_t& paddingSectors);

void RecordTrack(CdRecorder& recorder, TrackRecord& track);
int StartTaoRecording(CdRecorder& recorder, TrackRecord& track, bool throwOnFailure);
int FinishTaoRecording(CdRecorder& recorder, TrackRecord& track, bool throwOnFailure);
int CloseSession(CdRecorder& recorder, uint8_t discType, int32_t nextSession, bool progress,
                 bool throwOnFailure);
int SetTrackBlockLength(CdRecorder& recorder, uint8_t dataMode, uint16_t blockLength,
                        bool throwOnFailure);
// Prepares and writes `count` blocks; the next writable address moves on by `count`.
int WriteSectors(CdRecorder& recorder, void* buffer, uint16_t blockLength, uint16_t count,
                 int32_t lba, bool throwOnFailure);
// Copies the track's data to the drive in chunks, then its padding.
void PumpTrackData(CdRecorder& recorder, TrackRecord& track, bool progress);
// Writes `count` gap sectors: silence for audio, raw sectors built for their address for data.
void WriteGapSectors(CdRecorder& recorder, uint8_t kind, uint8_t dataMode, uint16_t blockLength,
                     uint32_t count, bool progress);

}  // namespace orvane::recording
