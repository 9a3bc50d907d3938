#pragma once
// A scripted drive of the legacy cue recorder family. Once told to write a track (E6h) it
// records the blocks of every WRITE(10) one after the other, as these drives do, whatever
// address the command carries; a cache flush ends the track. It answers its next writable
// address (E2h) with the blocks recorded so far and its gap lengths (EEh) with the values set.

#include <array>
#include <vector>

#include "scripted_drive_fixture.h"

namespace orvane::recording::testing {

class LegacyDrive : public ScriptedDrive {
public:
    using ScriptedDrive::ScriptedDrive;

    struct Track {
        uint8_t number;  // as E6h gave it
        uint8_t mode;    // byte 6 of E6h
        std::vector<uint8_t> bytes;
    };

    std::vector<Track> tracks;
    std::vector<uint8_t> discAtOnce;  // blocks written outside a track
    bool fixated = false;
    uint16_t leadInGap = 0;
    uint16_t leadOutGap = 0;
    int32_t nextAddress = 0;

    // A copy of `bytes` with the bytes of every 16-bit word exchanged.
    static std::vector<uint8_t> Unswapped(std::vector<uint8_t> bytes)
    {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
        return bytes;
    }

protected:
    Reply Answer(const platform::ScsiRequest& r) override
    {
        switch (r.cdb[0]) {
        case 0xE6:
            tracks.push_back({r.cdb[5], r.cdb[6], {}});
            open_ = true;
            return Reply::Good();
        case 0x2A: {
            auto& into = open_ ? tracks.back().bytes : discAtOnce;
            into.insert(into.end(), r.data, r.data + r.length);
            nextAddress += Be16(&r.cdb[7]);
            return Reply::Good();
        }
        case 0x35:
            open_ = false;
            return Reply::Good();
        case 0xE9:
            fixated = true;
            return Reply::Good();
        case 0xE2: {
            const uint32_t a = static_cast<uint32_t>(nextAddress);
            return Reply::Good({0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0});
        }
        case 0xEE:
            return Reply::Good({uint8_t(leadInGap >> 8), uint8_t(leadInGap), uint8_t(leadOutGap >> 8),
                                uint8_t(leadOutGap)});
        default:
            return Reply::Good();
        }
    }

private:
    bool open_ = false;
};

}  // namespace orvane::recording::testing
