#include "authoring/montu/image_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace orvane::montu {

ImageWriter::ImageWriter(std::FILE* stream, int mode)
    : stream_(stream), mode_(mode), buffer_(std::make_unique<std::uint8_t[]>(kRawBlockBytes)),
      encoder_(EccEngine::Fast)
{
    if (stream == nullptr)
        throw std::invalid_argument("ImageWriter: no output stream");
    if (mode != kPlain && mode != kRaw && mode != kRawNoParity)
        throw std::invalid_argument("ImageWriter: unknown mode");
}

ImageWriter::~ImageWriter() = default;

std::size_t ImageWriter::WriteBytes(const void* bytes, std::size_t count)
{
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    std::size_t taken = 0;
    while (taken < count) {
        const std::size_t n = std::min(count - taken, kBlockUserBytes - fill_);
        std::memcpy(buffer_.get() + fill_, in + taken, n);
        fill_ += n;
        taken += n;
        if (fill_ == kBlockUserBytes && WriteBlock() == 0) {
            // The failed block held this call's last n bytes (a block fills at most once per
            // call's chunk); they are lost, so they don't count as taken.
            return taken - n;
        }
    }
    return taken;
}

int ImageWriter::WriteBlock()
{
    // A partly filled block is completed with zero user bytes.
    std::memset(buffer_.get() + fill_, 0, kBlockUserBytes - fill_);
    std::size_t size = kBlockUserBytes;
    if (mode_ != kPlain) {
        encoder_.EncodeEccBlock(buffer_.get(), mode_ == kRawNoParity);
        size = kRawBlockBytes;
    }
    const std::size_t written = std::fwrite(buffer_.get(), 1, size, stream_);
    bytesWritten_ += written;
    fill_ = 0;
    return written == size ? 1 : 0;
}

int ImageWriter::FlushTail()
{
    int ok = 1;
    if (fill_ > 0)
        ok = WriteBlock();
    // stdio may still hold the end of the image, and it may have dropped bytes of an earlier
    // failed write: the flush and the stream's error flag make FlushTail the image's verdict.
    if (std::fflush(stream_) != 0 || std::ferror(stream_))
        ok = 0;
    return ok;
}

} // namespace orvane::montu
