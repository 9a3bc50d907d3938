#include "conversion/picture_header.h"

#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace orvane::conversion {

namespace {

// Sequential reads of a file's header; every read is checked, a short one fails.
class HeaderReader {
public:
    explicit HeaderReader(const std::filesystem::path& path) : in_(path, std::ios::binary) {}

    bool Read(void* buf, size_t n)
    {
        return bool(in_.read(static_cast<char*>(buf), std::streamsize(n)));
    }
    bool Skip(uint64_t n) { return n <= INT64_MAX && bool(in_.seekg(std::streamoff(n), std::ios::cur)); }
    bool Seek(uint64_t at) { return at <= INT64_MAX && bool(in_.seekg(std::streamoff(at), std::ios::beg)); }
    bool U8(uint32_t& v)
    {
        uint8_t b = 0;
        if (!Read(&b, 1))
            return false;
        v = b;
        return true;
    }
    bool Le16(uint32_t& v) { return Number(v, 2, false); }
    bool Be16(uint32_t& v) { return Number(v, 2, true); }
    bool Le32(uint32_t& v) { return Number(v, 4, false); }
    bool Be32(uint32_t& v) { return Number(v, 4, true); }
    bool Tag(char (&tag)[4]) { return Read(tag, 4); }

private:
    bool Number(uint32_t& v, int bytes, bool bigEndian)
    {
        uint8_t b[4] = {};
        if (!Read(b, size_t(bytes)))
            return false;
        v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint32_t(b[bigEndian ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
        return true;
    }

    std::ifstream in_;
};

bool Is(const char (&tag)[4], const char* name) { return std::memcmp(tag, name, 4) == 0; }

PictureSize Larger(PictureSize a, PictureSize b)
{
    return {std::max(a.width, b.width), std::max(a.height, b.height)};
}

// GIF: the logical screen and the first picture's own size (the loader allocates by the one or
// the other); extension blocks before the first picture are skipped.
std::optional<PictureSize> GifSize(HeaderReader& r)
{
    char sig[6];
    uint32_t w = 0, h = 0, flags = 0, skip = 0;
    if (!r.Read(sig, 6) || (std::memcmp(sig, "GIF87a", 6) != 0 && std::memcmp(sig, "GIF89a", 6) != 0) ||
        !r.Le16(w) || !r.Le16(h) || !r.U8(flags) || !r.Skip(2))
        return std::nullopt;
    const PictureSize screen{w, h};
    if ((flags & 0x80) && !r.Skip(3u << ((flags & 7) + 1)))
        return std::nullopt;
    for (;;) {
        uint32_t block = 0;
        if (!r.U8(block))
            return std::nullopt;
        if (block == 0x2C) {  // image descriptor: left, top, width, height
            if (!r.Skip(4) || !r.Le16(w) || !r.Le16(h))
                return std::nullopt;
            return Larger(screen, {w, h});
        }
        if (block != 0x21 || !r.Skip(1))  // anything but an extension: no picture follows
            return std::nullopt;
        do {
            if (!r.U8(skip) || !r.Skip(skip))
                return std::nullopt;
        } while (skip != 0);
    }
}

// SGI: magic 474, then storage, bytes per channel, dimension, x size and y size.
std::optional<PictureSize> SgiSize(HeaderReader& r)
{
    uint32_t magic = 0, w = 0, h = 0;
    if (!r.Be16(magic) || magic != 474 || !r.Skip(4) || !r.Be16(w) || !r.Be16(h))
        return std::nullopt;
    return PictureSize{w, h};
}

// DDS: "DDS ", header size, flags, height, width.
std::optional<PictureSize> DdsSize(HeaderReader& r)
{
    char tag[4];
    uint32_t w = 0, h = 0;
    if (!r.Tag(tag) || !Is(tag, "DDS ") || !r.Skip(8) || !r.Le32(h) || !r.Le32(w))
        return std::nullopt;
    return PictureSize{w, h};
}

// WBMP: multi-byte integers of 7 bits each; type 0 without extension headers.
bool MultiByte(HeaderReader& r, uint64_t& v)
{
    v = 0;
    for (int i = 0; i < 5; ++i) {
        uint32_t b = 0;
        if (!r.U8(b))
            return false;
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

std::optional<PictureSize> WbmpSize(HeaderReader& r)
{
    uint64_t type = 0, w = 0, h = 0;
    uint32_t fixed = 0;
    if (!MultiByte(r, type) || type != 0 || !r.U8(fixed) || (fixed & 0x80) || !MultiByte(r, w) ||
        !MultiByte(r, h))
        return std::nullopt;
    return PictureSize{w, h};
}

// IFF: the bitmap header chunk ("BMHD") of an "ILBM" or "PBM " form.
std::optional<PictureSize> IffSize(HeaderReader& r)
{
    char tag[4];
    uint32_t size = 0;
    if (!r.Tag(tag) || !Is(tag, "FORM") || !r.Skip(4) || !r.Tag(tag) || !(Is(tag, "ILBM") || Is(tag, "PBM ")))
        return std::nullopt;
    for (int chunks = 0; chunks < 1024; ++chunks) {
        if (!r.Tag(tag) || !r.Be32(size))
            return std::nullopt;
        if (Is(tag, "BMHD")) {
            uint32_t w = 0, h = 0;
            if (!r.Be16(w) || !r.Be16(h))
                return std::nullopt;
            return PictureSize{w, h};
        }
        if (!r.Skip(uint64_t(size) + (size & 1)))
            return std::nullopt;
    }
    return std::nullopt;
}

// MNG: the animation's frame, and the first embedded picture's own header ("IHDR" or "JHDR"),
// which is what the loader decodes.
std::optional<PictureSize> MngSize(HeaderReader& r)
{
    static constexpr uint8_t kSignature[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t sig[8];
    if (!r.Read(sig, 8) || std::memcmp(sig, kSignature, 8) != 0)
        return std::nullopt;
    PictureSize size;
    for (int chunks = 0; chunks < 1024; ++chunks) {
        char tag[4];
        uint32_t length = 0, w = 0, h = 0;
        if (!r.Be32(length) || !r.Tag(tag))
            return std::nullopt;
        if (Is(tag, "MHDR") || Is(tag, "IHDR") || Is(tag, "JHDR")) {
            if (length < 8 || !r.Be32(w) || !r.Be32(h))
                return std::nullopt;
            size = Larger(size, {w, h});
            if (!Is(tag, "MHDR"))
                return size;
            length -= 8;
        }
        if (!r.Skip(uint64_t(length) + 4))  // the chunk's data and its check sum
            return std::nullopt;
    }
    return std::nullopt;
}

// A JPEG 2000 code stream at the reader's position: the start marker, then the size marker
// with the reference grid and the picture's offset on it.
std::optional<PictureSize> CodeStreamSize(HeaderReader& r)
{
    uint32_t soc = 0, siz = 0, w = 0, h = 0, x0 = 0, y0 = 0;
    if (!r.Be16(soc) || soc != 0xFF4F || !r.Be16(siz) || siz != 0xFF51 || !r.Skip(4) || !r.Be32(w) ||
        !r.Be32(h) || !r.Be32(x0) || !r.Be32(y0) || x0 > w || y0 > h)
        return std::nullopt;
    return PictureSize{w - x0, h - y0};
}

// JP2: the boxes up to the code stream box ("jp2c").
std::optional<PictureSize> Jp2Size(HeaderReader& r)
{
    uint64_t at = 0;
    for (int boxes = 0; boxes < 1024; ++boxes) {
        char tag[4];
        uint32_t length = 0;
        if (!r.Seek(at) || !r.Be32(length) || !r.Tag(tag))
            return std::nullopt;
        uint64_t header = 8, boxLength = length;
        if (length == 1) {
            uint32_t hi = 0, lo = 0;
            if (!r.Be32(hi) || !r.Be32(lo))
                return std::nullopt;
            boxLength = uint64_t(hi) << 32 | lo;
            header = 16;
        }
        if (Is(tag, "jp2c"))
            return CodeStreamSize(r);
        if (length == 0 || boxLength < header)  // a box to the end of the file, or a broken one
            return std::nullopt;
        at += boxLength;
    }
    return std::nullopt;
}

// XBM: C source whose first lines define NAME_width and NAME_height.
std::optional<PictureSize> XbmSize(HeaderReader& r)
{
    std::string text(4096, '\0');
    size_t got = 0;
    for (uint32_t c = 0; got < text.size() && r.U8(c);)
        text[got++] = char(c);
    text.resize(got);
    auto number = [&](const char* suffix) -> std::optional<uint64_t> {
        const size_t at = text.find(suffix);
        if (at == std::string::npos)
            return std::nullopt;
        size_t i = at + std::strlen(suffix);
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        uint64_t v = 0;
        size_t digits = 0;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 12; ++i, ++digits)
            v = v * 10 + uint64_t(text[i] - '0');
        if (digits == 0 || digits == 12)
            return std::nullopt;
        return v;
    };
    const auto w = number("_width");
    const auto h = number("_height");
    if (!w || !h)
        return std::nullopt;
    return PictureSize{*w, *h};
}

}  // namespace

std::optional<PictureSize> ReadPictureSize(FREE_IMAGE_FORMAT format, const std::filesystem::path& path)
{
    // Most of the library's loaders can read the header alone.
    if (FreeImage_FIFSupportsNoPixels(format)) {
        Bitmap header(FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS));
        if (!header)
            return std::nullopt;
        return PictureSize{FreeImage_GetWidth(header.get()), FreeImage_GetHeight(header.get())};
    }
    HeaderReader r(path);
    switch (format) {
    case FIF_KOALA:
        return PictureSize{320, 200};  // the format's one size
    case FIF_GIF:
        return GifSize(r);
    case FIF_SGI:
        return SgiSize(r);
    case FIF_DDS:
        return DdsSize(r);
    case FIF_WBMP:
        return WbmpSize(r);
    case FIF_IFF:
        return IffSize(r);
    case FIF_MNG:
        return MngSize(r);
    case FIF_J2K:
        return CodeStreamSize(r);
    case FIF_JP2:
        return Jp2Size(r);
    case FIF_XBM:
        return XbmSize(r);
    default:
        // Raw fax pages keep no size at all, and a PICT's pictures have sizes of their own,
        // deep in its drawing commands.
        return std::nullopt;
    }
}

}  // namespace orvane::conversion
