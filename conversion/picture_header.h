#pragma once
// The size a picture file claims, read from its header before any pixel is decoded. A picture
// library allocates the whole picture from what the header says, so a file of a few kilobytes
// claiming 65535 x 65535 pixels would cost gigabytes before the loading fails.

#include <FreeImage.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace orvane::conversion {

// A picture the library loaded, unloaded when it goes.
struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

struct PictureSize {
    uint64_t width = 0;
    uint64_t height = 0;
};

// The largest picture converted: at most this many pixels, and no side longer than kMaxPictureSide.
inline constexpr uint64_t kMaxPicturePixels = 100'000'000;
inline constexpr uint64_t kMaxPictureSide = 32'768;

// The size the header of `path`, a picture of `format`, claims (for a picture of several
// pictures, the largest the loader allocates for the first one); none when the header can't be
// read or the format keeps no size in its header.
std::optional<PictureSize> ReadPictureSize(FREE_IMAGE_FORMAT format, const std::filesystem::path& path);

// True when a picture of this size may be decoded.
inline bool IsSanePictureSize(const PictureSize& s)
{
    return s.width <= kMaxPictureSide && s.height <= kMaxPictureSide &&
           s.width * s.height <= kMaxPicturePixels;
}

}  // namespace orvane::conversion
