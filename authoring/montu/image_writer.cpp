#include "authoring/montu/image_writer.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace orvane::montu {

namespace {

// Blocks collected before they are encoded and written together: 1 MiB of user bytes.
constexpr std::size_t kBatchBlocks = 32;

// Threads that help the writer's own thread encode a batch. Encoding runs at about 1.4 GB/s on
// one core; four cores keep it well ahead of the disk while leaving room for reading and writing.
std::size_t HelperCount()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::min<std::size_t>(cores - 1, 3) : 0;
}

}  // namespace

// A few threads, each with its own encoder, that help the calling thread encode a batch. Blocks
// are handed out one at a time to whichever thread asks next, the caller included, so a helper
// the scheduler keeps waiting (a busy machine) never holds up the batch: the caller takes its
// blocks and waits only for blocks already being encoded. The threads start with the first batch
// of two blocks or more.
class ImageWriter::EncoderPool {
public:
    EncoderPool() = default;
    EncoderPool(const EncoderPool&) = delete;
    EncoderPool& operator=(const EncoderPool&) = delete;

    ~EncoderPool()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    // Encodes `count` blocks laid kRawBlockBytes apart, `self` being the caller's encoder.
    void Encode(std::uint8_t* blocks, std::size_t count, bool mode2, EccBlockEncoder& self)
    {
        if (count > 1 && !started_)
            Start();
        if (count < 2 || threads_.empty()) {
            for (std::size_t i = 0; i < count; ++i)
                self.EncodeEccBlock(blocks + i * kRawBlockBytes, mode2);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            blocks_ = blocks;
            count_ = count;
            next_ = 0;
            mode2_ = mode2;
        }
        work_.notify_all();
        std::unique_lock lock(mutex_);
        while (next_ < count_) {
            const std::size_t i = next_++;
            lock.unlock();
            self.EncodeEccBlock(blocks + i * kRawBlockBytes, mode2);
            lock.lock();
        }
        done_.wait(lock, [&] { return busy_ == 0; });
    }

private:
    void Start()
    {
        started_ = true;
        // Helpers are an aid, not a need: short of memory or threads, fewer (or none) share the
        // work and the caller encodes the rest.
        const std::size_t wanted = HelperCount();
        try {
            encoders_.reserve(wanted);
            threads_.reserve(wanted);
            for (std::size_t i = 0; i < wanted; ++i)
                encoders_.emplace_back(EccEngine::Fast);
        } catch (const std::bad_alloc&) {
        }
        try {
            for (std::size_t i = 0; i < encoders_.size(); ++i)
                threads_.emplace_back([this, i] { Run(encoders_[i]); });
        } catch (const std::system_error&) {
        }
    }

    void Run(EccBlockEncoder& encoder)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stopping_ || next_ < count_; });
            if (stopping_)
                return;
            const std::size_t i = next_++;
            ++busy_;
            std::uint8_t* const block = blocks_ + i * kRawBlockBytes;
            const bool mode2 = mode2_;
            lock.unlock();
            encoder.EncodeEccBlock(block, mode2);
            lock.lock();
            if (--busy_ == 0)
                done_.notify_one();
        }
    }

    bool started_ = false;
    std::vector<EccBlockEncoder> encoders_;  // one per helper thread
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_;  // a batch has blocks to take, or the pool stops
    std::condition_variable done_;  // the helpers finished the blocks they took
    std::uint8_t* blocks_ = nullptr;
    std::size_t count_ = 0;
    std::size_t next_ = 0;  // the next block to take
    std::size_t busy_ = 0;  // blocks being encoded by helpers
    bool mode2_ = false;
    bool stopping_ = false;
};

ImageWriter::ImageWriter(std::FILE* stream, int mode)
    : stream_(stream), mode_(mode), encoder_(EccEngine::Fast)
{
    if (stream == nullptr)
        throw std::invalid_argument("ImageWriter: no output stream");
    if (mode != kPlain && mode != kRaw && mode != kRawNoParity)
        throw std::invalid_argument("ImageWriter: unknown mode");
    slots_.reset(new std::uint8_t[kBatchBlocks * kRawBlockBytes]);
    pool_ = std::make_unique<EncoderPool>();
}

ImageWriter::~ImageWriter() = default;

std::size_t ImageWriter::WriteBytes(const void* bytes, std::size_t count)
{
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    std::size_t earlier = fill_;  // bytes of earlier calls at the head of slot 0
    std::size_t taken = 0;        // this call's bytes copied into the slots
    std::size_t written = 0;      // this call's bytes in blocks that reached the stream
    std::size_t full = 0;         // completed blocks in slots 0 .. full-1
    while (taken < count) {
        const std::size_t n = std::min(count - taken, kBlockUserBytes - fill_);
        std::memcpy(Slot(full) + fill_, in + taken, n);
        fill_ += n;
        taken += n;
        if (fill_ == kBlockUserBytes) {
            fill_ = 0;
            ++full;
        }
        // Completed blocks go out when the batch is full, and all of them before the call
        // returns, so bytes the caller writes straight to the stream next land behind them.
        if (full == kBatchBlocks || (taken == count && full > 0)) {
            const std::size_t ok = WriteSlots(full);
            if (ok < full) {
                // The failed block and those behind it are lost; they don't count as taken.
                fill_ = 0;
                return ok == 0 ? written : written + ok * kBlockUserBytes - earlier;
            }
            written += full * kBlockUserBytes - earlier;
            earlier = 0;
            // A partial block behind the batch becomes the held block.
            if (fill_ > 0)
                std::memcpy(Slot(0), Slot(full), fill_);
            full = 0;
        }
    }
    return taken;
}

int ImageWriter::WriteBlock()
{
    // A partly filled block is completed with zero user bytes.
    std::memset(Slot(0) + fill_, 0, kBlockUserBytes - fill_);
    fill_ = 0;
    return WriteSlots(1) == 1 ? 1 : 0;
}

std::size_t ImageWriter::WriteSlots(std::size_t blocks)
{
    std::size_t size = kBlockUserBytes;
    if (mode_ != kPlain) {
        pool_->Encode(Slot(0), blocks, mode_ == kRawNoParity, encoder_);
        size = kRawBlockBytes;
    }
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::size_t written = std::fwrite(Slot(i), 1, size, stream_);
        bytesWritten_ += written;
        // glibc's unbuffered cookie streams (the asynchronous image file) return the full count
        // from a failed write and only set the error flag.
        if (written != size || std::ferror(stream_))
            return i;
    }
    return blocks;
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

}  // namespace orvane::montu
