#pragma once
// What a drive adds to a cooked data block when it records it: the error detection code and the
// P and Q parity of the CD-ROM sector. (The engine has its own sector builder for the host side;
// the drive's is kept apart so the emulator depends on nothing above the platform layer.)

#include <cstdint>

namespace orvane::platform::emulated {

// Each takes a 2352-byte sector whose sync, header, mode, subheader and user data are in place.
// Mode 1 and mode 2 form 1 get EDC and P/Q parity (form 1 with its header counted as zero),
// mode 2 form 2 gets its EDC.
void FinishMode1Sector(uint8_t* sector);
void FinishForm1Sector(uint8_t* sector);
void FinishForm2Sector(uint8_t* sector);

}  // namespace orvane::platform::emulated

namespace orvane::platform::emulated {

// Undoes (or applies: it is its own inverse) the scrambling of bytes 12-2351 of a data sector,
// as a drive does between the host's raw sectors and the disc.
void ScrambleRawSector(uint8_t* sector);

}  // namespace orvane::platform::emulated
