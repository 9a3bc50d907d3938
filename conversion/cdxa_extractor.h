#pragma once
// The video-CD extractor. The MPEG files of a video CD (the ".DAT" files a PC shows on such a
// disc) are RIFF files of form "CDXA" holding the disc's raw 2352-byte Mode 2 sectors; this
// copies the 2324 bytes of user data of each sector into a plain MPEG file, leaving out the
// all-zero sectors at the start and at the end of the track.

#include <cstdint>
#include <filesystem>

namespace orvane::conversion {

enum : int {
    CDXA_OK = 0,
    CDXA_ERR_SOURCE = -1,       // the source can't be opened for reading
    CDXA_ERR_DESTINATION = -2,  // the destination can't be created or written
    CDXA_ERR_FORMAT = -3,       // a chunk id that isn't RIFF/CDXA/fmt /data, or a short read
};

// Extracts `source` into `destination` (created or emptied). Returns one of the codes above.
// On a format error the destination keeps what was written before it.
int ExtractCdxaToMpeg(const std::filesystem::path& source, const std::filesystem::path& destination);

// Sector geometry.
inline constexpr int64_t kCdxaSectorSize = 2352;
inline constexpr int64_t kCdxaUserDataOffset = 24;
inline constexpr int64_t kCdxaUserDataSize = 2324;

// The most chunk headers one file may have before it's refused as malformed; a real one has four.
inline constexpr int kCdxaMaxChunks = 1024;

}  // namespace orvane::conversion
