#pragma once
// Writes a laid-out volume from sector 16 on: the three descriptors, both trees' directory areas
// and path tables, the file data in data order and the zero sectors up to the volume size. The
// caller writes the system area (sectors 0-15) first, through the same sink.

#include <cstdint>
#include <ctime>
#include <functional>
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

} // namespace orvane::montu
