#pragma once
// A scripted drive of the subcode recorder family. It keeps what the host told it: the sectors
// written (by the address of each WRITE(10)), the Q values set for each range, and the PMA. Its
// table of contents is built from the PMA entries written so far: no PMA, no table (the read
// fails as on a blank disc); otherwise the tracks of the PMA, and in the full table a B0h point
// at the lead-out time of the last PMA entry, where the next track's pregap may start.

#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "recording/layout/msf.h"
#include "scripted_drive_fixture.h"

namespace orvane::recording::testing {

class SubcodeDrive : public ScriptedDrive {
public:
    using ScriptedDrive::ScriptedDrive;

    struct PmaTrack {
        uint8_t number;  // BCD, as written
        uint8_t msf[3];  // BCD
    };

    std::map<int32_t, std::vector<uint8_t>> sectors;  // by address
    std::vector<PmaTrack> pma;
    std::array<uint8_t, 3> nextAreaMsf{};  // BCD: the last PMA's A2 time

    // The bytes written from `first` on, `count` sectors of 2352 bytes; missing sectors are
    // left empty (so they show as a difference).
    std::vector<uint8_t> Written(int32_t first, int32_t count) const
    {
        std::vector<uint8_t> out;
        for (int32_t lba = first; lba < first + count; ++lba) {
            auto it = sectors.find(lba);
            if (it != sectors.end()) out.insert(out.end(), it->second.begin(), it->second.end());
        }
        return out;
    }

protected:
    Reply Answer(const platform::ScsiRequest& r) override
    {
        switch (r.cdb[0]) {
        case 0x43: return ReadToc(r.cdb[9] >> 6);
        case 0x2A: {
            const int32_t lba = static_cast<int32_t>(Be32(&r.cdb[2]));
            const uint16_t count = Be16(&r.cdb[7]);
            const size_t block = count ? r.length / count : 0;
            for (uint16_t i = 0; i < count; ++i)
                sectors[lba + i].assign(r.data + i * block, r.data + (i + 1) * block);
            return Reply::Good();
        }
        case 0xC2:
            lastSubcode_.assign(r.data, r.data + r.length);
            return Reply::Good();
        case 0xE1:
            // The PMA: the track's own entry and its A2 entry.
            for (size_t at = 3; at + 5 <= lastSubcode_.size(); at += 5) {
                const uint8_t* e = &lastSubcode_[at];
                if (e[1] == 0xA2)
                    std::memcpy(nextAreaMsf.data(), e + 2, 3);
                else if (e[1] < 0xA0)
                    pma.push_back({e[1], {e[2], e[3], e[4]}});
            }
            return Reply::Good();
        default:
            return Reply::Good();
        }
    }

private:
    Reply ReadToc(int format)
    {
        if (pma.empty())
            return Reply::Check(0x05, 0x24, 0x00);
        std::vector<uint8_t> toc(4);
        if (format == 0) {
            for (const auto& t : pma) {
                const uint8_t d[8] = {0, 0x10, BcdToBin(t.number), 0, 0,
                                      BcdToBin(t.msf[0]), BcdToBin(t.msf[1]), BcdToBin(t.msf[2])};
                toc.insert(toc.end(), d, d + 8);
            }
            toc[2] = 1;
            toc[3] = BcdToBin(pma.back().number);
        } else if (format == 2) {
            const uint8_t b0[11] = {1, 0x52, 0, 0xB0, nextAreaMsf[0], nextAreaMsf[1],
                                    nextAreaMsf[2], 2, 0x79, 0x59, 0x74};
            toc.insert(toc.end(), b0, b0 + 11);
            toc[2] = 1;
            toc[3] = 1;
        } else {
            return Reply::Check(0x05, 0x24, 0x00);
        }
        const size_t length = toc.size() - 2;
        toc[0] = static_cast<uint8_t>(length >> 8);
        toc[1] = static_cast<uint8_t>(length);
        return Reply::Good(toc);
    }

    std::vector<uint8_t> lastSubcode_;
};

}  // namespace orvane::recording::testing
