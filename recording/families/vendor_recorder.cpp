/*
 * Wraps the base recorder's command and mode-page calls for the vendor families. VendorCdb builds
 * a CDB, and the Send helpers pass it to ExecuteCommand with the data-in, data-out, direct and
 * writing flags. SensePage and SelectSensed fit together: a page is sensed with its header, edited
 * in place, then sent back whole with the header cleared. SelectPage instead sends a page built
 * from scratch behind a zeroed header.
 */
#include "recording/families/vendor_recorder.h"

#include <algorithm>
#include <cstring>

namespace orvane::recording {

namespace {

constexpr uint8_t kModeHeader = 4;
constexpr uint8_t kPageCodeMask = 0x3F;

}  // namespace

VendorRecorder::Cdb10 VendorRecorder::VendorCdb(uint8_t opcode, bool lun) const
{
    Cdb10 c;
    c.bytes[0] = opcode;
    // Only byte 1 is set here. The caller fills bytes 2-9, which the Cdb10 initializer leaves
    // zero.
    c.bytes[1] = lun ? LunBits() : 0;
    return c;
}

int VendorRecorder::SendVendor(const uint8_t* cdb, uint8_t length)
{
    return ExecuteCommand(0, cdb, length, nullptr, 0);
}

int VendorRecorder::SendVendorIn(const uint8_t* cdb, uint8_t length, void* data, uint32_t bytes,
                                 bool direct)
{
    return ExecuteCommand(kCmdDataIn | (direct ? uint32_t{kCmdDirect} : 0u), cdb, length, data, bytes);
}

int VendorRecorder::SendVendorOut(const uint8_t* cdb, uint8_t length, const void* data,
                                  uint32_t bytes, bool direct, bool writing)
{
    return ExecuteCommand(kCmdDataOut | (direct ? uint32_t{kCmdDirect} : 0u) |
                              (writing ? uint32_t{kCmdWriting} : 0u),
                          cdb, length, const_cast<void*>(data), bytes);
}

int VendorRecorder::SelectPage(const uint8_t* page, uint8_t pageBytes)
{
    uint8_t list[kModeHeader + 255] = {};
    // The page is capped so that header plus page fits the one-byte MODE SELECT(6) length. A
    // pageBytes of 255 sends 251 page bytes, for a length of 255.
    const uint8_t n = std::min<uint8_t>(pageBytes, 255 - kModeHeader);
    std::memcpy(list + kModeHeader, page, n);
    return ModeSelect6(list, static_cast<uint8_t>(kModeHeader + n), true);
}

int VendorRecorder::SelectSensed(uint8_t* list, uint8_t length)
{
    std::memset(list, 0, std::min<uint8_t>(length, kModeHeader));
    return ModeSelect6(list, length, true);
}

int VendorRecorder::SensePage(uint8_t pageCode, uint8_t* out, uint8_t length)
{
    size_t received = 0;
    const int code = ModeSense6(out, length, pageCode, 0, false, &received);
    // Negative engine codes pass through unchanged. Any other result that is not kOk is reported
    // as a data over/underrun.
    if (code != kOk)
        return code < 0 ? code : kDataOverUnderrun;
    // The page's fields are read and sent back at fixed places: a shorter page, or another one,
    // would have them read from the cleared buffer and written to the drive as zeros.
    if (length < kModeHeader || received < size_t(length - kModeHeader) ||
        (out[kModeHeader] & kPageCodeMask) != pageCode)
        return kDataOverUnderrun;
    return kOk;
}

void VendorRecorder::FlushAndAllowRemoval()
{
    SynchronizeCache(false);
    PreventAllowRemoval(false);
}

}  // namespace orvane::recording
