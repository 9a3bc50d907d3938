/*
 * Tests the read cache that sits between a track file and the write pump. A bare ring checks the
 * pointer and space arithmetic by hand. FileCache runs over FakeSource, a generated byte stream
 * that can be slowed, made to fail, or held, to test order, errors, time-outs and stopping. The
 * switch tests cover the clamped settings, the cache memory, and creation on a missing file. The
 * pump tests write tracks onto KeepingRecorder and compare the bytes with the cache on and off.
 * They also check per-engine settings and the thread log's mode and symlink handling.
 */
#include "recording/write/read_cache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "recording/engine_context.h"
#include "recording/scsi/engine_codes.h"
#include "recording/scsi/msgvec.h"
#include "recording/write/tao_writer.h"
#include "scsi_fixture.h"

namespace fs = std::filesystem;
using namespace orvane::recording;
using namespace std::chrono_literals;

namespace {

// Each byte depends on its file offset, so misplaced data shows up. The i>>11 term changes every
// 2048 bytes, so a block shifted by a multiple of 256 still differs: PatternByte(0) is 0 but
// PatternByte(2048) is 14336+1 mod 256, which is 1.
uint8_t PatternByte(uint64_t i) { return uint8_t(i * 7 + (i >> 11)); }

// A track file made in memory: byte i is PatternByte(i). It can be slowed down, fail at a given
// read, or hold every read until released.
class FakeSource : public FileSource {
public:
    FakeSource() : FileSource(-1, "fake") {}

    // The call is counted under the lock before the hold and failure checks. With failAtRead_ at
    // 3, the third call and every later one return false, and position_ does not advance. The
    // delay and the byte generation run outside the lock, so Hold and Release from the test thread
    // are not blocked by a slow read.
    bool Read(void* buffer, size_t count) override
    {
        {
            std::unique_lock lock(mutex_);
            ++reads_;
            // The predicate wait ignores spurious wake-ups. If Hold was called before Start, the
            // very first read blocks here until Release.
            if (held_)
                released_.wait(lock, [this] { return !held_; });
            if (failAtRead_ != 0 && reads_ >= failAtRead_)
                return false;
        }
        if (delay_.count() > 0)
            std::this_thread::sleep_for(delay_);
        auto* out = static_cast<uint8_t*>(buffer);
        for (size_t i = 0; i < count; ++i)
            out[i] = PatternByte(position_ + i);
        position_ += count;
        return true;
    }

