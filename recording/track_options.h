#pragma once
// What crosses the engine's boundary besides devices and errors: the options of one recorded
// track, and the progress reports sent to the client while it is written.

#include <array>
#include <cstdint>
#include <functional>

namespace orvane::recording {

// Filled by the client, read once when a track is written. Reserved fields are never read.
struct TrackOptions {
    uint8_t speedIndex = 255;  // index into the recording-speed table (0..16); 255 the fastest
    int32_t reserved1 = 0;
    int32_t closeSession = 0;  // close the session after this track
    int32_t reserved3 = 0;
    int32_t minimumPadding = 0;      // at least 150 padding sectors after the data
    int32_t nextSession = 0;         // passed to the close: leaves the disc open for a session
    int32_t underrunProtection = 0;  // switch the drive's protection on (models that have it)
    int32_t testWrite = 0;           // simulate instead of burning
    int32_t reserved8 = 0;
    int32_t beep = 0;      // beep when the track is finished
    int32_t eject = 0;     // eject after the track, and after a failed track
    int32_t progress = 0;  // send progress reports for this track
};

// Progress codes.
enum ProgressCode : int32_t {
    kProgressClosingSession = 2,  // next-session argument
    kProgressSessionClosed = 3,
    kProgressGapStart = 20,      // gap kind, sectors
    kProgressGapChunk = 21,      // gap kind, sectors in this chunk
    kProgressGapEnd = 22,        // gap kind
    kProgressTrackStarted = 23,  // total sectors of the track
    kProgressTrackSent = 24,
    kProgressDataStart = 25,  // track number byte, total sectors
    kProgressDataChunk = 26,  // track number byte, sectors in this chunk
    kProgressDataEnd = 27,    // track number byte
    kProgressDiscStart = 28,
    kProgressDiscStarted = 29,
    kProgressFinalFlush = 30,
    kProgressFinalFlushDone = 31,
};

struct ProgressRecord {
    int32_t code = 0;
    int32_t argCount = 0;           // 0..8
    std::array<int32_t, 8> args{};  // entries beyond argCount are 0
};

// The client's progress function: (user value, report); its result is not used. The user value
// is the client's own cookie; a client that needs more state binds it into the callable.
using ProgressCallback = std::function<int(int userValue, const ProgressRecord* record)>;

}  // namespace orvane::recording
