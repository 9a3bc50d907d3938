/*
 * Drives the track-at-once writer against a TapeRecorder, a CdRecorder whose drive methods log
 * each call as a string, append written blocks to an in-memory disc, and can be told to fail or to
 * run a hook on a chosen write. The fixture builds the recorder on an EngineContext whose progress
 * callback copies every ProgressRecord into g_reports and whose abort event the tests can set.
 * Codes() folds repeated progress codes so that whole report sequences can be compared. Tests
 * check track sizing, the bytes and calls a write produces, refusals that touch nothing, and that
 * aborts and failures end with an abort, an eject and a thrown MSGVEC.
 */
#include "recording/write/tao_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/event.h"
#include "recording/engine.h"
#include "recording/scsi/msgvec.h"
#include "recording/write/track_source.h"
#include "scsi_fixture.h"
#include "test_util.h"

namespace fs = std::filesystem;
using namespace orvane::recording;
using orvane::recording::testing::Description;

namespace {

// A recorder family that keeps what the writing sequence asked of it.
class TapeRecorder : public CdRecorder {
public:
    using CdRecorder::CdRecorder;
    // Logs the disc type and whether next was asked for, then returns fixateCode so a test can
    // make the session close fail.
    int FixateSession(uint8_t discType, bool next) override
    {
        calls.push_back("fixate " + std::to_string(discType) + (next ? " next" : ""));
        return fixateCode;
    }
    // Hands back the inherited nextWritableAddress. Tests read it afterwards to see how far the
    // writer advanced it, for example from 1000 to 1030 after 30 gap sectors.
    int GetNextWritableAddress(uint8_t, int32_t& lba) override
    {
        lba = nextWritableAddress;
        return kOk;
    }
    int SetWriteSpeed(uint8_t, bool) override { return kOk; }
    // Writes are counted from 1, so a failOnWrite of 0 never matches. A matching write returns -39
    // before anything is appended. onWrite runs only after the blocks are kept, so an abort or
    // throw raised there leaves that write's data on the disc.
    int WriteBlocks(const void* buffer, uint16_t blockLength, uint16_t count, int32_t) override
    {
        if (++writes == failOnWrite)
            return -39;
        auto* p = static_cast<const uint8_t*>(buffer);
        // Appends blockLength times count bytes and ignores the address argument, so disc is
        // simply all the writes joined in call order.
        disc.insert(disc.end(), p, p + size_t(blockLength) * count);
        if (onWrite)
            onWrite(writes);
        return kOk;
    }
    int BeginDisc(const DiscLayout&) override { return kOk; }
    int EndDisc(const DiscLayout&) override { return kOk; }
    // Logs the data and padding sector counts as begin D+P so tests can compare them with
    // SizeTrack's results, then returns beginCode.
    int BeginTrack(TrackRecord& t) override
    {
        calls.push_back("begin " + std::to_string(t.entry.dataSectors) + "+" + std::to_string(t.entry.paddingSectors));
        return beginCode;
    }
    int EndTrack(TrackRecord&) override
    {
        calls.push_back("end");
        return kOk;
    }
    void AbortWrite() override { calls.push_back("abort"); }
    int Eject() override
    {
        calls.push_back("eject");
        return kOk;
    }

