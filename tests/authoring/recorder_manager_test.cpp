/*
 * Tests CRecorderManager against a fake engine and fake recorders that record what the manager
 * asks of them and answer from fields the tests set. Fixture builds one FakeRecorder per speed
 * mask, hands the FakeEngine to the manager, keeps a raw pointer to inspect it, and collects every
 * message box text the manager shows. Burn tests script failures and aborts through
 * FakeRecorder::onWrite, which runs inside the engine's write call. Node queries made before Init
 * find nothing.
 */
#include "authoring/recorder_manager.h"

#include <gtest/gtest.h>

#include <map>

using namespace orvane::authoring;
using orvane::recording::MakeError;
using orvane::recording::MSGVEC;
using orvane::recording::ProgressRecord;
using orvane::recording::TrackOptions;

namespace {

// One write as the fake saw it; the options let tests tell the first track from the second, which
// closes the session and ejects.
struct WriteCall {
    std::string path;
    TrackOptions options;
};

class FakeRecorder : public EngineRecorder {
public:
    FakeRecorder(std::string vendor, std::string product, uint32_t mask)
        : vendor_(std::move(vendor)), product_(std::move(product)), mask_(mask)
    {
    }
    std::string VendorId() const override { return vendor_; }
    std::string ProductId() const override { return product_; }
    uint32_t WriteSpeedMask() const override { return mask_; }
    orvane::platform::DeviceNodes Nodes() const override { return nodes; }
    orvane::platform::ScsiAddress Address() const override { return {}; }
    // Returns 1 whatever the kind, so a test varies only the reported value, never the call's own
    // result.
    int GetMediaKind(int& kind) override
    {
        kind = mediaKind;
        return 1;
    }
    int GetDiscStatus(std::array<int, 3>& status, int) override
    {
        status = discStatus;
        return 1;
    }
    // The expectations pin the arguments the manager gives for every track. onWrite runs after the
    // call is recorded, with the 1-based count of writes so far, so a test can act on the second
    // track; anything it throws leaves this call as the engine's error.
    void WriteTrackFromFile(const std::string& path, uint8_t fileType, uint8_t dataMode,
                            uint16_t blockLength, const TrackOptions& options) override
    {
        EXPECT_EQ(fileType, 4);
        EXPECT_EQ(dataMode, 0);
        EXPECT_EQ(blockLength, 2352);
        writes.push_back({path, options});
        if (onWrite)
            onWrite(int(writes.size()));
    }

    // Kind 0 with an all-zero status is the blank write-once disc the writable-medium test
    // accepts, so burns work without setting these.
    int mediaKind = 0;
    std::array<int, 3> discStatus{0, 0, 0};
    std::vector<WriteCall> writes;
    orvane::platform::DeviceNodes nodes;
    std::function<void(int)> onWrite;

private:
    std::string vendor_, product_;
    uint32_t mask_;
};

class FakeEngine : public RecordingEngine {
public:
    // The arguments are recorded before any throw, so a test can check them even when start-up
    // fails.
    int InitEngine(int a, int b, int c) override
    {
        initArgs = {a, b, c};
        if (initThrows)
            throw MakeError(-1, {}, -2);
        return initResult;
    }
    void ShutdownEngine() override { ++*shutdowns; }
    // Hands out at most max raw pointers; the recorders stay owned by this engine.
    int ListRecorders(EngineRecorder** out, int max) override
    {
        int n = 0;
        for (auto& r : recorders)
            if (n < max)
                out[n++] = r.get();
        return n;
    }
    int CountDrives(int max) override { return std::min(max, int(recorders.size())); }
    void SetAbortEvent(orvane::platform::ManualResetEvent* event) override { abortEvent = event; }
    void SetProgressCallback(orvane::recording::ProgressCallback cb, int user) override
    {
        callback = cb;
        userValue = user;
    }

