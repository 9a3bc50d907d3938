/*
 * Turns a file descriptor into a stdio stream whose writes are copied into 1 MiB buffers on the
 * caller's thread and written to the file by a background thread. Write fills current_, Push
 * queues each full buffer, blocking while eight wait, and Run writes them and returns them to
 * spare_, so at most ten buffers ever exist. The first write error stays in error_: later writes
 * fail at once and queued buffers are dropped. fclose reaches Close, which queues the last partial
 * buffer, lets the thread drain, joins it and closes the descriptor.
 */
#include "authoring/montu/async_stream.h"

#include "platform/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace orvane::montu {

namespace {

constexpr std::size_t kBufferBytes = 1 << 20;
constexpr std::size_t kMaxQueued = 8;
// Every 8 MiB written, the disk is told to start writing back, so dirty cache does not pile up
// until close.
constexpr std::uint64_t kWritebackStep = 8 << 20;

struct Free {
    void operator()(char* p) const { std::free(p); }
};

struct Buffer {
    std::unique_ptr<char, Free> data;
    std::size_t size = 0;
};

Buffer NewBuffer()
{
    Buffer b;
    b.data.reset(static_cast<char*>(std::malloc(kBufferBytes)));
    if (!b.data) throw std::bad_alloc();
    return b;
}

class AsyncFile {
public:
    explicit AsyncFile(platform::UniqueFd fd) : fd_(std::move(fd)), current_(NewBuffer())
    {
        // The thread starts in the body, once every member, mutex and queue included, is built.
        thread_ = std::thread([this] { Run(); });
    }

    // Returns n once all bytes are buffered, or -1 with errno set to the first stored error; bytes
    // pushed before a failed push may already be queued.
    ssize_t Write(const char* p, std::size_t n)
    {
        if (Failed()) {
            errno = error_;
            return -1;
        }
        std::size_t left = n;
        while (left > 0) {
            const std::size_t take = std::min(left, kBufferBytes - current_.size);
            std::memcpy(current_.data.get() + current_.size, p, take);
            current_.size += take;
            p += take;
            left -= take;
            // A partly filled buffer waits for later writes or for Close.
            if (current_.size == kBufferBytes && !Push()) {
                errno = error_;
                return -1;
            }
        }
        return static_cast<ssize_t>(n);
    }

    // Drains, joins and closes; 0 when everything reached the file.
    int Close()
    {
        if (current_.size > 0) Push();
        {
            std::lock_guard lock(mutex_);
            // Run returns only once closing_ is set and the queue is empty, so the join follows
            // every queued buffer being written or dropped.
            closing_ = true;
        }
        changed_.notify_all();
        thread_.join();
        const bool closed = fd_.Close();
        // A close error counts only when no write failed first.
        if (!closed && error_ == 0) error_ = errno;
        if (error_ != 0) {
            errno = error_;
            return -1;
        }
        return 0;
    }

private:
    bool Failed()
    {
        std::lock_guard lock(mutex_);
        return error_ != 0;
    }

    bool Push()
    {
        std::unique_lock lock(mutex_);
        // Waking on error_ too keeps a caller from waiting for room once the stream has failed.
        changed_.wait(lock, [&] { return queue_.size() < kMaxQueued || error_ != 0; });
        if (error_ != 0) return false;
        queue_.push_back(std::move(current_));
        if (!spare_.empty()) {
            current_ = std::move(spare_.back());
            spare_.pop_back();
        } else {
            // Allocating outside the lock keeps the writer thread from being held up.
            lock.unlock();
            current_ = NewBuffer();
        }
        changed_.notify_all();
        return true;
    }

    int WriteOut(const Buffer& buf)
    {
        if (!platform::WriteAll(fd_.Get(), buf.data.get(), buf.size)) return errno;
        written_ += buf.size;
        // Example: with started_ at 0 and 9 MiB written, upTo is 8 MiB, [0, 8 MiB) is started, and
        // the next start comes at 16 MiB.
        if (written_ >= started_ + kWritebackStep) {
            // Starts the disk writing what the cache holds; never waits for it.
            const std::uint64_t upTo = written_ / kWritebackStep * kWritebackStep;
            ::sync_file_range(fd_.Get(), static_cast<off_t>(started_), static_cast<off_t>(upTo - started_),
                              SYNC_FILE_RANGE_WRITE);
            started_ = upTo;
        }
        return 0;
    }

    void Run()
    {
        for (;;) {
            Buffer buf;
            bool skip;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
                if (queue_.empty()) return;
                buf = std::move(queue_.front());
                queue_.pop_front();
                skip = error_ != 0;  // after a failure the rest is dropped
            }
            const int err = skip ? 0 : WriteOut(buf);
            buf.size = 0;
            std::lock_guard lock(mutex_);
            if (err != 0 && error_ == 0) error_ = err;
            spare_.push_back(std::move(buf));
            changed_.notify_all();
        }
    }

    platform::UniqueFd fd_;
    std::uint64_t written_ = 0, started_ = 0;  // used by the writing thread only
    Buffer current_;                           // filled by the stream's side
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Buffer> queue_;
    std::vector<Buffer> spare_;
    bool closing_ = false;
    int error_ = 0;
    std::thread thread_;
};

ssize_t CookieWrite(void* cookie, const char* buf, size_t size)
{
    // A failure is reported as nothing written, never as -1: stdio's unbuffered path takes a
    // negative count for a huge one and runs past the caller's bytes.
    const ssize_t n = static_cast<AsyncFile*>(cookie)->Write(buf, size);
    return n < 0 ? 0 : n;
}

// errno from Close is kept across the delete so fclose's caller sees it; the writer thread is
// already joined.
int CookieClose(void* cookie)
{
    auto* file = static_cast<AsyncFile*>(cookie);
    const int r = file->Close();
    const int err = errno;
    delete file;
    errno = err;
    return r;
}

}  // namespace

std::FILE* OpenAsyncStream(int fd)
{
    // owned holds the descriptor from here, so each failure return below closes it.
    platform::UniqueFd owned(fd);
    if (!owned.Valid()) return nullptr;
    AsyncFile* file = nullptr;
    try {
        file = new AsyncFile(std::move(owned));
    } catch (...) {
        return nullptr;  // the descriptor closed with `owned`
    }
    cookie_io_functions_t io{};
    io.write = CookieWrite;
    io.close = CookieClose;
    std::FILE* stream = ::fopencookie(file, "w", io);
    if (!stream) {
        // Close joins the writer thread and closes the descriptor before the object is deleted.
        file->Close();
        delete file;
        return nullptr;
    }
    // Our own buffers do the batching; stdio passes every write straight on.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

}  // namespace orvane::montu
