// Disc-at-once on the two MMC models that take the vendor address list (EDh) instead of an MMC
// cue sheet.

#include <vector>

#include "recording/families/mmc/mmc_recorder.h"
#include "recording/layout/address_list.h"

namespace orvane::recording {

namespace {

// Opcode of the vendor address-list command that takes the place of the MMC cue sheet.
constexpr uint8_t kVendorCueSheet = 0xED;

}  // namespace

int MmcRecorder::SendVendorCueSheet(const uint8_t* list, uint16_t length, uint8_t dataMode)
{
    // A data mode with no address-list code returns that negative result before anything is sent.
    // The mode code goes in CDB byte 6 and the list length in bytes 7-8, high byte first.
    const int mode = AddressListModeCode(dataMode);
    if (mode < 0)
        return mode;
    const uint8_t cdb[10] = {kVendorCueSheet, LunBits(), 0, 0, 0, 0, static_cast<uint8_t>(mode),
                             static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0};
    return ExecuteCommand(kCmdDataOut, cdb, 10, const_cast<uint8_t*>(list), length);
}

// Only kInvalidDataType from the send passes through unchanged; every other failure becomes
// kCueSheetRejected. The first track's data mode is read with front(), so the cue must hold at
// least one track.
int MmcRecorder::BuildVendorCueSheetMmc(const CueData& cue)
{
    std::vector<uint8_t> list;
    const int built = BuildAddressList(cue, list);
    if (built != kOk)
        return built;
    const int code = SendVendorCueSheet(list.data(), static_cast<uint16_t>(list.size()),
                                        cue.discInfo->tracks.front().dataMode);
    if (code == kInvalidDataType)
        return code;
    return code == kOk ? kOk : kCueSheetRejected;
}

}  // namespace orvane::recording