    // Every drive step in call order, for example begin 101+199, end, fixate 0, eject.
    std::vector<std::string> calls;
    std::vector<uint8_t> disc;
    int writes = 0;
    // The 1-based write number that fails; 0 disables the failure.
    int failOnWrite = 0;
    int beginCode = kOk;
    int fixateCode = kOk;
    // Called with the write count after each successful write; tests set the abort event or throw
    // from inside it.
    std::function<void(int)> onWrite;
};

// Filled by Collect through the engine's progress callback. It is cleared in SetUp and again
// wherever a test needs a fresh sequence.
std::vector<ProgressRecord> g_reports;
// Keeps a copy of every record, because only a pointer is passed in; it returns 1 for every
// report.
int Collect(int, const ProgressRecord* r)
{
    g_reports.push_back(*r);
    return 1;
}

class TaoWriterTest : public ::testing::Test {
protected:
    // Hooks the engine's progress and abort handling into the fixture before any test writes; the
    // recorder reaches this engine through context_.
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.Valid());
        dir_ = tmp_.Path();
        g_reports.clear();
        engine_.SetProgressCallback(&Collect, 0);
        engine_.SetAbortEvent(&abort_);
    }

    // A 44-byte-header WAVE file of `bytes` sample bytes, each byte its offset's low 8 bits + 1.
    std::string Wave(const std::string& name, uint32_t bytes)
    {
        // Builds the 40-byte RIFF, fmt and data prefix with both size fields zero, then widens it
        // to 44 bytes so the data length slot exists.
        std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                  16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0,
                                  'd', 'a', 't', 'a'};
        auto le32 = [&](uint32_t v, size_t at) {
            for (int i = 0; i < 4; ++i)
                f[at + i] = uint8_t(v >> (8 * i));
        };
        f.resize(44);
        // The RIFF size counts everything after its own field, which is 36 header bytes plus the
        // data: 9408 sample bytes give 9444.
        le32(bytes + 36, 4);
        le32(bytes, 40);
        for (uint32_t i = 0; i < bytes; ++i)
            f.push_back(uint8_t(i + 1));
        auto path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
        return path;
    }

    // Keeps every change of code and every repeat of any code other than 26 and 21. Runs of those
    // per-chunk reports shrink to one entry: 26 26 26 27 becomes 26 27, while 20 20 stays 20 20.
    std::vector<int> Codes() const
    {
        std::vector<int> codes;
        for (const auto& r : g_reports)
            if (codes.empty() || codes.back() != r.code || (r.code != 26 && r.code != 21))
                codes.push_back(r.code);
        return codes;
    }

    // Members are built in declaration order: clock_ comes before transport_, and transport_,
    // clock_ and engine_ all come before context_, which recorder_ takes.
    orvane::platform::FakeClock clock_;
    orvane::platform::ScriptedTransport transport_{&clock_};
    EngineContext engine_;  // the client of the recorders made here
    DeviceContext context_{&transport_, &clock_, nullptr, &engine_};
    TapeRecorder recorder_{context_, Description()};
    // Set by tests to request an abort; SetUp registers it with engine_.
    orvane::platform::ManualResetEvent abort_;
    orvane::test::TempDir tmp_{"tao-writer"};
    fs::path dir_;
};

// Padding is 300 minus the rounded-up data sectors, but at least 150 when minimum is asked for. So
// 299 sectors get max(1, 150) = 150, 100 sectors get max(200, 150) = 200, and 1000 sectors without
// minimum get 0.
TEST(TaoSizing, ShortTracksArePaddedTo300SectorsAndMinimumPaddingIs150)
{
    struct Case {
        uint64_t bytes;
        bool minimum;
        uint32_t data, padding;
    } cases[] = {
        {100 * 2352, false, 100, 200},
        {100 * 2352 + 1, false, 101, 199},
        {300 * 2352, false, 300, 0},
        {1000 * 2352, false, 1000, 0},
        {1000 * 2352, true, 1000, 150},
        {100 * 2352, true, 100, 200},
        {299 * 2352, true, 299, 150},
    };
    for (const auto& c : cases) {
        uint32_t data = 0, padding = 0;
        SizeTrack(c.bytes, 2352, c.minimum, data, padding);
        EXPECT_EQ(data, c.data) << c.bytes;
        EXPECT_EQ(padding, c.padding) << c.bytes << " " << c.minimum;
    }
}

TEST_F(TaoWriterTest, WritesDataThenSilenceAndReportsInOrder)
{
    // 100 sectors and a half: the last sector is completed with zeros, then 199 sectors of silence.
    const uint32_t bytes = 100 * 2352 + 1176;
    // With progress, closeSession and eject all set, the calls end in fixate and eject and the
    // full report sequence is emitted.
    TrackOptions options{};
    options.progress = 1;
    options.closeSession = 1;
    options.eject = 1;
    WriteTrackFromFile(recorder_, Wave("t.wav", bytes), kTrackFileWave, 0, 2352, options);

    ASSERT_EQ(recorder_.disc.size(), 300u * 2352);
    for (uint32_t i = 0; i < bytes; ++i)
        ASSERT_EQ(recorder_.disc[i], uint8_t(i + 1)) << i;
    for (size_t i = bytes; i < recorder_.disc.size(); ++i)
        ASSERT_EQ(recorder_.disc[i], 0) << i;
    // After all 300 sectors the writer leaves the recorder's next address at 300.
    EXPECT_EQ(recorder_.nextWritableAddress, 300);
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"begin 101+199", "end", "fixate 0", "eject"}));

    EXPECT_EQ(Codes(), (std::vector<int>{23, 25, 26, 20, 21, 22, 27, 24, 2, 3}));
    EXPECT_EQ(g_reports.front().args[0], 300);  // data plus padding
    int dataSectors = 0;
    // Adding the second argument of each code-26 report recovers the 101 data sectors, so padding
    // sectors are not reported under that code.
    for (const auto& r : g_reports)
        if (r.code == 26) {
            EXPECT_LE(r.args[1], 27);  // 65000 bytes hold 27 sectors
            dataSectors += r.args[1];
        }
    EXPECT_EQ(dataSectors, 101);
}