    std::vector<std::unique_ptr<FakeRecorder>> recorders;
    std::array<int, 3> initArgs{};
    int initResult = 1;
    bool initThrows = false;
    // Shared so a test can still read the count after the manager has destroyed the engine.
    std::shared_ptr<int> shutdowns = std::make_shared<int>(0);
    orvane::platform::ManualResetEvent* abortEvent = nullptr;
    orvane::recording::ProgressCallback callback = nullptr;
    int userValue = -1;
};

// With no masks given there is one recorder with mask 0; names join as "VENDOR MODEL i".
struct Fixture {
    explicit Fixture(std::vector<uint32_t> masks = {0})
    {
        auto e = std::make_unique<FakeEngine>();
        engine = e.get();
        for (size_t i = 0; i < masks.size(); ++i)
            engine->recorders.push_back(std::make_unique<FakeRecorder>("VENDOR", "MODEL " + std::to_string(i), masks[i]));
        // The engine pointer is taken before ownership moves and stays valid while the manager
        // lives; the box callback captures this, so a Fixture must not be moved.
        manager = std::make_unique<CRecorderManager>(std::move(e), [this](const std::string& t) { boxes.push_back(t); });
    }
    FakeRecorder& recorder(int i) { return *engine->recorders[i]; }
    FakeEngine* engine;
    std::vector<std::string> boxes;
    std::unique_ptr<CRecorderManager> manager;
};

// Before any speed is chosen the current speed reads 255; an index past the last recorder returns
// null and leaves the name as it was; destroying the manager shuts the engine down exactly once.
TEST(RecorderManager, InitStartsTheEngineListsRecordersAndHandsOverTheAbortEvent)
{
    Fixture f({0x10, 0});
    auto shutdowns = f.engine->shutdowns;
    EXPECT_EQ(f.manager->Init(), CRecorderManager::kStateRunning);
    EXPECT_EQ(f.engine->initArgs, (std::array<int, 3>{0, 0, 1}));
    EXPECT_EQ(f.manager->GetRecorderCount(), 2);
    EXPECT_NE(f.engine->abortEvent, nullptr);
    EXPECT_EQ(f.manager->GetCurrentSpeed(), 255);
    std::string name = "untouched";
    EXPECT_EQ(f.manager->GetRecorderName(1, name), &f.recorder(1));
    EXPECT_EQ(name, "VENDOR MODEL 1");
    name = "untouched";
    EXPECT_EQ(f.manager->GetRecorderName(2, name), nullptr);
    EXPECT_EQ(name, "untouched");
    f.manager.reset();
    EXPECT_EQ(*shutdowns, 1);
}

TEST(RecorderManager, GivesEachRecordersDeviceNodes)
{
    Fixture f({0, 0});
    f.recorder(0).nodes = {"/dev/sr0", "/dev/sg1"};
    f.recorder(1).nodes = {"/dev/sr1", ""};
    EXPECT_EQ(f.manager->GetRecorderNodes(0), (orvane::platform::DeviceNodes{}));  // not started
    EXPECT_EQ(f.manager->FindRecorderByNode("/dev/sr0"), -1);
    f.manager->Init();
    EXPECT_EQ(f.manager->GetRecorderNodes(0), (orvane::platform::DeviceNodes{"/dev/sr0", "/dev/sg1"}));
    EXPECT_EQ(f.manager->GetRecorderNodes(1).block, "/dev/sr1");
    EXPECT_EQ(f.manager->GetRecorderNodes(2), (orvane::platform::DeviceNodes{}));
    EXPECT_EQ(f.manager->FindRecorderByNode("/dev/sg1"), 0);
    EXPECT_EQ(f.manager->FindRecorderByNode("/dev/sr1"), 1);
    EXPECT_EQ(f.manager->FindRecorderByNode(""), -1);  // recorder 1 has no generic node
    EXPECT_EQ(f.manager->FindRecorderByNode("/dev/sr2"), -1);
}

// An engine that throws on start-up shows one "Error: " box and is never shut down; one that
// returns -2 is equally unavailable but shows no box.
TEST(RecorderManager, AnEngineThatCannotStartLeavesNoRecordersAndShowsItsError)
{
    Fixture thrown;
    thrown.engine->initThrows = true;
    auto shutdowns = thrown.engine->shutdowns;
    EXPECT_EQ(thrown.manager->Init(), CRecorderManager::kStateUnavailable);
    EXPECT_EQ(thrown.manager->GetRecorderCount(), 0);
    ASSERT_EQ(thrown.boxes.size(), 1u);
    EXPECT_EQ(thrown.boxes[0].rfind("Error: ", 0), 0u);
    EXPECT_FALSE(thrown.manager->HasWritableMedium(0));
    thrown.manager->SetAbort(1);  // no event: nothing happens
    thrown.manager.reset();
    EXPECT_EQ(*shutdowns, 0);

    Fixture failed;
    failed.engine->initResult = -2;
    EXPECT_EQ(failed.manager->Init(), CRecorderManager::kStateUnavailable);
    EXPECT_TRUE(failed.boxes.empty());
}

// Worked case: recorder 1's bits 2, 3 and 5 offer codes 4, 8 and 32, which fill slowest, next and
// afterNext; a single bit fills all three; mask 0 yields 4; of bits 16 and 20 only 16 counts,
// giving 65536.
TEST(RecorderManager, SpeedRecordsFollowEachRecordersMask)
{
    // Bit n offers speed code 2^n.
    Fixture f({1u << 4, (1u << 2) | (1u << 3) | (1u << 5), 0, 1u << 16 | 1u << 20});
    f.manager->Init();
    const auto& r = f.manager->SpeedRecords();
    ASSERT_EQ(r.size(), 4u);
    auto tuple = [](const SpeedRecord& s) { return std::array<int, 4>{s.recorder, s.slowest, s.next, s.afterNext}; };
    EXPECT_EQ(tuple(r[0]), (std::array<int, 4>{0, 16, 16, 16}));
    EXPECT_EQ(tuple(r[1]), (std::array<int, 4>{1, 4, 8, 32}));
    EXPECT_EQ(tuple(r[2]), (std::array<int, 4>{2, 4, 4, 4}));
    EXPECT_EQ(tuple(r[3]), (std::array<int, 4>{3, 65536, 65536, 65536}));  // bits above 16 don't count

    // The choice 0, 1 or 2 picks slowest, next or afterNext of that recorder.
    f.manager->SetSpeedChoice(1, 1);
    EXPECT_EQ(f.manager->GetCurrentSpeed(), 8);
    f.manager->SetSpeedChoice(1, 2);
    EXPECT_EQ(f.manager->GetCurrentSpeed(), 32);
    f.manager->SetSpeedChoice(1, 0);
    EXPECT_EQ(f.manager->GetCurrentSpeed(), 4);
}

TEST(RecorderManager, ClassifiesModelsByNamePrefix)
{
    Fixture f;
    struct Case {
        const char* name;
        bool matched;
        int group;
    } cases[] = {
        {"sony cd-rw  crx140e", true, 0},
        {"SONY CD-RW CRX140E", false, 0},
        {"LITE-ON LTR-52327S", true, 0},
        {"PIONEER DVD-RW DVR-108", true, 0},
        {"MATSHITA UJDA750", true, 0},
        {"SONY DVD RW DRU-510A", true, 1},
        {"TDK CDRW161048", true, 2},
        {"TDK CDRW12", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // The group is reset to 2 before each name, so a result of 0 shows the classifier set it:
        // a name that doesn't match also sets 0. Matching follows the exact spelling: the
        // lowercase, double-spaced SONY name matches, the uppercase one doesn't.
        f.manager->SetCompatibility(2);
        EXPECT_EQ(f.manager->ClassifyDriveModel(c.name), c.matched) << c.name;
        EXPECT_EQ(f.manager->GetCompatibility(), c.group) << c.name;
    }
}

TEST(RecorderManager, WritableMediumNeedsABlankWriteOnceDisc)
{
    struct Case {
        int mediaKind;
        std::array<int, 3> status;
        bool writable;
    } cases[] = {
        {0, {0, 0, 0}, true},
        {0, {1, 0, 0}, true},
        {1, {1, 0, 0}, false},  // a rewritable disc fails the first test
        {0, {9, 0, 0}, false},
        {0, {0, 1, 0}, false},  // incomplete
        {0, {0, 2, 0}, false},  // complete
        {0, {0, 0, 1}, false},  // last session incomplete
        {255, {255, 255, 255}, false},
    };
    Fixture f;
    f.manager->Init();
    // Only kind 0 with a first status of 0 or 1 and both others 0 counts as writable; indices
    // outside the recorder list are never writable.
    for (const auto& c : cases) {
        f.recorder(0).mediaKind = c.mediaKind;
        f.recorder(0).discStatus = c.status;
        EXPECT_EQ(f.manager->HasWritableMedium(0), c.writable) << c.mediaKind << " " << c.status[0] << c.status[1] << c.status[2];
    }
    EXPECT_FALSE(f.manager->HasWritableMedium(1));
    EXPECT_FALSE(f.manager->HasWritableMedium(-1));
}

TEST(RecorderManager, BurnWritesBothTracksTheSecondClosingAndEjecting)
{
    Fixture f({1u << 2 | 1u << 3});
    f.manager->Init();
    // Mask bits 2 and 3 make next code 8, which is bit 3, so the track options carry speed index
    // 3.
    f.manager->SetSpeedChoice(0, 1);  // code 8 = index 3
    EXPECT_EQ(f.manager->BurnTracks("t1.wav", "audio.wav", 0), CRecorderManager::kBurnRecorded);
    EXPECT_NE(f.engine->callback, nullptr);
    EXPECT_EQ(f.engine->userValue, 0);
    auto& w = f.recorder(0).writes;
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].path, "t1.wav");
    EXPECT_EQ(w[0].options.speedIndex, 3);
    EXPECT_EQ(w[0].options.progress, 1);
    EXPECT_EQ(w[0].options.closeSession, 0);
    EXPECT_EQ(w[0].options.eject, 0);
    EXPECT_EQ(w[1].path, "audio.wav");
    EXPECT_EQ(w[1].options.closeSession, 1);
    EXPECT_EQ(w[1].options.eject, 1);
    EXPECT_EQ(w[1].options.testWrite, 0);
    EXPECT_TRUE(f.boxes.empty());
}

