#include "conversion/picture_converter.h"

#include "conversion/converter_notifier.h"
#include "conversion/picture_header.h"
#include "platform/descriptors.h"
#include "platform/write_out.h"

#include <FreeImage.h>
#include <unistd.h>

#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace orvane::conversion {

namespace {

struct MemoryDeleter {
    void operator()(FIMEMORY* m) const { FreeImage_CloseMemory(m); }
};
using Memory = std::unique_ptr<FIMEMORY, MemoryDeleter>;

// The picture format a file name names. Only the last component is given to FreeImage, which
// looks for the last '.' in whatever it gets: "/holiday.png/notes" must not count as a PNG.
FREE_IMAGE_FORMAT FormatFromName(const fs::path& path)
{
    return FreeImage_GetFIFFromFilename(path.filename().c_str());
}

// How many pages the picture has: 1 for formats without pages (or when it can't be opened as a
// multi-page picture at all), so only a real second page refuses the file. Opened read-only:
// looking must never write the source back.
int PageCount(FREE_IMAGE_FORMAT format, const fs::path& path)
{
    FIMULTIBITMAP* multi = FreeImage_OpenMultiBitmap(format, path.c_str(), FALSE, TRUE, FALSE, 0);
    if (!multi)
        return 1;
    const int pages = FreeImage_GetPageCount(multi);
    FreeImage_CloseMultiBitmap(multi, 0);
    return pages;
}

// JPEG takes 8-bit grey or palette and 24-bit colour. Anything else (1 or 4 bits, 16-bit colour,
// RGBA, 16 bits per channel, grey above 8 bits, floating point) is brought to 24 bits; grey and
// floating-point types go through the standard 8-bit type first.
Bitmap MakeJpegReady(Bitmap picture)
{
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(picture.get());
    if (type == FIT_RGB16 || type == FIT_RGBA16)
        return Bitmap(FreeImage_ConvertTo24Bits(picture.get()));
    if (type != FIT_BITMAP) {
        Bitmap standard(FreeImage_ConvertToStandardType(picture.get(), TRUE));
        if (!standard)
            return nullptr;
        picture = std::move(standard);
    }
    const unsigned bpp = FreeImage_GetBPP(picture.get());
    if (bpp == 8 || bpp == 24)
        return picture;
    return Bitmap(FreeImage_ConvertTo24Bits(picture.get()));
}

// Puts the encoded picture in place of `destination` through the write-out: a write that fails (a
// full disk among other causes) leaves the destination as it was and nothing else behind. Saving
// to the path itself would cut an existing file short before a byte is written, and loses a failed
// flush at its close. The write-out's failure, or none when the encoded picture can't be had.
std::optional<platform::WriteOut::Failure> WriteInPlaceOf(const fs::path& destination, FIMEMORY* encoded)
{
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!FreeImage_AcquireMemory(encoded, &data, &size))
        return std::nullopt;
    return platform::ReplaceFile(destination, [&](int fd) { return platform::WriteAll(fd, data, size); });
}

}  // namespace

MediaStatus CPictureConverter::CheckFile(const fs::path& path) const
{
    // An empty file holds no picture, whatever its name: there is nothing to play or convert.
    std::error_code ec;
    if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0)
        return MEDIA_UNUSABLE;
    switch (FormatFromName(path)) {
    case FIF_UNKNOWN:
        return MEDIA_UNUSABLE;
    case FIF_JPEG:
        return MEDIA_PLAYABLE;
    default:
        return MEDIA_NEEDS_CONVERSION;
    }
}

bool CPictureConverter::Convert(const fs::path& source, const fs::path& destination)
{
    std::optional<platform::WriteOut::Failure> written;
    std::error_code ec;
    // Writing over the source would lose it if the save failed half way; and only a regular file
    // is read (a FIFO would wait for a writer forever).
    if (fs::is_regular_file(source, ec) && !platform::SameFile(source, destination)) {
        const FREE_IMAGE_FORMAT format = FormatFromName(source);
        // The size its header claims decides before a pixel is decoded: the library allocates
        // the whole picture from that claim.
        std::optional<PictureSize> size;
        if (format != FIF_UNKNOWN && PageCount(format, source) == 1)
            size = ReadPictureSize(format, source);
        if (size && IsSanePictureSize(*size)) {
            if (Bitmap picture{FreeImage_Load(format, source.c_str(), 0)}) {
                Bitmap ready = MakeJpegReady(std::move(picture));
                Memory jpeg{FreeImage_OpenMemory(nullptr, 0)};
                if (ready && jpeg && FreeImage_SaveToMemory(FIF_JPEG, ready.get(), jpeg.get(), 0))
                    written = WriteInPlaceOf(destination, jpeg.get());
            }
        }
    }
    const bool ok = written && written->step == platform::WriteOut::Step::kNone;
    if (!ok && notifier) {
        if (written)
            notifier->ShowNotPlaced(destination, *written);
        else
            notifier->ShowText(kTextConversionFailed);
    }
    return ok;
}

}  // namespace orvane::conversion
