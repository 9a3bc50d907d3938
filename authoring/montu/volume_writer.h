#pragma once
// Writes a laid-out volume from sector 16 on: the three descriptors, both trees' directory areas
// and path tables, the file data in data order and the zero sectors up to the volume size. The
// caller writes the system area (sectors 0-15) first, through the same sink.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "authoring/montu/iso_image_builder.h"

namespace orvane::montu {

// Results of WriteFileData / WriteVolumeBody.
inline constexpr int kVolumeOk = 0;
inline constexpr int kVolumeOpenFailed = -1;
inline constexpr int kVolumeReadFailed = -2;
inline constexpr int kVolumeWriteFailed = -3;
inline constexpr int kVolumeAborted = -4;
inline constexpr int kVolumeSizeMismatch = -5;  // sectors written differ from the volume size

struct VolumeOutput {
    // Takes user bytes; false when they could not all be written.
    std::function<bool(const void* bytes, std::size_t count)> write;
    // Polled before each file and each chunk; true stops the volume.
    std::function<bool()> aborted;
    // Share of the file data written, 0 to 100.
    std::function<void(double percent)> progress;
};

struct VolumeFailure {
    int result = kVolumeOk;
    const IsoFileNode* node = nullptr;  // the file being read or written, if any
    int error = 0;                      // errno of an open or read failure
};

// Hands written bytes to another thread that passes them on to `sink` (encoding and writing
// there), so reading the sources and encoding the image run at the same time. Bytes reach the
// sink in order. A sink failure shows on a later Write or at Finish.
class PipelinedSink {
public:
    using Sink = std::function<bool(const void* bytes, std::size_t count)>;
    explicit PipelinedSink(Sink sink);
    // Finish() if not called; queued bytes are dropped after a failure.
    ~PipelinedSink();
    PipelinedSink(const PipelinedSink&) = delete;
    PipelinedSink& operator=(const PipelinedSink&) = delete;

    // False once the sink has failed.
    bool Write(const void* bytes, std::size_t count);
    // Passes on everything queued and waits for it; true when the sink took every byte.
    bool Finish();
    // Drops what is still queued and waits for the thread.
    void Cancel();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Descriptors, directory areas and path tables (sectors 16 to D-1). Returns kVolumeOk or
// kVolumeWriteFailed.
int WriteVolumeHeader(IsoImageBuilder& builder, const std::tm& time, const VolumeOutput& out);

// File data from sector D to the volume's end. Each file goes out in whole sectors, zero-padded;
// a file whose extension is ELF is padded with zeros up to its recorded size, any other file
// that gives fewer bytes than recorded is a read failure.
int WriteFileData(const IsoImageBuilder& builder, const VolumeOutput& out,
                  VolumeFailure* failure = nullptr);

// Both of the above; then checks that exactly the volume size was written.
int WriteVolumeBody(IsoImageBuilder& builder, const std::tm& time, const VolumeOutput& out,
                    VolumeFailure* failure = nullptr);

// The whole plain volume including a zero system area.
int WriteVolume(IsoImageBuilder& builder, const std::tm& time, const VolumeOutput& out,
                VolumeFailure* failure = nullptr);

}  // namespace orvane::montu
