/*
 * Writes a laid-out ISO volume through a caller's write callback. WriteVolume puts out 16 zero
 * sectors and then hands over to WriteVolumeBody. WriteVolumeBody wraps the callback to count
 * bytes, then calls WriteVolumeHeader for the descriptors, directory areas and path tables, and
 * WriteFileData for each file's contents in whole sectors plus the zero tail. The byte count is
 * checked against the builder's sector map after each part. PipelinedSink stands apart: the writer
 * fills 1 MiB buffers, a worker thread passes them to the sink in FIFO order, at most four wait at
 * once, and emptied buffers are reused.
 */
#include "authoring/montu/volume_writer.h"

#include "platform/descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::montu {

namespace {

// Bytes read and written per step of the file data: large reads keep the system calls few.
constexpr std::size_t kChunk = 1 << 20;

// The callback is optional: an empty std::function counts as never aborted.
bool Aborted(const VolumeOutput& out) { return out.aborted && out.aborted(); }

bool WriteZeroSectors(const VolumeOutput& out, std::uint64_t sectors)
{
    // One zero buffer, built on first use and shared by all calls, is written repeatedly in pieces
    // of at most kChunk bytes; 2.5 MiB of zeros goes out as 1 MiB, 1 MiB and 0.5 MiB.
    static const std::vector<std::uint8_t> zeros(kChunk, 0);
    // Computed in 64 bits, so a large sector count does not wrap.
    std::uint64_t bytes = sectors * kSectorSize;
    while (bytes > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, zeros.size()));
        if (!out.write(zeros.data(), n)) return false;
        bytes -= n;
    }
    return true;
}

class Source {
public:
    // Opens a regular file for reading. Opening does not wait on a FIFO that took the file's
    // place, and anything but a regular file is refused.
    int Open(const std::string& path)
    {
        // O_NONBLOCK lets open return instead of waiting for a writer when the path is a FIFO;
        // O_CLOEXEC keeps the descriptor out of child processes.
        fd_ = platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        // Errors come back as errno values, which WriteFileData stores in VolumeFailure::error; 0
        // means the file is open.
        if (!fd_.Valid()) return errno;
        struct stat st {};
        if (::fstat(fd_.Get(), &st) != 0) return errno;
        // Non-blocking makes no difference to reading a regular file.
        if (!S_ISREG(st.st_mode)) return EINVAL;
        // Read once from start to end: a larger read-ahead serves a cold cache best.
        ::posix_fadvise(fd_.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        return 0;
    }
    // Reads up to `count` bytes; returns the count read (short only at the end), or -1.
    ssize_t Read(std::uint8_t* buf, std::size_t count) { return platform::ReadFull(fd_.Get(), buf, count); }

private:
    platform::UniqueFd fd_;
};

}  // namespace

// Shared by the writing thread and the worker: mutex guards queue, spare and the closing, failed
// and cancelled flags, while current and finished are touched only on the writer's side.
struct PipelinedSink::State {
    static constexpr std::size_t kBufferBytes = 1 << 20;
    static constexpr std::size_t kMaxQueued = 4;

    Sink sink;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<std::uint8_t>> queue;   // full buffers waiting for the sink
    std::vector<std::vector<std::uint8_t>> spare;  // emptied buffers for reuse
    std::vector<std::uint8_t> current;             // being filled by the writer's side
    bool closing = false;
    bool failed = false;
    bool cancelled = false;
    bool finished = false;
    std::thread thread;

    // Worker loop. Closing does not stop it while buffers remain queued, so Finish drains
    // everything; cancelled stops it at the next wake and drops the rest.
    void Run()
    {
        for (;;) {
            std::vector<std::uint8_t> buf;
            bool skip;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !queue.empty() || closing || cancelled; });
                if (cancelled || queue.empty()) return;
                buf = std::move(queue.front());
                queue.pop_front();
                // After a failure, buffers are still taken off the queue and recycled but not
                // passed to the sink, so a Push waiting for room wakes and sees the failure.
                skip = failed;
            }
            // The sink runs outside the lock, so the writer can keep filling and queuing while it
            // works.
            const bool ok = !skip && sink(buf.data(), buf.size());
            // clear keeps the capacity, so the buffer returns to spare ready for another 1 MiB
            // without reallocating.
            buf.clear();
            std::lock_guard lock(mutex);
            if (!ok) failed = true;
            spare.push_back(std::move(buf));
            changed.notify_all();
        }
    }

    // Hands the full current buffer to the worker. It blocks while four buffers are queued, which
    // bounds memory and slows the writer to the sink's pace. It returns false without queuing once
    // the sink has failed.
    bool Push()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return queue.size() < kMaxQueued || failed; });
        if (failed) return false;
        queue.push_back(std::move(current));
        if (!spare.empty()) {
            current = std::move(spare.back());
            spare.pop_back();
        } else {
            current = {};
        }
        // Reserving up front keeps the inserts in Write from reallocating.
        current.reserve(kBufferBytes);
        changed.notify_all();
        return true;
    }
};

