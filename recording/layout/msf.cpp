/*
 * Converts between minute-second-frame times, frame counts and block addresses, and between BCD
 * and binary bytes.
 */
#include "recording/layout/msf.h"

namespace orvane::recording {

int MsfToLba(int minute, int second, int frame)
{
    const int frames = minute * kFramesPerMinute + second * kFramesPerSecond + frame;
    // Minutes 90 and up are read as lead-in times before address zero, so they use the lead-in
    // offset instead of the usual one.
    return minute >= 90 ? frames - kLeadInOffset : frames - kMsfOffset;
}

int MsfBytesToLba(const uint8_t* msf)
{
    return MsfToLba(msf[0], msf[1], msf[2]);
}

void LbaToMsf(int lba, uint8_t* out)
{
    // This is the reverse choice: addresses below minus the usual offset take the lead-in offset.
    const int value = lba < -kMsfOffset ? lba + kLeadInOffset : lba + kMsfOffset;
    FramesToMsf(value, out);
}

int MsfToFrames(const uint8_t* msf)
{
    return msf[0] * kFramesPerMinute + msf[1] * kFramesPerSecond + msf[2];
}

void FramesToMsf(int frames, uint8_t* out)
{
    out[0] = static_cast<uint8_t>(frames / kFramesPerMinute);
    out[1] = static_cast<uint8_t>((frames % kFramesPerMinute) / kFramesPerSecond);
    out[2] = static_cast<uint8_t>(frames % kFramesPerSecond);
}

int CompareMsf(const uint8_t* msf, int minute, int second, int frame)
{
    const int a = MsfToFrames(msf);
    const int b = minute * kFramesPerMinute + second * kFramesPerSecond + frame;
    return a < b ? -1 : (a > b ? 1 : 0);
}

int MsfDistance(const uint8_t* a, const uint8_t* b)
{
    return MsfToFrames(b) - MsfToFrames(a);
}

uint8_t BcdToBin(uint8_t bcd)
{
    return static_cast<uint8_t>((bcd & 0x0F) + 10 * (bcd >> 4));
}

uint8_t BinToBcd(unsigned value)
{
    // Values above 99 saturate, so 123 becomes 99 and is stored as 99h; 42 becomes 42h.
    if (value > 99) value = 99;
    return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

}  // namespace orvane::recording
