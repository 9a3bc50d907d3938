#include "recording/write/read_cache.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <new>
#include <system_error>

#include "platform/paths.h"
#include "recording/scsi/engine_codes.h"
#include "recording/scsi/msgvec.h"

namespace orvane::recording {

namespace {

std::atomic<uint64_t> g_threadsStarted{0};

constexpr size_t kMegabyte = size_t(1) << 20;

// The processor time the log lines carry, as the log's readers know it.
unsigned long Clock() { return static_cast<unsigned long>(std::clock()); }

}  // namespace

uint32_t ClampedCacheSizeMB(uint32_t sizeMB) { return std::clamp<uint32_t>(sizeMB, 1, 32); }
uint32_t ClampedFillPercent(uint32_t percent) { return std::clamp<uint32_t>(percent, 5, 50); }

// ---- Cache memory ----

void PrepareWriteCache(CacheMemory& memory, const ReadCacheSettings& settings)
{
    if (!settings.enabled || !memory.Empty())
        return;
    if (settings.clientMemory && settings.clientSize) {
        // A block too small for one fill piece next to one read chunk would leave both threads
        // waiting for each other until the reader's time-out.
        if (settings.clientSize < kMinimumCacheBytes)
            ThrowError(kCacheOutOfMemory);
        memory.bytes_ = {static_cast<uint8_t*>(settings.clientMemory), settings.clientSize};
        return;
    }
    try {
        memory.owned_.resize(size_t(ClampedCacheSizeMB(settings.sizeMB)) * kMegabyte);
    } catch (const std::bad_alloc&) {
        ThrowError(kCacheOutOfMemory);
    }
    memory.bytes_ = memory.owned_;
}

void ReleaseWriteCache(CacheMemory& memory)
{
    memory.bytes_ = {};
    std::vector<uint8_t>().swap(memory.owned_);
}

// ---- WorkerThread ----

WorkerThread::~WorkerThread()
{
    Stop();
    if (log_)
        std::fclose(log_);
}

bool WorkerThread::Start(int /*priority*/)
{
    // The priority is not applied: Linux lets only privileged processes raise a thread above
    // normal, and a fill thread below normal would only make the drive's underruns likelier. The
    // program asks for the normal priority anyway.
    if (thread_.joinable())
        return false;
    stop_ = false;
    Log("Thread Started : CLK=%lu\n", Clock());
    try {
        thread_ = std::thread([this] {
            Run();
            Log("Thread Ended : CLK=%lu\n", Clock());
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void WorkerThread::Stop()
{
    if (!thread_.joinable())
        return;
    stop_ = true;
    WakeForStop();
    // Joined without a time limit: a thread left running would outlive the ring it fills. Every
    // wait of Run ends on the stop request; only a read of the file itself can hold it up.
    thread_.join();
}

bool WorkerThread::StopRequested() const { return stop_; }

void WorkerThread::Log(const char* format, ...) const
{
    if (!log_)
        return;
    std::lock_guard lock(logMutex_);
    va_list args;
    va_start(args, format);
    std::vfprintf(log_, format, args);
    va_end(args);
    std::fflush(log_);
}

// ---- RingCache ----

RingCache::RingCache(std::span<uint8_t> memory, uint32_t fillPercent)
    : memory_(memory),
      ringSize_(memory.size() / kCacheBlockUnit * kCacheBlockUnit),
      threshold_(ringSize_ * ClampedFillPercent(fillPercent) / 100)
{
}

size_t RingCache::FreeSpaceLocked() const
{
    const size_t gap = readPos_ > writePos_ ? readPos_ - writePos_ : readPos_ + ringSize_ - writePos_;
    return gap > kCacheBlockUnit ? gap - kCacheBlockUnit : 0;
}

size_t RingCache::DataAvailableLocked() const
{
    return writePos_ >= readPos_ ? writePos_ - readPos_ : writePos_ + ringSize_ - readPos_;
}

size_t RingCache::FreeSpace() const
{
    std::lock_guard lock(mutex_);
    return FreeSpaceLocked();
}

size_t RingCache::DataAvailable() const
{
    std::lock_guard lock(mutex_);
    return DataAvailableLocked();
}

size_t RingCache::WritePointer() const
{
    std::lock_guard lock(mutex_);
    return writePos_;
}

void RingCache::LogPointers(const char* what) const
{
    if (!Logging())
        return;
    size_t write, read, free;
    {
        std::lock_guard lock(mutex_);
        write = writePos_;
        read = readPos_;
        free = FreeSpaceLocked();
    }
    Log("%s : WC=%08lX RC=%08lX FS=%08lu CLK=%lu\n", what, static_cast<unsigned long>(write),
        static_cast<unsigned long>(read), static_cast<unsigned long>(free), Clock());
}

bool RingCache::WaitForSpace(size_t bytes)
{
    std::unique_lock lock(mutex_);
    if (FreeSpaceLocked() < bytes && !StopRequested()) {
        spaceSignalled_ = false;
        // Waiting for a good part of the ring rather than just this piece keeps the two threads
        // from waking each other for every chunk.
        writerWants_ = std::max(bytes, threshold_);
        Log("Wait Freespace Start : CLK=%lu\n", Clock());
        spaceEvent_.wait(lock, [this] { return spaceSignalled_ || StopRequested(); });
        Log("Wait Freespace End   : CLK=%lu\n", Clock());
    }
    return !StopRequested();
}

void RingCache::AdvanceRead(size_t bytes)
{
    {
        std::lock_guard lock(mutex_);
        readPos_ = (readPos_ + bytes) % ringSize_;
        if (writerWants_ == 0 || FreeSpaceLocked() < writerWants_)
            return;
        writerWants_ = 0;
        spaceSignalled_ = true;
    }
    spaceEvent_.notify_all();
}

void RingCache::AdvanceWrite(size_t bytes)
{
    {
        std::lock_guard lock(mutex_);
        writePos_ = (writePos_ + bytes) % ringSize_;
        if (readerWants_ == 0 || DataAvailableLocked() < readerWants_)
            return;
        readerWants_ = 0;
        dataSignalled_ = true;
    }
    dataEvent_.notify_all();
}

void RingCache::SetEndOfData()
{
    {
        std::lock_guard lock(mutex_);
        endOfData_ = true;
        dataSignalled_ = true;
    }
    dataEvent_.notify_all();
}

void RingCache::SetError()
{
    {
        std::lock_guard lock(mutex_);
        error_ = true;
        dataSignalled_ = true;
    }
    dataEvent_.notify_all();
}

void RingCache::WakeForStop()
{
    // Taking the mutex orders the wake-up after a waiter's last look at the stop request.
    {
        std::lock_guard lock(mutex_);
    }
    spaceEvent_.notify_all();
}

int RingCache::WaitForData(size_t bytes, size_t& available)
{
    available = 0;
    std::unique_lock lock(mutex_);
    if (error_)
        return kCacheSourceError;
    if (DataAvailableLocked() < bytes && !endOfData_) {
        dataSignalled_ = false;
        readerWants_ = bytes;
        Log("Wait Data Start : CLK=%lu\n", Clock());
        const bool came = dataEvent_.wait_for(lock, readTimeout_, [this] { return dataSignalled_; });
        Log("Wait Data End   : CLK=%lu\n", Clock());
        if (!came) {
            readerWants_ = 0;
            return kCacheTimedOut;
        }
        if (error_)
            return kCacheSourceError;
    }
    // Short of the request only at the end of the data.
    available = std::min(bytes, DataAvailableLocked());
    return kOk;
}

int RingCache::ReadCache(void* destination, size_t bytes, size_t& got)
{
    got = 0;
    LogPointers("Read Start");
    size_t take = 0;
    if (const int code = WaitForData(bytes, take); code != kOk)
        return code;
    size_t from;
    {
        std::lock_guard lock(mutex_);
        from = readPos_;
    }
    // The bytes between the pointers are the reader's until it moves the read pointer on.
    auto* out = static_cast<uint8_t*>(destination);
    const size_t first = std::min(take, ringSize_ - from);
    std::memcpy(out, At(from), first);
    std::memcpy(out + first, At(0), take - first);
    AdvanceRead(take);
    got = take;
    LogPointers("Read End  ");
    return kOk;
}

// ---- FileCache ----

FileCache::FileCache(std::unique_ptr<FileSource> source, uint64_t length, std::span<uint8_t> memory,
                     uint32_t fillPercent, std::FILE* log)
    : RingCache(memory, fillPercent), source_(std::move(source)), length_(length)
{
    SetLog(log);
}

FileCache::~FileCache() { Stop(); }

uint64_t FileCache::ThreadsStarted() { return g_threadsStarted; }

void FileCache::Run()
{
    ++g_threadsStarted;
    try {
        Fill();
    } catch (...) {
        SetError();
    }
}

void FileCache::Fill()
{
    for (uint64_t filled = 0; filled < length_;) {
        const size_t piece = size_t(std::min<uint64_t>(kCacheFillPiece, length_ - filled));
        if (!WaitForSpace(piece))
            return;
        LogPointers("Fill Start");
        // The free part of the ring is the fill thread's until it moves the write pointer on.
        const size_t at = WritePointer();
        const size_t first = std::min(piece, RingSize() - at);
        if (!source_->Read(At(at), first) || (piece > first && !source_->Read(At(0), piece - first))) {
            SetError();
            return;
        }
        AdvanceWrite(piece);
        LogPointers("Fill End  ");
        filled += piece;
    }
    SetEndOfData();
}

std::unique_ptr<FileCache> CreateFileCache(const std::string& path, uint8_t fileType,
                                           uint64_t dataOffset, uint64_t length,
                                           const CacheMemory& memory,
                                           const ReadCacheSettings& settings)
{
    if (memory.Bytes().size() < kMinimumCacheBytes)
        ThrowError(kCacheCreateFailed);
    std::unique_ptr<FileSource> source;
    try {
        source = CreateFileSource(path, fileType, dataOffset, length);
    } catch (const MSGVEC& cause) {
        MSGVEC error = MakeError(kCacheCreateFailed);
        error.secondCode = cause.code;
        error.secondArgCount = cause.argCount;
        error.secondArgs = cause.args;
        throw error;
    }
    std::FILE* log = settings.threadLog ? platform::OpenLogFile("thread.log") : nullptr;
    auto cache = std::make_unique<FileCache>(std::move(source), length, memory.Bytes(),
                                             settings.fillPercent, log);
    if (!cache->Start(settings.threadPriority))
        ThrowError(kCacheCreateFailed);
    return cache;
}

}  // namespace orvane::recording
