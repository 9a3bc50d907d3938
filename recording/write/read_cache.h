#pragma once
// The read cache: a ring buffer between a track file and the drive, filled by a worker thread so
// that a slow disk does not starve the recorder. The data pump reads through it when the cache
// switch is on; with the switch off (the program's setting) nothing is allocated and no thread runs.
// The settings are the engine's (each engine keeps its own in its context).
//
// Two threads meet in a ring: the recording thread reads, the fill thread writes. The pointers and
// the amounts a waiting side needs change only under the ring's mutex; the bytes between them are
// copied outside it, as each side only touches the part of the ring the other has handed over.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "recording/write/track_source.h"

namespace orvane::recording {

// ---- Settings ----

struct ReadCacheSettings {
    bool enabled = false;          // the cache switch
    uint32_t sizeMB = 2;           // used within 1..32 MB
    uint32_t fillPercent = 15;     // the fill threshold, used within 5..50 %
    int threadPriority = 0;        // 0 normal; see WorkerThread::Start
    void* clientMemory = nullptr;  // the client's own cache memory, used when both are set
    size_t clientSize = 0;
    bool threadLog = false;  // keep "thread.log" in the state folder
};

// The size and threshold actually used, after their clamps.
uint32_t ClampedCacheSizeMB(uint32_t sizeMB);
uint32_t ClampedFillPercent(uint32_t percent);

// Pointers move in whole units of this many bytes' alignment; one unit of the ring stays empty so
// that a full ring differs from an empty one.
inline constexpr size_t kCacheBlockUnit = 8;
// The fill thread reads the file in pieces of this size.
inline constexpr size_t kCacheFillPiece = 65000;
// The smallest ring that can always make progress: room for one fill piece while the reader holds
// back up to one chunk of its own.
inline constexpr size_t kMinimumCacheBytes = 2 * kCacheFillPiece + kCacheBlockUnit;
inline constexpr std::chrono::milliseconds kCacheReadTimeout{10000};

// Cache result codes.
inline constexpr int kCacheOutOfMemory = -131;
inline constexpr int kCacheCreateFailed = -132;
inline constexpr int kCacheReadFailed = -135;
inline constexpr int kCacheTimedOut = -138;
inline constexpr int kCacheSourceError = -139;

// ---- Cache memory of one track ----

// The ring memory of a track: the client's block, or one the engine reserved. Empty with the
// switch off.
class CacheMemory {
public:
    CacheMemory() = default;
    // A copy would point into the original's memory.
    CacheMemory(const CacheMemory&) = delete;
    CacheMemory& operator=(const CacheMemory&) = delete;
    CacheMemory(CacheMemory&&) = default;
    CacheMemory& operator=(CacheMemory&&) = default;

    bool Empty() const { return bytes_.empty(); }
    std::span<uint8_t> Bytes() const { return bytes_; }
    bool OwnedByEngine() const { return !owned_.empty(); }

private:
    friend void PrepareWriteCache(CacheMemory& memory, const ReadCacheSettings& settings);
    friend void ReleaseWriteCache(CacheMemory& memory);
    std::vector<uint8_t> owned_;
    std::span<uint8_t> bytes_;
};

// With the switch on: the client's memory when both its pointer and size are set, else the
// clamped size reserved by the engine. Throws -131 when memory can't be had (or the client's block
// is smaller than kMinimumCacheBytes). Does nothing with the switch off.
void PrepareWriteCache(CacheMemory& memory, const ReadCacheSettings& settings);
// Gives back what the engine reserved and forgets the client's block.
void ReleaseWriteCache(CacheMemory& memory);

// ---- Threads ----

// A thread with one job, `Run`, and a stop request. Whoever derives from it calls Stop() in its own
// destructor, before the members Run uses are gone.
class WorkerThread {
public:
    WorkerThread() = default;
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts Run on a new thread; false when no thread could be made or one already runs.
    bool Start(int priority);
    // Asks Run to end and joins the thread.
    void Stop();
    bool Running() const { return thread_.joinable(); }

protected:
    virtual void Run() = 0;
    // Wakes Run wherever it waits so that it sees the stop request; called after the request is
    // set.
    virtual void WakeForStop() {}
    bool StopRequested() const;