    // The delay applies once per Read call, whatever its count.
    std::chrono::microseconds delay_{0};
    int failAtRead_ = 0;  // 0: never
    void Hold()
    {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    // The flag is cleared under the lock before notifying, so the waiter's predicate sees it false
    // when it wakes.
    void Release()
    {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    int reads_ = 0;
    // Touched only inside Read. Consecutive reads therefore continue one stream with no gaps,
    // starting at offset 0.
    uint64_t position_ = 0;
};

// The ring is kMinimumCacheBytes of test-owned memory. memory is declared before cache, so it is
// destroyed after the cache that uses it. source is a plain pointer kept after ownership moves
// into the cache, so the test can still call Hold, Release or set fields.
struct CacheRun {
    std::vector<uint8_t> memory = std::vector<uint8_t>(kMinimumCacheBytes);
    FakeSource* source = nullptr;
    std::unique_ptr<FileCache> cache;

    // setUp runs before the cache takes the source, so delay_, failAtRead_ or Hold are in place
    // before any Start.
    explicit CacheRun(uint64_t length, std::function<void(FakeSource&)> setUp = {})
    {
        auto owned = std::make_unique<FakeSource>();
        source = owned.get();
        if (setUp)
            setUp(*source);
        cache = std::make_unique<FileCache>(std::move(owned), length, memory, 15);
    }
};

// Reads the whole length in the given chunk sizes (in turn); the code that stopped it, if any.
int ReadAll(RingCache& cache, uint64_t length, std::vector<size_t> chunks, std::vector<uint8_t>& out)
{
    // Sized to the largest chunk so that every chunk in the rotation fits.
    std::vector<uint8_t> buffer(*std::max_element(chunks.begin(), chunks.end()));
    // Chunk sizes are used in turn by k modulo their count. The loop stops once out reaches
    // length, or when a read returns a code other than kOk.
    for (size_t k = 0; out.size() < length; ++k) {
        size_t got = 0;
        const int code = cache.ReadCache(buffer.data(), chunks[k % chunks.size()], got);
        if (code != kOk)
            return code;
        // kOk with zero bytes marks the end of data. out may then be shorter than length, which
        // the callers check.
        if (got == 0)
            break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    }
    return kOk;
}

// Size is held to 1 to 32 MB and the fill percent to 5 to 50. A fresh EngineContext has the cache
// off, 2 MB, 15 percent and no thread log.
TEST(ReadCacheSettings, SizeAndThresholdAreClamped)
{
    EXPECT_EQ(ClampedCacheSizeMB(0), 1u);
    EXPECT_EQ(ClampedCacheSizeMB(2), 2u);
    EXPECT_EQ(ClampedCacheSizeMB(33), 32u);
    EXPECT_EQ(ClampedFillPercent(4), 5u);
    EXPECT_EQ(ClampedFillPercent(15), 15u);
    EXPECT_EQ(ClampedFillPercent(51), 50u);
    const ReadCacheSettings initial = EngineContext().GetReadCacheSettings();
    EXPECT_FALSE(initial.enabled);
    EXPECT_EQ(initial.sizeMB, 2u);
    EXPECT_EQ(initial.fillPercent, 15u);
    EXPECT_FALSE(initial.threadLog);
}

// A ring without a thread, to move the pointers by hand.
class BareRing : public RingCache {
public:
    using RingCache::RingCache;
    using RingCache::SetEndOfData;

private:
    void Run() override {}
};

// 100 bytes give 12 whole units of 8, a 96-byte ring. One unit is always kept free, so at most 88
// bytes are writable, and a full ring (88 used) is never confused with an empty one.
TEST(RingCache, OneUnitStaysFreeAndThePointersWrap)
{
    std::vector<uint8_t> memory(100);
    BareRing ring(memory, 15);
    EXPECT_EQ(ring.RingSize(), 96u);  // whole units only
    EXPECT_EQ(ring.FreeSpace(), 88u);
    EXPECT_EQ(ring.DataAvailable(), 0u);
    ring.AdvanceWrite(88);
    EXPECT_EQ(ring.FreeSpace(), 0u);  // full, and still told apart from empty
    EXPECT_EQ(ring.DataAvailable(), 88u);
    ring.AdvanceRead(50);
    EXPECT_EQ(ring.FreeSpace(), 50u);
    EXPECT_EQ(ring.DataAvailable(), 38u);
    // The write pointer goes from 88 to 138, which wraps to 42 in the 96-byte ring. Read sits at
    // 50, so 88 bytes are in use and none are free.
    ring.AdvanceWrite(50);  // across the end
    EXPECT_EQ(ring.FreeSpace(), 0u);
    EXPECT_EQ(ring.DataAvailable(), 88u);
    ring.AdvanceRead(88);
    EXPECT_EQ(ring.FreeSpace(), 88u);
    EXPECT_EQ(ring.DataAvailable(), 0u);
}

// After SetEndOfData a read asking for more than is there returns what is left with kOk. Here that
// is 30, then 10 of the 70 asked, then 0 to signal the end.
TEST(RingCache, AtTheEndOfTheDataAReaderGetsWhatIsLeft)
{
    std::vector<uint8_t> memory(64);
    BareRing ring(memory, 15);
    // Filled directly at offsets 0 to 39 because a new ring's pointers start at the beginning of
    // memory.
    for (size_t i = 0; i < 40; ++i)
        memory[i] = uint8_t(i + 1);
    ring.AdvanceWrite(40);
    ring.SetEndOfData();
    std::vector<uint8_t> out(100);
    size_t got = 0;
    ASSERT_EQ(ring.ReadCache(out.data(), 30, got), kOk);
    EXPECT_EQ(got, 30u);
    ASSERT_EQ(ring.ReadCache(out.data() + 30, 70, got), kOk);
    EXPECT_EQ(got, 10u);
    for (size_t i = 0; i < 40; ++i)
        EXPECT_EQ(out[i], i + 1);
    ASSERT_EQ(ring.ReadCache(out.data(), 70, got), kOk);
    EXPECT_EQ(got, 0u);
}

TEST(FileCache, ASlowSourceDeliversEveryByteInOrder)
{
    // Many times the ring, read in the data pump's chunk and in odd sizes, so that both sides wait
    // for each other and the pointers wrap at every offset.
    const uint64_t length = 9 * kMinimumCacheBytes + 12345;
    // 63504 is 27 sectors of 2352 bytes. The second list mixes tiny, unaligned and large sizes.
    for (const auto& chunks : {std::vector<size_t>{63504}, std::vector<size_t>{1, 4097, 65000, 333}}) {
        // A 200 microsecond pause per read makes the reader wait for the fill thread as well as
        // the other way round.
        CacheRun run(length, [](FakeSource& s) { s.delay_ = 200us; });
        ASSERT_TRUE(run.cache->Start(0));
        std::vector<uint8_t> out;
        ASSERT_EQ(ReadAll(*run.cache, length, chunks, out), kOk);
        ASSERT_EQ(out.size(), length);
        for (uint64_t i = 0; i < length; ++i)
            ASSERT_EQ(out[i], PatternByte(i)) << i;
        // got is preset to 1 to show that ReadCache sets it to 0 at the end of data.
        size_t got = 1;
        EXPECT_EQ(run.cache->ReadCache(out.data(), 10, got), kOk);
        EXPECT_EQ(got, 0u);
    }
}

TEST(FileCache, AReadErrorReachesTheReader)
{
    // The third source read fails, so only the first two reads' data can reach the reader before
    // the error.
    CacheRun run(10 * kCacheFillPiece, [](FakeSource& s) { s.failAtRead_ = 3; });
    ASSERT_TRUE(run.cache->Start(0));
    std::vector<uint8_t> out;
    EXPECT_EQ(ReadAll(*run.cache, 10 * kCacheFillPiece, {63504}, out), kCacheSourceError);
    // What came before the failure was the file's.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], PatternByte(i)) << i;
    // And the error stays.
    size_t got = 0;
    // The error is sticky: later reads get it again instead of more data.
    EXPECT_EQ(run.cache->ReadCache(out.data(), 1, got), kCacheSourceError);
}

TEST(FileCache, AReaderWaitingPastTheTimeOutGetsItsCode)
{
    // The held source keeps the ring empty, so the 50 ms time-out must fire. got, preset to 7,
    // must come back as 0.
    CacheRun run(kCacheFillPiece, [](FakeSource& s) { s.Hold(); });
    run.cache->SetReadTimeout(50ms);
    ASSERT_TRUE(run.cache->Start(0));
    std::vector<uint8_t> buffer(100);
    size_t got = 7;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run.cache->ReadCache(buffer.data(), buffer.size(), got), kCacheTimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_EQ(got, 0u);
    // The data that comes later is still read in full.
    run.source->Release();
    std::vector<uint8_t> out;
    // The default time-out is restored so the reads after Release wait as long as the fill needs.
    run.cache->SetReadTimeout(kCacheReadTimeout);
    ASSERT_EQ(ReadAll(*run.cache, kCacheFillPiece, {4000}, out), kOk);
    EXPECT_EQ(out.size(), kCacheFillPiece);
}

// Stop has to wake a fill thread that is waiting for room. Running must be false once Stop
// returns.
TEST(FileCache, StoppingEndsAFillThreadWaitingForRoom)
{
    // Nobody reads: the thread fills the ring and waits for room until it is stopped.
    CacheRun run(100 * kCacheFillPiece);
    ASSERT_TRUE(run.cache->Start(0));
    // Free space below one fill piece means the thread cannot add another piece and is now
    // waiting.
    while (run.cache->FreeSpace() >= kCacheFillPiece)
        std::this_thread::yield();
    EXPECT_TRUE(run.cache->Running());
    run.cache->Stop();
    EXPECT_FALSE(run.cache->Running());
    EXPECT_LT(run.cache->FreeSpace(), kCacheFillPiece);
}

// ---- Memory and creation ----

class ReadCacheSwitch : public ::testing::Test {
protected:
    void SwitchOn(uint32_t sizeMB)
    {
        ReadCacheSettings s;
        s.enabled = true;
        s.sizeMB = sizeMB;
        engine.SetReadCacheSettings(s);
    }
    ReadCacheSettings Settings() const { return engine.GetReadCacheSettings(); }

    EngineContext engine;  // the cache switched off
};

// With the switch off no memory is prepared. Switched on, the size goes through the clamp: 0
// becomes 1 MB, 40 becomes 32 MB, shifted by 20 to bytes. A client block is used in place and not
// owned. A block one byte short of kMinimumCacheBytes throws with kCacheOutOfMemory.
TEST_F(ReadCacheSwitch, MemoryOnlyWithTheSwitchOnAndTheClientsBlockWhenGiven)
{
    CacheMemory memory;
    PrepareWriteCache(memory, Settings());
    EXPECT_TRUE(memory.Empty());

    for (auto [asked, used] : {std::pair{0u, 1u}, {2u, 2u}, {40u, 32u}}) {
        SwitchOn(asked);
        PrepareWriteCache(memory, Settings());
        EXPECT_EQ(memory.Bytes().size(), size_t(used) << 20) << asked;
        EXPECT_TRUE(memory.OwnedByEngine());
        ReleaseWriteCache(memory);
        EXPECT_TRUE(memory.Empty());
    }

    std::vector<uint8_t> client(kMinimumCacheBytes);
    ReadCacheSettings s;
    s.enabled = true;
    s.clientMemory = client.data();
    s.clientSize = client.size();
    engine.SetReadCacheSettings(s);
    PrepareWriteCache(memory, Settings());
    EXPECT_EQ(memory.Bytes().data(), client.data());
    EXPECT_FALSE(memory.OwnedByEngine());
    ReleaseWriteCache(memory);

    // A block too small to hold a fill piece beside a read chunk.
    s.clientSize = kMinimumCacheBytes - 1;
    engine.SetReadCacheSettings(s);
    try {
        PrepareWriteCache(memory, Settings());
        FAIL() << "a too small block was taken";
    } catch (const MSGVEC& e) {
        EXPECT_EQ(e.code, kCacheOutOfMemory);
    }
}

// Creation on a missing path throws kCacheCreateFailed. The open failure is the second code, and
// the path appears in the second text.
TEST_F(ReadCacheSwitch, CreatingACacheOnAMissingFileGivesItsCodeWithTheCause)
{
    SwitchOn(1);
    CacheMemory memory;
    PrepareWriteCache(memory, Settings());
    try {
        CreateFileCache("/nonexistent/track.wav", kTrackFileWave, 44, 1000, memory, Settings());
        FAIL() << "no error";
    } catch (const MSGVEC& e) {
        EXPECT_EQ(e.code, kCacheCreateFailed);
        EXPECT_EQ(e.secondCode, kCannotOpenFile);
        EXPECT_NE(e.SecondText().find("/nonexistent/track.wav"), std::string::npos) << e.SecondText();
    }
}

// ---- Through the data pump ----

class KeepingRecorder : public orvane::recording::testing::PlainRecorder {
public:
    using PlainRecorder::PlainRecorder;
    // Every block is appended in order, so disc holds exactly the bytes the pump sent. The length
    // times count product is formed in size_t.
    int WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count, int32_t) override
    {
        auto* p = static_cast<const uint8_t*>(buffer);
        disc.insert(disc.end(), p, p + size_t(blockLength) * count);
        return kOk;
    }
    std::vector<uint8_t> disc;
};

class ReadCachePump : public ReadCacheSwitch {
protected:
    // XDG_STATE_HOME is redirected into the work directory so any thread log lands there.
    // hadState_ tells an unset variable from an empty one, so TearDown can restore or unset it
    // exactly.
    void SetUp() override
    {
        ReadCacheSwitch::SetUp();
        ASSERT_TRUE(dir_.Valid());
        const char* state = std::getenv("XDG_STATE_HOME");
        if (state)
            oldState_ = state;
        hadState_ = state != nullptr;
        ::setenv("XDG_STATE_HOME", (dir_.Path() / "state").c_str(), 1);
    }
    void TearDown() override
    {
        if (hadState_)
            ::setenv("XDG_STATE_HOME", oldState_.c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        ReadCacheSwitch::TearDown();
    }

    // A raw big-endian track (byte-swapped on its way) of `bytes` pattern bytes.
    std::string RawTrack(uint64_t bytes)
    {
        std::vector<uint8_t> data(bytes);
        for (uint64_t i = 0; i < bytes; ++i)
            data[i] = PatternByte(i);
        const auto path = (dir_.Path() / "track.raw").string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
        return path;
    }

    // Writes the track on a recorder of `owner`, this test's engine unless told otherwise.
    std::vector<uint8_t> Burn(const std::string& path, EngineContext* owner = nullptr)
    {
        orvane::platform::FakeClock clock;
        orvane::platform::ScriptedTransport transport{&clock};
        // A null owner means this fixture's engine, whose read cache settings decide whether a
        // cache thread is used.
        DeviceContext context{&transport, &clock, nullptr, owner != nullptr ? owner : &engine};
        KeepingRecorder recorder{context, orvane::recording::testing::Description()};
        TrackOptions options{};
        WriteTrackFromFile(recorder, path, kTrackFileRawSwapped, 0, 2352, options);
        return recorder.disc;
    }

    orvane::platform::PrivateWorkDir dir_{"read-cache-test"};
    std::string oldState_;
    bool hadState_ = false;
};

// The file is 3 MB plus 1000 bytes, several 1 MB rings, ending in a partial sector. ThreadsStarted
// is a process-wide counter: it must not move with the switch off and must rise by one with it on.
// The bytes must match either way, and with threadLog left off no log file appears.
TEST_F(ReadCachePump, TheSameTrackWithTheCacheOnAndOffAndNoThreadWhenOff)
{
    // Several rings' worth with a partial last sector.
    const std::string path = RawTrack(3 * (uint64_t(1) << 20) + 1000);
    const uint64_t before = FileCache::ThreadsStarted();
    const auto direct = Burn(path);
    EXPECT_EQ(FileCache::ThreadsStarted(), before);  // switch off: no thread

    SwitchOn(1);
    const auto cached = Burn(path);
    EXPECT_EQ(FileCache::ThreadsStarted(), before + 1);
    ASSERT_EQ(direct.size(), cached.size());
    EXPECT_TRUE(direct == cached);
    EXPECT_EQ(direct[0], PatternByte(1));  // swapped in 16-bit words
    EXPECT_FALSE(fs::exists(dir_.Path() / "state" / "orvane-creator" / "thread.log"));
}

// The file holds 200000 bytes of a 400000-byte track. 200000 / 63504 gives three whole chunks
// (190512 bytes), the bound checked below.
TEST_F(ReadCachePump, ATrackFileCutShortStopsTheTrackWithTheCause)
{
    // The file holds half the bytes the track was laid out for, as when it shrinks while the disc
    // is written: through the cache, the fill thread's failed read reaches the caller as the
    // cache's failure with the read error as its cause.
    const std::string path = RawTrack(200000);
    const struct {
        bool cache;
        int code;
        int secondCode;
        const char* cause;
    } cases[] = {
        {false, -112, 1, ""},
        {true, -135, -139, "File/Disc read error encountered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cache ? "cache" : "direct");
        if (c.cache)
            SwitchOn(1);
        orvane::platform::FakeClock clock;
        orvane::platform::ScriptedTransport transport{&clock};
        KeepingRecorder recorder{DeviceContext{&transport, &clock, nullptr, &engine}, orvane::recording::testing::Description()};
        TrackRecord track;
        SizeTrack(400000, 2352, false, track.entry.dataSectors, track.entry.paddingSectors);
        track.entry.blockLength = 2352;
        track.source.remainingBytes = 400000;
        track.source.owner = &track;
        track.source.path = path;
        track.source.fileType = kTrackFileRawSwapped;
        try {
            RecordTrack(recorder, track);
            ADD_FAILURE() << "the track was written";
        } catch (const MSGVEC& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.secondCode, c.secondCode);
            // Only the cached case's cause text is compared.
            if (c.secondCode != 1) {
                EXPECT_EQ(e.SecondText(), c.cause);
            }
        }
        // At most the three whole chunks the file still held went to the drive.
        EXPECT_LE(recorder.disc.size(), 3u * 27 * 2352);
    }
}

// A second EngineContext with its cache off writes without a thread while this engine's cache is
// on. Settings therefore belong to each engine, not to the process, and both paths yield the same
// bytes.
TEST_F(ReadCachePump, EachEngineKeepsItsOwnSettings)
{
    const std::string path = RawTrack(200000);
    SwitchOn(1);
    EngineContext other;  // a second engine in the process, its cache left off
    const uint64_t before = FileCache::ThreadsStarted();
    const auto direct = Burn(path, &other);
    EXPECT_EQ(FileCache::ThreadsStarted(), before);
    const auto cached = Burn(path);
    EXPECT_EQ(FileCache::ThreadsStarted(), before + 1);
    EXPECT_TRUE(direct == cached);
}

// With threadLog on, the log must exist with mode 0600 and hold the start, fill, read-end and end
// lines.
TEST_F(ReadCachePump, TheThreadLogIsPrivateAndNeverFollowsASymlink)
{
    const std::string path = RawTrack(200000);
    ReadCacheSettings s;
    s.enabled = true;
    s.threadLog = true;
    engine.SetReadCacheSettings(s);
    Burn(path);
    const fs::path log = dir_.Path() / "state" / "orvane-creator" / "thread.log";
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    const std::string lines = text.str();
    for (const char* line : {"Thread Started : CLK=", "Fill Start : WC=00000000 RC=", "Read End   : WC=",
                             "Thread Ended : CLK="})
        EXPECT_NE(lines.find(line), std::string::npos) << line << "\n"
                                                       << lines;

    // A symlink in the log's place is left alone; the track is still written.
    fs::remove(log);
    const fs::path victim = dir_.Path() / "victim";
    std::ofstream(victim) << "keep";
    // The symlink sits where the log would be written. Afterwards the target still reads "keep",
    // and the full 300-block track still reaches the recorder.
    fs::create_symlink(victim, log);
    const auto disc = Burn(path);
    EXPECT_EQ(disc.size(), 300u * 2352);
    std::stringstream kept;
    kept << std::ifstream(victim).rdbuf();
    EXPECT_EQ(kept.str(), "keep");
}

}  // namespace
