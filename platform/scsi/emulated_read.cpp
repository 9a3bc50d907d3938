// The emulated drive's reads: READ(10) in the block length of the last block descriptor, READ CD
// by expected sector type and selection, READ CDDA (D8h) with its subchannel selector and the
// vendor CD-DA read (D4h, 10 or 12 bytes), all on the recorded tracks of the disc. The Q
// subchannel comes in the form the drive's family delivers (EmulatedReadForms).

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "platform/scsi/emulated_mmc.h"

namespace orvane::platform {

namespace {

constexpr size_t kSector = EmulatedDisc::kSectorSize;
constexpr size_t kQBlock = 16;
constexpr size_t kRawSubchannel = 96;
// One command reads at most this much: a request bigger than any host buffer the engine uses is
// refused rather than built in memory.
constexpr size_t kMaxReadBytes = 64 * 1024 * 1024;

uint8_t Bcd(unsigned value)
{
    return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

// CRC of the Q subchannel: polynomial x^16 + x^12 + x^5 + 1, initial 0, stored inverted.
uint16_t QCrc(const uint8_t* q, size_t length)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>(crc ^ (q[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<uint16_t>(~crc);
}

// Where an LBA is: its track, index and the times of its Q subchannel (plain numbers).
struct QPosition {
    uint8_t control = 0;
    uint8_t track = 0;
    uint8_t index = 0;
    uint8_t relative[3] = {};
    uint8_t absolute[3] = {};
};

void Msf(int32_t frames, uint8_t* out)
{
    out[0] = static_cast<uint8_t>(frames / 4500);
    out[1] = static_cast<uint8_t>((frames / 75) % 60);
    out[2] = static_cast<uint8_t>(frames % 75);
}

QPosition PositionOf(const EmulatedTrack& t, int32_t lba)
{
    QPosition p;
    p.control = t.control;
    p.track = static_cast<uint8_t>(t.number);
    p.index = lba < t.start ? 0 : 1;
    Msf(lba < t.start ? t.start - lba : lba - t.start, p.relative);
    Msf(lba + 150, p.absolute);
    return p;
}

// The formatted Q block of 2368-byte reads, in the drive's form.
void FormattedQ(const QPosition& p, EmulatedReadForms::Q form, uint8_t* out)
{
    std::memset(out, 0, kQBlock);
    using Q = EmulatedReadForms::Q;
    const bool plainTrack = form == Q::PlainTrackIndex || form == Q::PlainPosition;
    const bool plainTimes = form == Q::PlainPosition;
    auto time = [&](uint8_t v) { return plainTimes ? v : Bcd(v); };
    const uint8_t track = plainTrack ? p.track : Bcd(p.track);
    const uint8_t index = plainTrack ? p.index : Bcd(p.index);
    if (form == Q::SplitControl) {
        // clang-format off
        const uint8_t split[10] = {p.control,         0x01,
                                   track,             index,
                                   time(p.relative[0]), time(p.relative[1]),
                                   time(p.relative[2]), time(p.absolute[0]),
                                   time(p.absolute[1]), time(p.absolute[2])};
        // clang-format on
        std::memcpy(out, split, sizeof split);
        return;
    }
    const uint8_t standard[10] = {static_cast<uint8_t>((p.control << 4) | 0x01),
                                  track,
                                  index,
                                  time(p.relative[0]),
                                  time(p.relative[1]),
                                  time(p.relative[2]),
                                  0,
                                  time(p.absolute[0]),
                                  time(p.absolute[1]),
                                  time(p.absolute[2])};
    std::memcpy(out, standard, sizeof standard);
}

// The 96 bytes of raw P-W subchannel: P set in the pause before a track, Q with its CRC, R-W 0.
void RawSubchannel(const QPosition& p, uint8_t* out)
{
    uint8_t q[kQBlock];
    FormattedQ(p, EmulatedReadForms::Q::Bcd, q);
    const uint16_t crc = QCrc(q, 10);
    q[10] = static_cast<uint8_t>(crc >> 8);
    q[11] = static_cast<uint8_t>(crc);
    for (size_t i = 0; i < kRawSubchannel; ++i) {
        const bool qBit = (q[i / 8] >> (7 - i % 8)) & 1;
        out[i] = static_cast<uint8_t>((p.index == 0 ? 0x80 : 0) | (qBit ? 0x40 : 0));
    }
}

// A byte range of a raw sector.
struct Span {
    size_t from;
    size_t to;
};

}  // namespace

void EmulatedCommands::Read(Reply& r)
{
    if (!NeedMedium(r)) return;
    const uint8_t opcode = cdb_[0];
    const int32_t lba = static_cast<int32_t>(Be32(cdb_ + 2));
    uint32_t count = 0;
    switch (opcode) {
    case kRead10: count = Be16(cdb_ + 7); break;
    case kReadCd: count = (static_cast<uint32_t>(cdb_[6]) << 16) | Be16(cdb_ + 7); break;
    case kReadCdda: count = Be32(cdb_ + 6); break;
    case kVendorReadCdda: count = rq_.cdbLength >= 12 ? Be16(cdb_ + 8) : Be16(cdb_ + 7); break;
    default: Fail(r, kInvalidOpcode); return;
    }
    if (count == 0) return;

    // Every sector read must lie in a recorded track (its pause included).
    auto trackOf = [&](int32_t at) -> const EmulatedTrack* {
        for (const EmulatedTrack& t : s_.disc.tracks) {
            if (at >= t.pregapStart && at < t.End()) return &t;
        }
        return nullptr;
    };
    if (lba < 0 || static_cast<int64_t>(lba) + count > INT32_MAX) {
        Fail(r, kAddressOutOfRange);
        return;
    }

    // The subchannel asked for and the sector part, per command.
    const uint8_t expected = (cdb_[1] >> 2) & 0x07;
    const uint8_t selection = cdb_[9];
    uint8_t subchannel = 0;  // 0 none, 1 raw P-W, 2 formatted Q, 4 R-W
    bool sectorWanted = true;
    if (opcode == kReadCdda) {
        switch (cdb_[10]) {
        case 0: break;
        case 1: subchannel = 2; break;
        case 2: subchannel = 1; break;
        case 3:
            subchannel = 1;
            sectorWanted = false;
            break;
        default: Fail(r, kInvalidFieldInCdb); return;
        }
    } else if (opcode == kReadCd) {
        subchannel = cdb_[10] & 0x07;
        if (subchannel == 3 || subchannel > 4 || expected > 5) {
            Fail(r, kInvalidFieldInCdb);
            return;
        }
    } else if (opcode == kRead10) {
        // Whole sectors with the formatted Q or the raw subchannel after them, as the drives
        // that read audio with READ(10) deliver them.
        if (s_.blockLength == kSector + kQBlock) subchannel = 2;
        if (s_.blockLength == kSector + kRawSubchannel) subchannel = 1;
    }

    std::vector<uint8_t> raw(kSector);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t at = lba + static_cast<int32_t>(i);
        const EmulatedTrack* track = trackOf(at);
        if (track == nullptr) {
            r.data.clear();
            Fail(r, kAddressOutOfRange);
            return;
        }
        s_.disc.ReadSectors(at, raw.data(), 1);
        const uint8_t* sector = raw.data();
        const bool data = track->IsData();
        const uint8_t mode = data ? sector[15] : 0;
        const bool form2 = mode == 2 && (sector[18] & 0x20) != 0;

        std::vector<Span> parts;
        if (opcode == kRead10) {
            const bool whole = s_.blockLength >= kSector;
            switch (s_.blockLength) {
            case kSector:
            case kSector + kQBlock:
            case kSector + kRawSubchannel: parts.push_back({0, kSector}); break;
            case 2340: parts.push_back({12, kSector}); break;
            case 2336: parts.push_back({16, kSector}); break;
            case 2048:  // the user data of a mode 1 or form 1 sector
                if (mode == 1) parts.push_back({16, 2064});
                else if (mode == 2 && !form2) parts.push_back({24, 2072});
                break;
            default: break;  // a block length no sector has
            }
            if (!whole && (parts.empty() || !data)) {
                r.data.clear();
                Fail(r, kIllegalModeForTrack);
                return;
            }
        } else if (opcode == kReadCd) {
            const bool fits = expected == 0 || (expected == 1 && !data) || (expected == 2 && mode == 1) ||
                              (expected == 3 && mode == 2) || (expected == 4 && mode == 2 && !form2) ||
                              (expected == 5 && form2);
            if (!fits) {
                r.data.clear();
                Fail(r, kIllegalModeForTrack);
                return;
            }
            if (!data) {
                if (selection & 0xF8) parts.push_back({0, kSector});
            } else {
                const bool sync = selection & 0x80, header = selection & 0x20, subheader = selection & 0x40,
                           user = selection & 0x10, edc = selection & 0x08;
                if (sync) parts.push_back({0, 12});
                if (header) parts.push_back({12, 16});
                if (mode == 1) {
                    if (user) parts.push_back({16, 2064});
                    if (edc) parts.push_back({2064, kSector});
                } else if (expected == 3) {
                    if (user) parts.push_back({16, kSector});
                } else {
                    if (subheader) parts.push_back({16, 24});
                    if (user) parts.push_back({24, form2 ? 2348u : 2072u});
                    if (edc) parts.push_back({form2 ? 2348u : 2072u, kSector});
                }
            }
        } else if (sectorWanted) {
            parts.push_back({0, kSector});  // CD-DA reads hand the sector as it is
        }

        size_t bytes = 0;
        for (const Span& p : parts) bytes += p.to - p.from;
        bytes += subchannel == 2 ? kQBlock : subchannel != 0 ? kRawSubchannel
                                                             : 0;
        if (r.data.size() + bytes > kMaxReadBytes) {
            r.data.clear();
            Fail(r, kInvalidFieldInCdb);
            return;
        }
        for (const Span& p : parts) r.data.insert(r.data.end(), sector + p.from, sector + p.to);
        if (subchannel != 0) {
            const QPosition position = PositionOf(*track, at);
            const size_t start = r.data.size();
            if (subchannel == 2) {
                r.data.resize(start + kQBlock);
                FormattedQ(position, o_.read.q, r.data.data() + start);
            } else {
                r.data.resize(start + kRawSubchannel);
                if (subchannel == 1) RawSubchannel(position, r.data.data() + start);
            }
        }
    }
    r.allocation = r.data.size();
}

}  // namespace orvane::platform