// Order of cases: an engine error on the first track stops before the second; an abort with the
// engine's -100 error ends aborted without a box and resets the event; an abort the engine never
// raises changes nothing; an abort set before another error still counts as the user's.
TEST(RecorderManager, BurnFailuresAndAborts)
{
    // A failure on the first track: one box, no second track.
    Fixture failing;
    failing.manager->Init();
    failing.recorder(0).onWrite = [](int) { throw MakeError(-105, {"WRITE", 0, 1, 0}, -39); };
    EXPECT_EQ(failing.manager->BurnTracks("a", "b", 0), CRecorderManager::kBurnEngineError);
    EXPECT_EQ(failing.recorder(0).writes.size(), 1u);
    EXPECT_EQ(failing.boxes.size(), 1u);

    // The user's abort (-100) raised by the engine: aborted, and no box.
    Fixture aborted;
    aborted.manager->Init();
    aborted.recorder(0).onWrite = [&](int n) {
        if (n == 2) {
            aborted.manager->SetAbort(1);
            throw MakeError(-100);
        }
    };
    EXPECT_EQ(aborted.manager->BurnTracks("a", "b", 0), CRecorderManager::kBurnAborted);
    EXPECT_TRUE(aborted.boxes.empty());
    EXPECT_FALSE(aborted.engine->abortEvent->IsSet());  // reset for the next burn

    // An abort that comes once the engine is past the last data (closing the session) no longer
    // stops anything: the disc is complete, and so is the burn.
    Fixture late;
    late.manager->Init();
    late.recorder(0).onWrite = [&](int n) {
        if (n == 2)
            late.manager->SetAbort(1);
    };
    EXPECT_EQ(late.manager->BurnTracks("a", "b", 0), CRecorderManager::kBurnRecorded);
    EXPECT_FALSE(late.engine->abortEvent->IsSet());

    // An abort during a burn that failed for another reason is the user's.
    Fixture both;
    both.manager->Init();
    both.recorder(0).onWrite = [&](int n) {
        if (n == 2) {
            both.manager->SetAbort(1);
            throw MakeError(-105, {"WRITE", 0, 1, 0}, -39);
        }
    };
    EXPECT_EQ(both.manager->BurnTracks("a", "b", 0), CRecorderManager::kBurnAborted);

    // A recorder that is not there.
    EXPECT_EQ(late.manager->BurnTracks("a", "b", 5), CRecorderManager::kBurnEngineError);
}

