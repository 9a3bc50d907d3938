/*
 * Spreads each 18-byte CD-TEXT pack over 24 six-bit R-W symbols, turning three bytes into four at
 * a time. For example, FFh, 00h, 00h become 63, 48, 0, 0.
 */
#include "recording/layout/cd_text.h"

namespace orvane::recording {

void PackRwSubcode(uint8_t* out, const uint8_t* in)
{
    for (int group = 0; group < 6; ++group) {
        const uint8_t a = in[3 * group];
        const uint8_t b = in[3 * group + 1];
        const uint8_t c = in[3 * group + 2];
        out[4 * group] = static_cast<uint8_t>(a >> 2);
        out[4 * group + 1] = static_cast<uint8_t>(((a & 3) << 4) | (b >> 4));
        out[4 * group + 2] = static_cast<uint8_t>(((b & 15) << 2) | (c >> 6));
        out[4 * group + 3] = static_cast<uint8_t>(c & 63);
    }
}

}  // namespace orvane::recording