    // The thread log, when one is kept (the thread owns it and closes it when destroyed): lines
    // are written whole from either thread.
    void SetLog(std::FILE* log) { log_ = log; }
    void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    bool Logging() const { return log_ != nullptr; }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::FILE* log_ = nullptr;
    mutable std::mutex logMutex_;
};

// The ring between the two threads. The memory is borrowed and must outlive the ring.
class RingCache : public WorkerThread {
public:
    RingCache(std::span<uint8_t> memory, uint32_t fillPercent);

    size_t RingSize() const { return ringSize_; }
    size_t Threshold() const { return threshold_; }

    size_t FreeSpace() const;
    size_t DataAvailable() const;

    // Waits until `bytes` can be written; false when the thread was asked to stop.
    bool WaitForSpace(size_t bytes);
    // Moves the pointers on with wrap, waking the other side when it now has what it waits for.
    void AdvanceRead(size_t bytes);
    void AdvanceWrite(size_t bytes);

    // Waits until `bytes` can be read: kOk with `available` the bytes that can be read now (fewer
    // than asked only at the end of the data), -139 when the fill thread failed, -138 when no data
    // came within the time-out.
    int WaitForData(size_t bytes, size_t& available);
    // Copies up to `bytes` to `destination`: kOk with `got` == `bytes`, or at the end of the data
    // what is left; else WaitForData's code.
    int ReadCache(void* destination, size_t bytes, size_t& got);

    // How long a reader waits for data (tests shorten it).
    void SetReadTimeout(std::chrono::milliseconds timeout) { readTimeout_ = timeout; }

protected:
    // The fill side's ends: every byte is in, or the source failed. Both wake the reader.
    void SetEndOfData();
    void SetError();
    // The ring's bytes at the write pointer, in up to two parts across the end.
    uint8_t* At(size_t offset) const { return memory_.data() + offset; }
    size_t WritePointer() const;
    void WakeForStop() override;
    // A log line with the write and read pointers and the free space.
    void LogPointers(const char* what) const;

private:
    size_t FreeSpaceLocked() const;
    size_t DataAvailableLocked() const;

    std::span<uint8_t> memory_;
    size_t ringSize_;
    size_t threshold_;
    std::chrono::milliseconds readTimeout_ = kCacheReadTimeout;

    mutable std::mutex mutex_;
    std::condition_variable dataEvent_;
    std::condition_variable spaceEvent_;
    bool dataSignalled_ = false;
    bool spaceSignalled_ = false;
    size_t readPos_ = 0;
    size_t writePos_ = 0;
    size_t readerWants_ = 0;
    size_t writerWants_ = 0;
    bool endOfData_ = false;
    bool error_ = false;
};

// The ring filled from a track file.
class FileCache final : public RingCache {
public:
    // `log`, when given, becomes the thread's to write and close.
    FileCache(std::unique_ptr<FileSource> source, uint64_t length, std::span<uint8_t> memory,
              uint32_t fillPercent, std::FILE* log = nullptr);
    ~FileCache() override;

    // Threads started by every FileCache of the process so far (to see that none was).
    static uint64_t ThreadsStarted();

private:
    void Run() override;
    void Fill();

    std::unique_ptr<FileSource> source_;
    uint64_t length_;
};

// Opens the track file at its data and starts the fill thread over `memory` with the fill
// threshold, priority and thread log of `settings`. Throws -132 (the cause as its second code)
// when that fails.
std::unique_ptr<FileCache> CreateFileCache(const std::string& path, uint8_t fileType,
                                           uint64_t dataOffset, uint64_t length,
                                           const CacheMemory& memory,
                                           const ReadCacheSettings& settings);

}  // namespace orvane::recording