// The second text is added only when a cause is given with a nonzero code; error -100 yields no
// text, so no box is shown.
TEST(RecorderManager, ErrorTextsCarryBothCodes)
{
    MSGVEC onlyMain = MakeError(-42);
    EXPECT_EQ(CRecorderManager::EngineErrorText(onlyMain), "Error: " + onlyMain.MainText() + "\n");
    MSGVEC withCause = MakeError(-105, {"WRITE 10", 1, 2, 3}, -39);
    EXPECT_EQ(CRecorderManager::EngineErrorText(withCause),
              "Error: " + withCause.MainText() + "\n" + withCause.SecondText());
    EXPECT_NE(withCause.SecondText(), "");
    EXPECT_EQ(CRecorderManager::EngineErrorText(MakeError(-100)), "");
    EXPECT_EQ(CRecorderManager::EngineErrorText(MakeError(-42, {}, 0)), "Error: " + onlyMain.MainText() + "\n");
}

// Worked numbers: with a total of 2686 sectors, 2686 x 0.03723 is about 100 expected code-26
// reports; the 50 reports made during the second write give 50%, the 80 more would give 130% but
// are capped at 100; reports during the first track are not counted.
TEST(RecorderManager, BurnPercentCountsChunksOfTheLastTrack)
{
    Fixture f;
    f.manager->Init();
    // The reports come through the callback the manager handed to the engine.
    auto report = [&](int code) {
        ProgressRecord r;
        r.code = code;
        ASSERT_TRUE(f.engine->callback);
        f.engine->callback(f.engine->userValue, &r);
    };
    // 2686 sectors expect 100 reports (2686 x 0.03723...).
    f.recorder(0).onWrite = [&](int n) {
        for (int i = 0; i < 50; ++i)
            report(26);  // only the second track counts
        if (n == 2) {
            EXPECT_NEAR(f.manager->GetBurnPercent(), 50.0, 0.01);
            for (int i = 0; i < 80; ++i)
                report(26);
            EXPECT_EQ(f.manager->GetBurnPercent(), 100.0);  // capped
        }
    };
    f.manager->SetBurnProgressTotal(2686);
    f.manager->BurnTracks("a", "b", 0);

    // Each manager keeps its own progress.
    Fixture other;
    other.manager->Init();
    EXPECT_EQ(other.manager->GetBurnPercent(), 0.0);

    // Code 30 reads as 100% even with a total of 0; once the burn is over, further code-26 reports
    // leave the percent at 0.
    f.manager->SetBurnProgressTotal(0);
    report(30);
    EXPECT_EQ(f.manager->GetBurnPercent(), 100.0);  // the final flush has begun
    f.manager->SetBurnProgressTotal(10);
    report(26);
    EXPECT_EQ(f.manager->GetBurnPercent(), 0.0);  // not counting outside a burn
}

}  // namespace
