#pragma once
// One track as the writing sequence carries it: its layout entry (shared with the disc-at-once
// layout), where its data comes from, and the options it was asked to be written with.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "recording/track_options.h"
#include "recording/write/read_cache.h"

namespace orvane::recording {

struct TrackRecord;

struct TrackEntry {
    uint32_t reserved0 = 0;
    uint32_t dataSectors = 0;  // ceiling of data length / block length
    std::array<uint32_t, 3> reserved1{};
    uint32_t firstSectorOffset = 0;
    uint32_t paddingSectors = 0;
    uint16_t blockLength = 0;
    uint8_t reserved2 = 0;
    uint8_t trackNumber = 0;  // reported in progress codes 25-27
    uint8_t dataMode = 0;     // 0 audio, 1 mode 1, 2 mode 2 (XA), 3 mode 2 (CD-I)
    bool dataTrack = false;
    bool copyPermitted = false;
    bool fourChannels = false;
    bool preEmphasis = false;
    bool copyBit = false;
    bool isrcPresent = false;
    std::array<char, 12> isrc{};
};

// The control nibble of a track's subcode.
inline uint8_t TrackControl(const TrackEntry& e)
{
    return uint8_t((e.dataTrack ? 4 : 0) | (e.copyPermitted ? 2 : 0) | (e.preEmphasis ? 1 : 0) |
                   (e.fourChannels ? 8 : 0));
}

// Where the data pump reads a track's bytes: a file from a data offset, or a client callback.
struct TrackSource {
    uint64_t remainingBytes = 0;
    TrackRecord* owner = nullptr;
    uint8_t sourceFlag = 1;
    std::string path;  // empty when the data comes from the callback
    uint64_t dataOffset = 0;
    uint8_t fileType = 0;
    std::function<bool(void* buffer, uint32_t count)> readCallback;
};

struct TrackRecord {
    TrackEntry entry;
    TrackSource source;
    // Options, as the client gave them.
    uint8_t speedIndex = 255;
    uint8_t dataMode = 0;  // given to the session close as the disc type
    int32_t closeSession = 0;
    int32_t nextSession = 0;
    int32_t underrunProtection = 0;
    int32_t testWrite = 0;
    int32_t beep = 0;
    int32_t eject = 0;
    int32_t progress = 0;
    // The read cache's memory while the track is written; empty with the cache switched off.
    CacheMemory cache;
};

}  // namespace orvane::recording
