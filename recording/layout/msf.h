#pragma once
// Conversions between logical block addresses, minute-second-frame times and BCD that the whole
// recording engine uses. A CD has 75 frames a second; LBA 0 is 00:02:00, and times of 90 minutes
// and more stand for the lead-in, which lies before LBA -150.

#include <cstdint>

namespace orvane::recording {

inline constexpr int kFramesPerSecond = 75;
inline constexpr int kFramesPerMinute = 60 * kFramesPerSecond;  // 4500
inline constexpr int kMsfOffset = 150;                          // LBA 0 is 00:02:00
inline constexpr int kLeadInOffset = 450150;                    // 100 minutes + 150 frames

int MsfToLba(int minute, int second, int frame);
// `msf` points at three bytes: minute, second, frame (plain numbers, not BCD).
int MsfBytesToLba(const uint8_t* msf);
// Writes minute, second and frame of `lba` to out[0..2].
void LbaToMsf(int lba, uint8_t* out);
// Frames counted from 00:00:00, without the 150-frame offset.
int MsfToFrames(const uint8_t* msf);
void FramesToMsf(int frames, uint8_t* out);
// -1, 0 or 1 as the time in `msf` is before, equal to or after minute:second:frame.
int CompareMsf(const uint8_t* msf, int minute, int second, int frame);
// Frames from the time in `a` to the time in `b` (both three bytes, minute first).
int MsfDistance(const uint8_t* a, const uint8_t* b);

uint8_t BcdToBin(uint8_t bcd);
// Values above 99 become 99.
uint8_t BinToBcd(unsigned value);

// Ceiling of a / b for positive b.
constexpr int64_t DivCeil(int64_t a, int64_t b) { return a / b + ((a % b != 0 && (a > 0) == (b > 0)) ? 1 : 0); }

}  // namespace orvane::recording
