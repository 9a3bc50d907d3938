#pragma once
// Where a track's audio lies in a file (the "data" chunk of a WAVE file, the "SSND" chunk of an
// AIFF file, or the whole of any other file), and the small file object the data pump reads it
// through.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace orvane::recording {

// File types a track can be recorded from.
enum TrackFileType : uint8_t {
    kTrackFileRawSwapped = 3,  // raw big-endian samples
    kTrackFileWave = 4,
    kTrackFileAiff = 6,
    kTrackFileRaw = 8,
};

class FileSource {
public:
    // Opens an existing regular file for sequential reading; null when it can't be opened or is
    // anything else (a FIFO, a device, a folder).
    static std::unique_ptr<FileSource> Open(const std::string& path);
    virtual ~FileSource();

    // True only when exactly `count` bytes were read.
    virtual bool Read(void* buffer, size_t count);
    // True when nothing was open or the close succeeded.
    virtual bool Close();
    virtual bool SeekFromStart(int64_t offset);
    virtual bool SeekFromCurrent(int64_t offset);
    virtual bool SeekFromEnd(int64_t offset);
    // The whole size in bytes; sizes past 4 GiB are reported in full so they can be refused.
    virtual uint64_t GetSize();

    const std::string& Path() const { return path_; }

protected:
    FileSource(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

private:
    bool Seek(int64_t offset, int whence);

    int fd_ = -1;
    std::string path_;
};

// Finds the track data of a file. Returns 1, or -110 (can't open), -117 (not a WAVE file this
// engine records), -118 (likewise AIFF) or -155 (4 GiB or more). The outputs are written only on
// success.
int OpenTrackSourceFile(const std::string& path, uint8_t fileType, uint64_t& dataOffset,
                        uint64_t& length);

// True when the open file is a 44.1 kHz 16-bit stereo PCM WAVE (or AIFF) file; the outputs then
// give its sample data. Never throws.
bool ParseWaveFile(FileSource& file, uint64_t& dataOffset, uint64_t& length);
bool ParseAiffFile(FileSource& file, uint64_t& dataOffset, uint64_t& length);

// A source positioned at the data offset. Throws the engine's error record: -108 with the path
// when the file can't be opened, -112 when the seek fails.
std::unique_ptr<FileSource> CreateFileSource(const std::string& path, uint8_t fileType,
                                             uint64_t dataOffset, uint64_t length);

// Swaps the two bytes of every 16-bit word; an odd last byte stays.
void SwapBytes16(uint8_t* buffer, size_t length);

}  // namespace orvane::recording
