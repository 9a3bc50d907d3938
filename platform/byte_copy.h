#pragma once
// The one loop that copies a file's bytes into another: a copy's files, an earlier file kept aside
// as a copy, a converted file put in place. Every read and write is checked, and a failure says
// which of the two failed. Standard C++ and POSIX only.

#include <atomic>
#include <cstdint>
#include <functional>

namespace orvane::platform {

enum class CopyEnd {
    kDone,
    kReadFailed,   // the source could not be read (error in CopyResult)
    kWriteFailed,  // the destination could not be written (error in CopyResult)
    kStopped,      // the cancel flag was set
};
struct CopyResult {
    CopyEnd end = CopyEnd::kDone;
    int error = 0;  // the system's word for a failure
};

// What one copy, or a run of many, shares: the buffer the bytes go through, a flag that stops it
// between two reads, and who hears of the bytes copied so far of the file (after each write).
struct CopyControl {
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(std::uint64_t done)> copied;
};

// Copies what is left of `in` to `out`. `size` is the source's size when it was opened: a read
// that comes back short once that much was read is its end, and no read follows it.
CopyResult CopyBytes(int in, int out, std::uint64_t size, const CopyControl& control = {});

}  // namespace orvane::platform
