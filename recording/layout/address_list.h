#pragma once
// The per-track address list of the vendor disc-at-once command (EDh): the form of cue that some
// MMC models and the older cue recorders take instead of an MMC cue sheet. One block per track:
//
//   bytes 0-1   the block's length (16 + 4 x the addresses before the closing one), big-endian
//   byte 2      the track's control nibble, plus 80h when the track has an ISRC
//   bytes 3-11  the ISRC: characters 0-4 minus 30h, then characters 5-11 packed two per byte
//   byte 12...  the track's index points as 32-bit big-endian LBAs, closed by the address of the
//               next track's first point (or of the lead-out)

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recording/layout/disc_layout.h"

namespace orvane::recording {

// The buffer the drives of this command keep for the list.
inline constexpr size_t kAddressListCapacity = 6400;

// Nine bytes of a packed ISRC into out[0..8].
void PackIsrc(const std::array<char, 12>& isrc, uint8_t* out);

// Builds the list from the cue into `list`. The first cue point (the start of the first track's
// pregap) is not listed. Every track must have 2352-byte blocks (else -143); a cue that is not a
// run of tracks ending in the lead-out, that has more tracks than its disc description, or a list
// that would not fit `capacity` bytes gives -314. Nothing is sent here.
int BuildAddressList(const CueData& cue, std::vector<uint8_t>& list,
                     size_t capacity = kAddressListCapacity);

// The data-mode code of the command's disc type byte: 0 for audio, 2 for mode 1, 3 for mode 2
// (XA), 4 for mode 2 (CD-I); -144 for any other mode.
int AddressListModeCode(uint8_t dataMode);

}  // namespace orvane::recording