TEST_F(TaoWriterTest, ALongTrackWithoutPaddingSkipsTheGapReports)
{
    // A 300-sector track needs no padding, so codes 20, 21 and 22 from the previous test do not
    // appear. Without closeSession or eject, no fixate or eject call is made.
    TrackOptions options{};
    options.progress = 1;
    WriteTrackFromFile(recorder_, Wave("t.wav", 300 * 2352), kTrackFileWave, 0, 2352, options);
    EXPECT_EQ(Codes(), (std::vector<int>{23, 25, 26, 27, 24}));
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"begin 300+0", "end"}));
}

// Counts calls of the beep hook; it is global, so the test resets it first.
int g_beeps = 0;
void CountBeep() { ++g_beeps; }

TEST_F(TaoWriterTest, ReportsAndBeepsGoToTheRecordersOwnClientOnly)
{
    g_beeps = 0;
    engine_.SetBeepHook(&CountBeep);
    TrackOptions options{};
    options.progress = 1;
    options.beep = 1;
    WriteTrackFromFile(recorder_, Wave("t.wav", 300 * 2352), kTrackFileWave, 0, 2352, options);
    // With beep set, exactly one beep comes for the whole track.
    EXPECT_EQ(g_beeps, 1);

    // A recorder of another client: nothing of it reaches this one, and its abort is its own.
    EngineContext otherClient;
    orvane::platform::ManualResetEvent otherAbort;
    otherClient.SetAbortEvent(&otherAbort);
    DeviceContext otherContext{&transport_, &clock_, nullptr, &otherClient};
    TapeRecorder other{otherContext, Description()};
    g_reports.clear();
    // Setting this fixture's abort event must not stop a write on otherClient, which still writes
    // all 300 sectors.
    abort_.Set();
    WriteTrackFromFile(other, Wave("u.wav", 300 * 2352), kTrackFileWave, 0, 2352, options);
    // The other recorder's reports go to otherClient, which has no progress callback, so nothing
    // reaches g_reports.
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(g_beeps, 1);
    EXPECT_EQ(other.disc.size(), 300u * 2352);
}

TEST_F(TaoWriterTest, RefusalsBeforeAnythingReachesTheDrive)
{
    struct Case {
        const char* what;
        std::string path;
        uint8_t type, mode;
        uint16_t block;
        int code;
    };
    // Four sectors of valid audio, reused by the cases that break only the type, mode or block
    // length.
    const std::string wav = Wave("ok.wav", 4 * 2352);
    const std::string empty = Wave("empty.wav", 0);
    // -102 covers every type, mode and block-length refusal here. -108 is a file that cannot be
    // opened as WAVE, -111 a zero-length data chunk, and -129 data that does not divide into
    // 2048-byte blocks.
    const Case cases[] = {
        {"WAVE with 2048-byte blocks", wav, kTrackFileWave, 0, 2048, -102},
        {"WAVE as a data track", wav, kTrackFileWave, 1, 2352, -102},
        {"refused file type", wav, 5, 0, 2352, -102},
        {"zero block length", wav, 2, 1, 0, -102},
        {"missing file", (dir_ / "gone.wav").string(), kTrackFileWave, 0, 2352, -108},
        {"not a WAVE file", (dir_ / "gone.wav").string() + "x", kTrackFileWave, 0, 2352, -108},
        {"empty data", empty, kTrackFileWave, 0, 2352, -111},
        {"data not whole blocks", wav, 2, 1, 2048, -129},
    };
    for (const auto& c : cases) {
        try {
            WriteTrackFromFile(recorder_, c.path, c.type, c.mode, c.block, TrackOptions{});
            ADD_FAILURE() << c.what << ": no throw";
        } catch (const MSGVEC& e) {
            EXPECT_EQ(e.code, c.code) << c.what;
            // Only the file-opening refusal is checked to carry the path as its first argument.
            if (c.code == -108) {
                EXPECT_EQ(e.args[0].Text(), c.path);
            }
        }
    }
    // Every refusal happens before BeginTrack and before any transport request.
    EXPECT_TRUE(recorder_.calls.empty());
    EXPECT_TRUE(transport_.Requests().empty());
}

TEST_F(TaoWriterTest, AbortStopsAfterTheCurrentChunkAbortsTheWriteAndEjects)
{
    // The abort is set while the second write is under way, and the writer stops before a third
    // one.
    recorder_.onWrite = [&](int n) {
        if (n == 2)
            abort_.Set();
    };
    TrackOptions options{};
    options.eject = 1;
    options.closeSession = 1;
    try {
        WriteTrackFromFile(recorder_, Wave("t.wav", 400 * 2352), kTrackFileWave, 0, 2352, options);
        FAIL() << "no throw";
    } catch (const MSGVEC& e) {
        EXPECT_EQ(e.code, -100);
    }
    EXPECT_EQ(recorder_.writes, 2);
    // Despite closeSession there is no end or fixate: the aborted track is abandoned, then ejected
    // because eject is set.
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"begin 400+0", "abort", "eject"}));
}

