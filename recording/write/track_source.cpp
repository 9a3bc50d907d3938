/*
 * Finds and opens the bytes of a track's source file. OpenTrackSourceFile accepts only a regular
 * file. For WAVE and AIFF it walks the chunk list to find where the samples start and how many
 * bytes they take, and it accepts only 16-bit, two-channel, 44100 Hz sound; other types count the
 * whole file. It then closes the file and returns the offset and length, and CreateFileSource
 * later reopens the file and seeks to that offset for the data pump.
 */
#include "recording/write/track_source.h"

#include "recording/scsi/msgvec.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::recording {

namespace {

constexpr uint64_t k4GiB = uint64_t(1) << 32;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Compares four bytes; the fifth char of id is the literal's terminator and is not compared.
bool Is(const uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

// Walks the chunks after a 12-byte file header up to the data chunk. `format` tests the format
// chunk's body; `dataSkip` is the number of bytes at the data chunk's start that are not samples.
template <typename ReadSize, typename FormatTest>
bool FindDataChunk(FileSource& file, const char (&formatId)[5], const char (&dataId)[5],
                   uint32_t dataSkip, ReadSize readSize, FormatTest formatOk, uint64_t& dataOffset,
                   uint64_t& length)
{
    // pos is the file offset of the next byte to read. It starts past the 12-byte file header the
    // caller already read, and each chunk advances it by the 8-byte chunk header and the body, so
    // it tracks the file position.
    const uint64_t fileSize = file.GetSize();
    uint64_t pos = 12;
    bool haveFormat = false;
    std::array<uint8_t, 8> header{};
    while (file.Read(header.data(), header.size())) {
        pos += header.size();
        const uint32_t size = readSize(header.data() + 4);
        if (Is(header.data(), formatId)) {
            std::array<uint8_t, 82> body{};
            // The size test runs first so a body never overruns the 82-byte array; the body test
            // then checks the fields.
            if (!formatOk(size) || !file.Read(body.data(), size) || !formatOk(size, body.data()))
                return false;
            pos += size;
            haveFormat = true;
        } else if (Is(header.data(), dataId)) {
            // The data is read as the format chunk describes it, so that chunk comes first.
            if (!haveFormat || size < dataSkip || pos + size > fileSize)
                return false;
            dataOffset = pos + dataSkip;
            length = size - dataSkip;
            return true;
        } else {
            // Any other chunk is passed over.
            if (!file.SeekFromCurrent(size))
                return false;
            pos += size;
        }
    }
    // Reaching the end of the file, or a short header read, before a data chunk is found counts as
    // failure.
    return false;
}

}  // namespace

std::unique_ptr<FileSource> FileSource::Open(const std::string& path)
{
    // O_NONBLOCK: opening a FIFO (or a device) must not wait for a writer; anything but a
    // regular file is refused below, and the regular file is then read blocking as usual.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    // Only a regular file is accepted. F_SETFL with 0 clears O_NONBLOCK, so later reads block.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::unique_ptr<FileSource>(new FileSource(fd, path));
}

FileSource::~FileSource() { Close(); }

// Loops until count bytes are read and retries reads interrupted by a signal. End of file or an
// error before then returns false, so a file shorter than asked fails.
bool FileSource::Read(void* buffer, size_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        ssize_t n = ::read(fd_, out, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        count -= size_t(n);
    }
    return true;
}

// Closing twice is harmless: fd_ becomes -1, so the destructor's call after an explicit Close does
// nothing.
bool FileSource::Close()
{
    if (fd_ < 0)
        return true;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
}

bool FileSource::Seek(int64_t offset, int whence) { return ::lseek(fd_, offset, whence) >= 0; }
bool FileSource::SeekFromStart(int64_t offset) { return Seek(offset, SEEK_SET); }
bool FileSource::SeekFromCurrent(int64_t offset) { return Seek(offset, SEEK_CUR); }
bool FileSource::SeekFromEnd(int64_t offset) { return Seek(offset, SEEK_END); }

// Gives 0 when fstat fails. That fails the RIFF and FORM size checks for any nonzero declared
// size, and it makes a raw file look empty.
uint64_t FileSource::GetSize()
{
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? uint64_t(st.st_size) : 0;
}

bool ParseWaveFile(FileSource& file, uint64_t& dataOffset, uint64_t& length)
{
    std::array<uint8_t, 12> head{};
    if (!file.SeekFromStart(0) || !file.Read(head.data(), head.size()))
        return false;
    // The declared RIFF size may not exceed the file's size.
    if (!Is(head.data(), "RIFF") || Le32(head.data() + 4) > file.GetSize() || !Is(head.data() + 8, "WAVE"))
        return false;
    auto fmtOk = [](uint32_t size, const uint8_t* f = nullptr) {
        if (size < 16 || size > 80)
            return false;
        // Requires format tag 1 (PCM), two channels, 44100 samples per second, 4-byte frames and
        // 16 bits per sample; any other WAVE format is refused.
        return !f || (Le16(f) == 1 && Le16(f + 2) == 2 && Le32(f + 4) == 44100 && Le16(f + 12) == 4 &&
                      Le16(f + 14) == 16);
    };
    return FindDataChunk(file, "fmt ", "data", 0, Le32, fmtOk, dataOffset, length);
}

bool ParseAiffFile(FileSource& file, uint64_t& dataOffset, uint64_t& length)
{
    std::array<uint8_t, 12> head{};
    if (!file.SeekFromStart(0) || !file.Read(head.data(), head.size()))
        return false;
    if (!Is(head.data(), "FORM") || Be32(head.data() + 4) > file.GetSize() || !Is(head.data() + 8, "AIFF"))
        return false;
    static constexpr uint8_t k44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    auto commOk = [](uint32_t size, const uint8_t* c = nullptr) {
        if (size < 18 || size > 82)
            return false;
        // Requires two channels and 16-bit samples, and the 10-byte sample rate field must match
        // k44100 byte for byte.
        return !c || (Be16(c) == 2 && Be16(c + 6) == 16 && std::memcmp(c + 8, k44100, 10) == 0);
    };
    // The SSND chunk starts with its offset and block-size fields; the samples follow them.
    return FindDataChunk(file, "COMM", "SSND", 8, Be32, commOk, dataOffset, length);
}

int OpenTrackSourceFile(const std::string& path, uint8_t fileType, uint64_t& dataOffset, uint64_t& length)
{
    auto file = FileSource::Open(path);
    if (!file)
        return -110;
    uint64_t offset = 0;
    uint64_t size = 0;
    if (fileType == kTrackFileWave) {
        if (!ParseWaveFile(*file, offset, size))
            return -117;
    } else if (fileType == kTrackFileAiff) {
        if (!ParseAiffFile(*file, offset, size))
            return -118;
    } else {
        // Raw files use the whole file from offset 0; a size of 4 GiB (k4GiB) or more is refused
        // with -155.
        size = file->GetSize();
        if (size >= k4GiB)
            return -155;
    }
    file->Close();
    dataOffset = offset;
    length = size;
    // Success is reported as 1.
    return 1;
}

// The file type and length are ignored. The file is positioned at the data offset, with no seek
// when that offset is 0, and the reading is left to the pump.
std::unique_ptr<FileSource> CreateFileSource(const std::string& path, uint8_t /*fileType*/,
                                             uint64_t dataOffset, uint64_t /*length*/)
{
    auto file = FileSource::Open(path);
    if (!file)
        ThrowError(-108, {path}, 0);
    if (dataOffset != 0 && !file->SeekFromStart(int64_t(dataOffset)))
        ThrowError(-112);
    return file;
}

// Swaps each pair of bytes; an odd last byte stays as it is.
void SwapBytes16(uint8_t* buffer, size_t length)
{
    for (size_t i = 0; i + 1 < length; i += 2)
        std::swap(buffer[i], buffer[i + 1]);
}

}  // namespace orvane::recording