// The thread gets a raw pointer to State. The unique_ptr keeps State at one address, and the
// thread starts last, after the sink and first buffer are set.
PipelinedSink::PipelinedSink(Sink sink) : state_(std::make_unique<State>())
{
    state_->sink = std::move(sink);
    state_->current.reserve(State::kBufferBytes);
    state_->thread = std::thread([s = state_.get()] { s->Run(); });
}

// Joins the worker before State is destroyed, so the thread never outlives what it points to.
PipelinedSink::~PipelinedSink() { Finish(); }

// Copies bytes into current and pushes each time it reaches exactly kBufferBytes. With 900 KiB
// held, a 300 KiB write fills it with 124 KiB, pushes, and leaves 176 KiB in a fresh buffer. A
// partial buffer waits for later writes or Finish.
bool PipelinedSink::Write(const void* bytes, std::size_t count)
{
    State& s = *state_;
    if (s.finished) return false;
    auto* p = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        const std::size_t n = std::min(count, State::kBufferBytes - s.current.size());
        s.current.insert(s.current.end(), p, p + n);
        p += n;
        count -= n;
        if (s.current.size() == State::kBufferBytes && !s.Push()) return false;
    }
    // The failed flag is read even when nothing was pushed, so a sink failure from an earlier
    // buffer surfaces here.
    std::lock_guard lock(s.mutex);
    return !s.failed;
}

bool PipelinedSink::Finish()
{
    State& s = *state_;
    // A second call, or a call after Cancel, only reports the stored outcome.
    if (s.finished) {
        std::lock_guard lock(s.mutex);
        return !s.failed && !s.cancelled;
    }
    // If the sink already failed, Push queues nothing; the failed flag still makes the result
    // false.
    if (!s.current.empty()) s.Push();
    {
        std::lock_guard lock(s.mutex);
        s.closing = true;
    }
    s.changed.notify_all();
    s.thread.join();
    s.finished = true;
    std::lock_guard lock(s.mutex);
    return !s.failed && !s.cancelled;
}

// Sets cancelled instead of closing. A sink call already running completes, because join waits for
// it. Later calls to Finish return false.
void PipelinedSink::Cancel()
{
    State& s = *state_;
    if (s.finished) return;
    {
        std::lock_guard lock(s.mutex);
        s.cancelled = true;
    }
    s.changed.notify_all();
    s.thread.join();
    s.finished = true;
}

// Writes, in order, the primary, Joliet and terminator descriptors, then each tree's directory
// area and its path table twice. The table is written once, swapped, written again and swapped
// back. The && chain stops writing after a failure, but the swaps still run.
int WriteVolumeHeader(IsoImageBuilder& builder, const std::tm& time, const VolumeOutput& out)
{
    const VolumeSectorMap map = builder.SectorMap();
    const std::uint32_t v = builder.VolumeSize();
    auto put = [&](const void* p, std::size_t n) { return out.write(p, n); };

    builder.WriteVolumeDescriptor("MONTU", v, builder.IsoPathTableLength(), map.l1, 0, map.m1, 0,
                                  time, time, kPrimaryDescriptor, builder.IsoArea().data());
    // Descriptor() is read right after each WriteVolumeDescriptor call, so each descriptor is
    // written before the next one is built.
    if (!put(builder.Descriptor(), kSectorSize)) return kVolumeWriteFailed;
    builder.WriteVolumeDescriptor("MONTU", v, builder.JolietPathTableLength(), map.l2, 0, map.m2,
                                  0, time, time, kJolietDescriptor,
                                  builder.JolietArea().data());
    if (!put(builder.Descriptor(), kSectorSize)) return kVolumeWriteFailed;
    builder.WriteVolumeDescriptor("", 0, 0, 0, 0, 0, 0, time, time, kTerminatorDescriptor,
                                  nullptr);
    if (!put(builder.Descriptor(), kSectorSize)) return kVolumeWriteFailed;

    auto putAll = [&](const std::vector<std::uint8_t>& area) {
        return put(area.data(), area.size());
    };
    bool ok = putAll(builder.IsoArea()) && putAll(builder.IsoPathTable());
    builder.SwapIsoPathTable();
    ok = ok && putAll(builder.IsoPathTable());
    builder.SwapIsoPathTable();
    ok = ok && putAll(builder.JolietArea()) && putAll(builder.JolietPathTable());
    builder.SwapJolietPathTable();
    ok = ok && putAll(builder.JolietPathTable());
    builder.SwapJolietPathTable();
    return ok ? kVolumeOk : kVolumeWriteFailed;
}

