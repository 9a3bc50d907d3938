#include "platform/byte_copy.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/descriptors.h"

namespace orvane::platform {

namespace {

// Large enough that a big file goes out in few calls, small enough to stay in the processor's
// caches on its way through.
constexpr std::size_t kChunk = 128 * 1024;

ssize_t ReadOnce(int fd, char* data, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fd, data, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

}  // namespace

CopyResult CopyBytes(int in, int out, std::uint64_t size, const CopyControl& control)
{
    // One buffer a thread, kept: a copy of many small files would otherwise ask for one a file.
    thread_local std::vector<char> buffer(kChunk);
    std::uint64_t done = 0;
    for (;;) {
        if (control.cancel && control.cancel->load(std::memory_order_relaxed))
            return {CopyEnd::kStopped, 0};
        const ssize_t got = ReadOnce(in, buffer.data(), buffer.size());
        if (got < 0)
            return {CopyEnd::kReadFailed, errno};
        if (got == 0)
            return {};
        if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(got)))
            return {CopyEnd::kWriteFailed, errno};
        done += static_cast<std::uint64_t>(got);
        if (control.copied)
            control.copied(done);
        if (static_cast<std::size_t>(got) < buffer.size() && done >= size)
            return {};
    }
}

}  // namespace orvane::platform
