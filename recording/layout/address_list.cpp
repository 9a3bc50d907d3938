/*
 * Turns a disc's cue into the per-track address list of the vendor disc-at-once command, appending
 * big-endian 32-bit LBAs to a growing vector. BuildInto walks the cue points once. It opens a
 * zeroed 12-byte header for each track, then fills that header's length, control and ISRC when the
 * next track's first point closes the block. BuildAddressList wraps it so that a failed build
 * leaves the list empty. PackIsrc fills the header's ISRC bytes, and AddressListModeCode gives the
 * command's disc type byte.
 */
#include "recording/layout/address_list.h"

#include "recording/layout/msf.h"
#include "recording/scsi/engine_codes.h"

namespace orvane::recording {

namespace {

constexpr size_t kBlockHeader = 12;
constexpr size_t kAddressBytes = 4;

void Put32(std::vector<uint8_t>& list, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    list.push_back(static_cast<uint8_t>(v >> 24));
    list.push_back(static_cast<uint8_t>(v >> 16));
    list.push_back(static_cast<uint8_t>(v >> 8));
    list.push_back(static_cast<uint8_t>(v));
}

}  // namespace

void PackIsrc(const std::array<char, 12>& isrc, uint8_t* out)
{
    // The first five characters become plain values by subtracting '0' (30h). The seven remaining
    // characters are packed as low nibbles, two to a byte, and the last one goes alone into the
    // high nibble of byte 8.
    for (int i = 0; i < 5; ++i)
        out[i] = static_cast<uint8_t>(isrc[i] - 0x30);
    for (int i = 0; i < 3; ++i)
        out[5 + i] = static_cast<uint8_t>((isrc[5 + 2 * i] << 4) | (isrc[6 + 2 * i] & 0x0F));
    out[8] = static_cast<uint8_t>(isrc[11] << 4);
}

int AddressListModeCode(uint8_t dataMode)
{
    switch (dataMode) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    default: return kInvalidDataType;
    }
}

namespace {

int BuildInto(const CueData& cue, std::vector<uint8_t>& list, size_t capacity)
{
    const DiscInfo* disc = cue.discInfo;
    if (disc == nullptr || disc->tracks.empty() || cue.points.size() < 2)
        return kCueSheetRejected;
    for (const TrackEntry& track : disc->tracks)
        if (track.blockLength != 2352)
            return kInvalidBlockLength;

    size_t trackIndex = 0;
    size_t blockStart = 0;
    uint8_t blockTrack = cue.points[0].track;
    if (blockTrack == kLeadOutTrack)
        return kCueSheetRejected;
    // Room for one more address, and for a block header first when a block is to be opened.
    auto fits = [&](size_t bytes) { return list.size() + bytes <= capacity; };

    if (!fits(kBlockHeader))
        return kCueSheetRejected;
    // The first point's own address is never written, so the first block starts with its bare
    // header.
    list.resize(kBlockHeader, 0);
    for (size_t i = 1; i < cue.points.size(); ++i) {
        const CuePoint& point = cue.points[i];
        if (MsfDistance(cue.points[i - 1].msf.data(), point.msf.data()) < 0)
            return kCueSheetRejected;
        if (!fits(kAddressBytes))
            return kCueSheetRejected;
        Put32(list, MsfBytesToLba(point.msf.data()));
        if (point.track == blockTrack)
            continue;

        // This point closes the block of the track before it.
        const TrackEntry& track = disc->tracks[trackIndex];
        // The length counts the header, the block's addresses and the closing address just
        // appended. One index-1 address plus the closing one gives 12 + 4 + 4 = 20.
        const size_t length = list.size() - blockStart;
        uint8_t* block = list.data() + blockStart;
        block[0] = static_cast<uint8_t>(length >> 8);
        block[1] = static_cast<uint8_t>(length);
        block[2] = static_cast<uint8_t>(TrackControl(track) | (track.isrcPresent ? 0x80 : 0));
        if (track.isrcPresent)
            PackIsrc(track.isrc, block + 3);
        if (point.track == kLeadOutTrack)
            return i + 1 == cue.points.size() ? kOk : kCueSheetRejected;

        if (++trackIndex >= disc->tracks.size())
            return kCueSheetRejected;
        blockTrack = point.track;
        blockStart = list.size();
        // If a new track's first point is index 0, the new block starts with no address, because
        // that point only closes the block before. A first point with any other index is listed
        // again as the new block's first address.
        if (!fits(kBlockHeader + (point.index != 0 ? kAddressBytes : 0)))
            return kCueSheetRejected;
        list.resize(list.size() + kBlockHeader, 0);
        if (point.index != 0)
            Put32(list, MsfBytesToLba(point.msf.data()));
    }
    // The cue never reached the lead-out.
    return kCueSheetRejected;
}

}  // namespace

int BuildAddressList(const CueData& cue, std::vector<uint8_t>& list, size_t capacity)
{
    list.clear();
    const int code = BuildInto(cue, list, capacity);
    // Cleared so that a rejected cue leaves no partial list for the caller.
    if (code != kOk)
        list.clear();
    return code;
}

}  // namespace orvane::recording