int WriteFileData(const IsoImageBuilder& builder, const VolumeOutput& out,
                  VolumeFailure* failure)
{
    VolumeFailure local;
    // The failure record is optional; a local one absorbs the details when the caller passes null.
    VolumeFailure& f = failure ? *failure : local;
    f = {};
    const std::uint32_t v = builder.VolumeSize();
    const std::uint32_t d = builder.SectorMap().data;
    // Guards the unsigned subtraction: when Total is below the data start, no data sectors are
    // expected.
    const std::uint64_t dataSectors = builder.Total() >= d ? builder.Total() - d : 0;
    std::uint64_t written = 0;
    auto fail = [&](int result, const IsoFileNode* node, int error) {
        f.result = result;
        f.node = node;
        f.error = error;
        return result;
    };
    if (out.progress) out.progress(0);

    // One heap buffer of kChunk bytes is reused for every read of every file.
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[kChunk]);
    for (const IsoFileNode* node : builder.DataOrder()) {
        if (Aborted(out)) return fail(kVolumeAborted, node, 0);
        // Folders and empty files take no data sectors, so nothing is read for them.
        if (node->IsFolder() || node->size == 0) continue;
        Source src;
        if (const int err = src.Open(node->sourcePath); err != 0)
            return fail(kVolumeOpenFailed, node, err);
        const bool elf = UpperCase(Extension(node->imagePath)) == u"ELF";
        std::uint64_t left = node->size;
        while (left > 0) {
            if (Aborted(out)) return fail(kVolumeAborted, node, 0);
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
            const ssize_t got = src.Read(buf.get(), want);
            if (got < 0) return fail(kVolumeReadFailed, node, errno);
            // A short read is accepted only for ELF files, whose missing bytes become zeros up to
            // the recorded size.
            if (static_cast<std::size_t>(got) < want) {
                // The recorded size of an ELF file is rounded up; the rest is zeros.
                if (!elf) return fail(kVolumeReadFailed, node, 0);
                std::memset(buf.get() + got, 0, want - got);
            }
            // Whole sectors: the last one of the file ends in zeros.
            const std::size_t padded = (want + kSectorSize - 1) / kSectorSize * kSectorSize;
            std::memset(buf.get() + want, 0, padded - want);
            if (!out.write(buf.get(), padded)) return fail(kVolumeWriteFailed, node, 0);
            // Counts sectors as sent, including zero padding, for the size checks after the loop.
            written += padded / kSectorSize;
            left -= want;
            if (out.progress)
                out.progress(100.0 * static_cast<double>(written) / static_cast<double>(v));
        }
    }
    if (out.progress) out.progress(100);
    if (Aborted(out)) return fail(kVolumeAborted, nullptr, 0);
    // Checked first because the zero-tail count below is an unsigned subtraction that would wrap.
    if (d + written > v) return fail(kVolumeSizeMismatch, nullptr, 0);
    if (!WriteZeroSectors(out, v - d - written)) return fail(kVolumeWriteFailed, nullptr, 0);
    // Checked after the tail is written. With data starting at 300, Total 900 and v 1000, files
    // must give 600 sectors, followed by 100 zero sectors.
    if (written != dataSectors) return fail(kVolumeSizeMismatch, nullptr, 0);
    return kVolumeOk;
}

// The wrapped write captures bytes and userOut by reference; both outlive every call made through
// out within this function.
int WriteVolumeBody(IsoImageBuilder& builder, const std::tm& time, const VolumeOutput& userOut,
                    VolumeFailure* failure)
{
    // Count every sector that leaves, so a layout and a write that disagree are caught.
    std::uint64_t bytes = 0;
    VolumeOutput out = userOut;
    out.write = [&](const void* p, std::size_t n) {
        bytes += n;
        return userOut.write(p, n);
    };
    if (const int r = WriteVolumeHeader(builder, time, out); r != kVolumeOk) {
        if (failure) *failure = {r, nullptr, 0};
        return r;
    }
    // The header must end exactly where file data starts. With data at sector 40, that is 24
    // sectors' worth of bytes counted from sector 16.
    if (bytes != static_cast<std::uint64_t>(builder.SectorMap().data - 16) * kSectorSize) {
        if (failure) *failure = {kVolumeSizeMismatch, nullptr, 0};
        return kVolumeSizeMismatch;
    }
    // WriteFileData fills failure itself, with the node and errno where it has them.
    if (const int r = WriteFileData(builder, out, failure); r != kVolumeOk) return r;
    if (bytes != static_cast<std::uint64_t>(builder.VolumeSize() - 16) * kSectorSize) {
        if (failure) *failure = {kVolumeSizeMismatch, nullptr, 0};
        return kVolumeSizeMismatch;
    }
    return kVolumeOk;
}

int WriteVolume(IsoImageBuilder& builder, const std::tm& time, const VolumeOutput& out,
                VolumeFailure* failure)
{
    // The system area is written straight to out, so WriteVolumeBody's counter starts at sector
    // 16.
    static const std::vector<std::uint8_t> systemArea(16 * kSectorSize, 0);
    if (!out.write(systemArea.data(), systemArea.size())) {
        if (failure) *failure = {kVolumeWriteFailed, nullptr, 0};
        return kVolumeWriteFailed;
    }
    return WriteVolumeBody(builder, time, out, failure);
}

}  // namespace orvane::montu