TEST_F(TaoWriterTest, EveryFailureMidTrackAbortsTheWriteEjectsAndThrowsTheRecord)
{
    // Non-MSGVEC exceptions raised inside a write come out as MSGVEC records: bad_alloc as
    // kOutOfMemory, anything else as kInternalError.
    const struct {
        const char* name;
        std::function<void()> fail;
        int code;
    } cases[] = {
        {"memory ran out", [] { throw std::bad_alloc(); }, kOutOfMemory},
        {"anything else", [] { throw std::runtime_error("broken"); }, kInternalError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // recorder_ is reused across cases, so its log and write count restart here.
        recorder_.calls.clear();
        recorder_.writes = 0;
        recorder_.onWrite = [&](int n) {
            if (n == 2)
                c.fail();
        };
        TrackOptions options{};
        options.eject = 1;
        try {
            WriteTrackFromFile(recorder_, Wave("t.wav", 400 * 2352), kTrackFileWave, 0, 2352, options);
            ADD_FAILURE() << "no throw";
        } catch (const MSGVEC& e) {
            EXPECT_EQ(e.code, c.code);
        } catch (...) {
            ADD_FAILURE() << "not the engine's error record";
        }
        EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"begin 400+0", "abort", "eject"}));
    }
}

TEST_F(TaoWriterTest, DriveFailuresThrowTheStepsLabel)
{
    // Returns the thrown record, or a default one after recording a failure when nothing was
    // thrown.
    auto failure = [&](const std::string& path) -> MSGVEC {
        try {
            WriteTrackFromFile(recorder_, path, kTrackFileWave, 0, 2352, TrackOptions{});
        } catch (const MSGVEC& e) {
            return e;
        }
        ADD_FAILURE() << "no throw";
        return {};
    };
    const std::string wav = Wave("t.wav", 100 * 2352);

    // The third write returns -39. The writer reports -105 labelled with the step's name, and the
    // last logged call is abort.
    recorder_.failOnWrite = 3;
    MSGVEC write = failure(wav);
    EXPECT_EQ(write.code, -105);
    EXPECT_EQ(write.args[0].Text(), "WRITE");
    EXPECT_EQ(recorder_.calls.back(), "abort");

    recorder_.failOnWrite = 0;
    // The calls are not cleared here, so only the code and label of the begin failure are checked.
    recorder_.beginCode = -42;
    MSGVEC start = failure(wav);
    EXPECT_EQ(start.code, -105);
    EXPECT_EQ(start.args[0].Text(), "START TAO RECORDING");

    recorder_.beginCode = kOk;
    recorder_.fixateCode = -40;
    recorder_.calls.clear();
    // Only closeSession is set, so fixate runs and its -40 becomes -105 labelled CLOSE SESSION.
    TrackOptions closing{};
    closing.closeSession = 1;
    try {
        WriteTrackFromFile(recorder_, wav, kTrackFileWave, 0, 2352, closing);
        FAIL() << "no throw";
    } catch (const MSGVEC& e) {
        EXPECT_EQ(e.code, -105);
        EXPECT_EQ(e.args[0].Text(), "CLOSE SESSION");  // the close throws before the finish could
    }
}

TEST_F(TaoWriterTest, DataGapsAreBuiltAsRawSectorsForTheirAddress)
{
    // Gap sectors are addressed from the recorder's next writable address, which advances by the
    // 30 sectors written.
    recorder_.nextWritableAddress = 1000;
    WriteGapSectors(recorder_, kGapTrackPadding, 1, 2352, 30, false);
    ASSERT_EQ(recorder_.disc.size(), 30u * 2352);
    // Each sector carries the sync and its own address: LBA 1000 is 00:15:25 (plus 150 frames).
    EXPECT_EQ(std::memcmp(recorder_.disc.data(), "\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12), 0);
    EXPECT_EQ(recorder_.disc[12], 0x00);
    EXPECT_EQ(recorder_.disc[13], 0x15);
    EXPECT_EQ(recorder_.disc[14], 0x25);
    // The byte after the address is the mode that was passed in, 1.
    EXPECT_EQ(recorder_.disc[15], 1);
    EXPECT_EQ(recorder_.disc[29 * 2352 + 14], 0x54);  // LBA 1029 is 00:15:54
    EXPECT_EQ(recorder_.nextWritableAddress, 1030);

    // Type 4 with mode 0 and a 2352-byte block is refused by throwing MSGVEC.
    EXPECT_THROW(WriteGapSectors(recorder_, 4, 0, 2352, 1, false), MSGVEC);
}

}  // namespace
