#include "conversion/cdxa_extractor.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace orvane::conversion {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool ReadExact(std::FILE* f, void* buf, size_t n) { return std::fread(buf, 1, n, f) == n; }

bool ReadLe32(std::FILE* f, uint32_t& value)
{
    uint8_t b[4];
    if (!ReadExact(f, b, 4))
        return false;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// The sectors of a "data" chunk: user data from the first to the last sector that holds any
// non-zero byte.
int CopyDataChunk(std::FILE* src, std::FILE* dst)
{
    uint32_t size = 0;
    if (!ReadLe32(src, size))
        return CDXA_ERR_FORMAT;
    const int64_t sectors = size / kCdxaSectorSize;
    int64_t first = -1, last = -1;
    std::array<uint8_t, kCdxaSectorSize> sector;
    for (int64_t i = 0; i < sectors; ++i) {
        if (!ReadExact(src, sector.data(), sector.size()))
            return CDXA_ERR_FORMAT;
        const uint8_t* user = sector.data() + kCdxaUserDataOffset;
        const bool empty = std::all_of(user, user + kCdxaUserDataSize, [](uint8_t b) { return b == 0; });
        if (!empty) {
            if (first < 0)
                first = i;
            last = i;
        }
        // Zero sectors before the first payload are left out; later ones are kept for now and
        // cut off at the end when nothing follows them.
        if (first >= 0 && std::fwrite(user, 1, kCdxaUserDataSize, dst) != size_t(kCdxaUserDataSize))
            return CDXA_ERR_DESTINATION;
    }
    if (std::fflush(dst) != 0)
        return CDXA_ERR_DESTINATION;
    const off_t keep = first < 0 ? 0 : off_t((last - first + 1) * kCdxaUserDataSize);
    if (ftello(dst) > keep && ftruncate(fileno(dst), keep) != 0)
        return CDXA_ERR_DESTINATION;
    return CDXA_OK;
}

// Opens `path` for reading when it is a regular file. The opening doesn't wait: a FIFO without
// a writer would otherwise hold it for good.
File OpenRegularFile(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    File f(::fdopen(fd, "rb"));
    if (!f)
        ::close(fd);
    return f;
}

}  // namespace

int ExtractCdxaToMpeg(const std::filesystem::path& source, const std::filesystem::path& destination)
{
    File src(OpenRegularFile(source));
    if (!src)
        return CDXA_ERR_SOURCE;
    File dst(std::fopen(destination.c_str(), "wb"));
    if (!dst)
        return CDXA_ERR_DESTINATION;

    // Each chunk tells how many chunk headers follow it: "RIFF" one (the form), "CDXA" two (the
    // format and the data chunk), "fmt " and "data" none. Reading them depth-first is the same as
    // keeping one count of headers still to read, so a file of nested headers costs a counter,
    // not a stack frame each; and the count of headers read is bounded.
    int status = CDXA_OK;
    int64_t pending = 1;
    for (int chunks = 0; pending > 0 && status == CDXA_OK; ++chunks) {
        --pending;
        char id[4] = {0, 0, 0, 0};  // bytes not read stay 0 and match no chunk
        std::fread(id, 1, 4, src.get());
        if (chunks >= kCdxaMaxChunks) {
            status = CDXA_ERR_FORMAT;
        } else if (std::memcmp(id, "RIFF", 4) == 0) {
            uint32_t riffSize = 0;
            status = ReadLe32(src.get(), riffSize) ? CDXA_OK : CDXA_ERR_FORMAT;
            pending += 1;
        } else if (std::memcmp(id, "CDXA", 4) == 0) {
            pending += 2;
        } else if (std::memcmp(id, "fmt ", 4) == 0) {
            uint32_t n = 0;
            if (!ReadLe32(src.get(), n) || fseeko(src.get(), off_t(n) + (n & 1), SEEK_CUR) != 0)
                status = CDXA_ERR_FORMAT;
        } else if (std::memcmp(id, "data", 4) == 0) {
            status = CopyDataChunk(src.get(), dst.get());
        } else {
            status = CDXA_ERR_FORMAT;
        }
    }
    if (std::fclose(dst.release()) != 0 && status == CDXA_OK)
        status = CDXA_ERR_DESTINATION;
    return status;
}

}  // namespace orvane::conversion
