// The engine interface: start and shutdown, the lists, progress reports, the abort event, disc
// status, and transports combined so adapter numbers stay distinct.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/paths.h"
#include "platform/scsi/composite_transport.h"
#include "platform/scsi/emulated_recorder.h"
#include "recording/bus_fixture.h"
#include "recording/engine.h"

namespace orvane::recording {
namespace {

using orvane::testing::Bus;

// Builds engine options around the given transport factory with command logging turned off, so
// each test only has to say where its transport comes from.
EngineOptions OptionsWith(TransportFactory factory)
{
    EngineOptions o;
    o.transportFactory = std::move(factory);
    o.commandLog = false;
    return o;
}

// A bus with two adapters: an ATAPI one with a recorder and an unlisted drive, and a SCSI one
// with a listed reader and a second recorder.
std::unique_ptr<platform::ScriptedTransport> TwoAdapterBus(Bus& bus)
{
    // Adapter 0 is the first one added and adapter 1 the second; the Drive calls below address
    // them by that number.
    bus.Adapter("ATAPI");
    bus.Adapter("aic7xxx");
    bus.Drive(0, 0, 0, 0x05, "CRD-BP1500P", "EMU");
    bus.Drive(0, 1, 0, 0x05, "DVD-RW ND-3500");
    bus.Drive(1, 3, 0, 0x05, "CD-ROM CR-503");
    bus.Drive(1, 4, 0, 0x04, "CDR4210");
    // Hands the finished transport to the caller; the Bus itself is still needed afterwards to
    // count the inquiries made on it.
    return bus.Take();
}

TEST(Engine, StartsListsAndShutsDown)
{
    Bus bus;
    auto transport = TwoAdapterBus(bus);
    // A raw pointer is kept before ownership moves into the engine, so the inquiries can still be
    // counted on it afterwards.
    platform::ScriptedTransport* raw = transport.get();
    // The factory moves the prepared transport out, so only its first call gets it; any later call
    // would get a null pointer.
    Engine engine(OptionsWith([&] { return std::move(transport); }));
    // A successful start returns 1. Scanning this two-adapter bus is expected to cost exactly 16
    // inquiries on the scripted transport.
    ASSERT_EQ(engine.InitEngine(0, 0, 1), 1);
    EXPECT_EQ(engine.TransferUnit(), 65000u);
    EXPECT_EQ(bus.Inquiries(*raw), 16u);

    // Zero-initialised so that any entry the engine does not fill stays null.
    CdRecorder* recorders[32] = {};
    // Only two of the four drives are recorders: the one at 0:0:0 and the one at 1:4:0.
    ASSERT_EQ(engine.ListRecorders(recorders, 32), 2);
    EXPECT_EQ(recorders[0]->vendor, "EMU");
    EXPECT_EQ(recorders[0]->product, "CRD-BP1500P");
    EXPECT_EQ(recorders[0]->driverId, 0x0f07);
    EXPECT_EQ(recorders[1]->Address(), (platform::ScsiAddress{1, 4, 0}));

    CdReader* drives[32] = {};
    // The drive list holds all four drives, recorders included. Index 1 is expected to carry
    // driver id 0x0002 and index 2 driver id 0x2003.
    ASSERT_EQ(engine.ListDrives(drives, 32), 4);
    EXPECT_EQ(drives[1]->driverId, 0x0002);
    EXPECT_EQ(drives[2]->driverId, 0x2003);

    // Limits of the lists.
    EXPECT_EQ(engine.ListRecorders(recorders, 1), 1);
    // A count of zero or below returns 0 and leaves the array exactly as it was.
    CdRecorder* untouched[1] = {nullptr};
    EXPECT_EQ(engine.ListRecorders(untouched, 0), 0);
    EXPECT_EQ(engine.ListRecorders(untouched, -1), 0);
    EXPECT_EQ(untouched[0], nullptr);

    // A recorder whose family has no status operation yet answers "undetermined".
    int status[3] = {-1, -1, -1};
    EXPECT_EQ(engine.GetDiscStatus(*recorders[1], status, 1), 1);
    EXPECT_EQ(status[0], 255);
    EXPECT_EQ(status[1], 255);
    EXPECT_EQ(status[2], 255);
    int kind = -1;
    // The free function answers in the same way as the engine's status call: 1, with 255 written
    // as the kind.
    EXPECT_EQ(GetMediaKind(*recorders[1], &kind), 1);
    EXPECT_EQ(kind, 255);

    engine.ShutdownEngine();
    EXPECT_FALSE(engine.IsRunning());
    // After shutdown, listing finds nothing, even though the drives were found before.
    EXPECT_EQ(engine.ListDrives(drives, 32), 0);
    engine.ShutdownEngine();  // twice is harmless
}

// Each case names a factory whose start fails and the code that start returns. A null transport
// gives -2, and a transport that reports -1 adapters gives -4.
TEST(Engine, StartFailures)
{
    struct Case {
        const char* name;
        TransportFactory factory;
        int expected;
    };
    const Case cases[] = {
        {"no transport", [] { return std::unique_ptr<platform::ScsiTransport>(); }, -2},
        {"no support information",
         [] {
             auto t = std::make_unique<platform::ScriptedTransport>();
             t->SetAdapterCount(-1);
             return std::unique_ptr<platform::ScsiTransport>(std::move(t));
         },
         -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine(OptionsWith(c.factory));
        // With a last argument of 0 the failure comes back as the return value and the engine
        // stays stopped.
        EXPECT_EQ(engine.InitEngine(0, 0, 0), c.expected);
        EXPECT_FALSE(engine.IsRunning());
        CdReader* drives[4];
        EXPECT_EQ(engine.ListDrives(drives, 4), 0);
        // With a last argument of 1 the same failure is thrown instead, as an MSGVEC with code -1
        // and the start failure as its second code.
        try {
            engine.InitEngine(0, 0, 1);
            ADD_FAILURE() << "no error thrown";
        } catch (const MSGVEC& e) {
            EXPECT_EQ(e.code, -1);
            EXPECT_EQ(e.secondCode, c.expected);
        }
        // Shutting down an engine that never started must also be harmless.
        engine.ShutdownEngine();
    }
}

TEST(Engine, NoAdaptersGivesEmptyLists)
{
    // A transport with no adapters still starts successfully; it just finds no drives.
    Engine engine(OptionsWith([] { return std::make_unique<platform::ScriptedTransport>(); }));
    ASSERT_EQ(engine.InitEngine(1, 1, 1), 1);
    CdRecorder* recorders[4];
    CdReader* drives[4];
    EXPECT_EQ(engine.ListRecorders(recorders, 4), 0);
    EXPECT_EQ(engine.ListDrives(drives, 4), 0);
}

// Keeps a copy of each record, so the record can still be checked after the callback has returned.
struct Seen {
    int user;
    ProgressRecord record;
};
// Global because the callback is a plain function pointer and can carry only an int user value,
// with no captured state.
std::vector<Seen> g_seen;

int Collect(int user, const ProgressRecord* record)
{
    g_seen.push_back({user, *record});
    return -77;  // ignored
}

TEST(Engine, ProgressReports)
{
    Engine engine(OptionsWith({}));
    g_seen.clear();
    EXPECT_EQ(engine.ReportProgress(23, {100}), 1);  // nobody listening
    engine.SetProgressCallback(&Collect, 5);
    // Two arguments give an argCount of 2; the slots after them read as 0.
    EXPECT_EQ(engine.ReportProgress(26, {0, 27}), 1);
    EXPECT_EQ(ReportProgress(3), 1);  // the process-wide engine is another engine: not seen here
    // Ten arguments are cut to eight: argCount becomes 8 and args[7] holds the eighth value, 8.
    EXPECT_EQ(engine.ReportProgress(99, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 1);
    // Clearing the callback stops delivery, but reporting still returns 1.
    engine.SetProgressCallback(nullptr, 9);
    EXPECT_EQ(engine.ReportProgress(24), 1);
    // Only the two calls made while Collect was registered on this engine arrived.
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].user, 5);
    EXPECT_EQ(g_seen[0].record.code, 26);
    EXPECT_EQ(g_seen[0].record.argCount, 2);
    EXPECT_EQ(g_seen[0].record.args[1], 27);
    EXPECT_EQ(g_seen[0].record.args[2], 0);
    EXPECT_EQ(g_seen[1].record.argCount, 8);
    EXPECT_EQ(g_seen[1].record.args[7], 8);
}

// The event's state is read at each call and never latched. Resetting the event makes the answer
// false again, and detaching it makes the answer false even while the event is set.
TEST(Engine, AbortEvent)
{
    Engine engine(OptionsWith({}));
    EXPECT_FALSE(engine.IsAbortRequested());
    platform::ManualResetEvent event;
    engine.SetAbortEvent(&event);
    EXPECT_FALSE(engine.IsAbortRequested());
    event.Set();
    EXPECT_TRUE(engine.IsAbortRequested());
    EXPECT_FALSE(IsAbortRequested());  // the process-wide engine has a client of its own
    EXPECT_TRUE(event.IsSet()) << "the engine never resets the client's event";
    event.Reset();
    EXPECT_FALSE(engine.IsAbortRequested());
    event.Set();
    engine.SetAbortEvent(nullptr);
    EXPECT_FALSE(engine.IsAbortRequested());
}

// Devices listed by an engine report progress and ask about aborts through that same engine's
// client settings.
TEST(Engine, DevicesReachTheClientOfTheirOwnEngine)
{
    Bus bus;
    auto transport = TwoAdapterBus(bus);
    Engine engine(OptionsWith([&] { return std::move(transport); }));
    ASSERT_EQ(engine.InitEngine(0, 0, 1), 1);
    CdRecorder* recorders[2] = {};
    ASSERT_EQ(engine.ListRecorders(recorders, 2), 2);

    g_seen.clear();
    engine.SetProgressCallback(&Collect, 7);
    // Reported through the recorder, yet delivered with this engine's user value 7.
    EXPECT_EQ(recorders[1]->ReportProgress(25, {0, 300}), 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].user, 7);
    EXPECT_EQ(g_seen[0].record.args[1], 300);

    // Constructed already set, so the answer changes only when the event is attached or detached.
    platform::ManualResetEvent event(true);
    EXPECT_FALSE(recorders[0]->IsAbortRequested());
    engine.SetAbortEvent(&event);
    EXPECT_TRUE(recorders[0]->IsAbortRequested());
    SetAbortEvent(nullptr);  // the process-wide engine's client is another one
    EXPECT_TRUE(recorders[0]->IsAbortRequested());
    engine.SetAbortEvent(nullptr);
    EXPECT_FALSE(recorders[0]->IsAbortRequested());
    engine.SetProgressCallback(nullptr, 0);
}

// Adapters of combined parts are numbered one after another. The first part keeps 0 and 1, and the
// second part's adapter 0 becomes 2.
TEST(Engine, CombinedTransportsKeepAdapterNumbersApart)
{
    Bus first;
    Bus second;
    first.Adapter("ATAPI");
    first.Adapter("ahci");
    first.Drive(0, 0, 0, 0x05, "CD-ROM CR-503");
    first.Drive(1, 2, 0, 0x05, "CRW-4012A");
    second.Adapter("ATAPI");
    second.Drive(0, 2, 0, 0x05, "CRD-BP1500P");
    auto a = first.Take();
    auto b = second.Take();
    // Kept so the second part's own requests can be inspected once the composite owns it.
    platform::ScriptedTransport* rawB = b.get();
    std::vector<std::unique_ptr<platform::ScsiTransport>> parts;
    parts.push_back(std::move(a));
    parts.push_back(nullptr);  // a transport that could not be made is skipped
    parts.push_back(std::move(b));
    auto composite = std::make_unique<platform::CompositeTransport>(std::move(parts));
    // The null part is dropped, leaving two.
    EXPECT_EQ(composite->PartCount(), 2u);

    Engine engine(OptionsWith([&] { return std::move(composite); }));
    ASSERT_EQ(engine.InitEngine(0, 0, 1), 1);
    CdReader* drives[8];
    ASSERT_EQ(engine.ListDrives(drives, 8), 3);
    EXPECT_EQ(drives[0]->Address(), (platform::ScsiAddress{0, 0, 0}));
    EXPECT_EQ(drives[1]->Address(), (platform::ScsiAddress{1, 2, 0}));
    // The second part's drive appears at combined adapter 2.
    EXPECT_EQ(drives[2]->Address(), (platform::ScsiAddress{2, 2, 0}));
    EXPECT_EQ(drives[2]->product, "CRD-BP1500P");
    // The second part saw its own adapter number 0 only.
    ASSERT_FALSE(rawB->Requests().empty());
    for (const auto& r : rawB->Requests()) EXPECT_EQ(r.address.adapter, 0);

    // Out-of-range adapters are refused by the combination itself.
    platform::ScsiRequest request;
    // Only three adapters exist, numbered 0 to 2, so 3 is out of range.
    request.address = {3, 0, 0};
    EXPECT_EQ(engine.Transport()->Execute(request).requestStatus, platform::kRequestInvalidAdapter);
    platform::HostAdapterInfo info;
    EXPECT_FALSE(engine.Transport()->InquireAdapter(3, info));
    // Combined adapter 2 is answered by the second part's adapter 0.
    EXPECT_TRUE(engine.Transport()->InquireAdapter(2, info));
    EXPECT_EQ(info.adapterId, "ATAPI");
}

// The emulated recorder is given a private working folder and combined with a drive-less scripted
// transport.
TEST(Engine, FindsTheEmulatedRecorder)
{
    platform::PrivateWorkDir dir("engine-test");
    platform::EmulatedRecorderOptions emulated;
    emulated.folder = dir.Path();
    Engine engine(OptionsWith([&] {
        std::vector<std::unique_ptr<platform::ScsiTransport>> parts;
        parts.push_back(std::make_unique<platform::ScriptedTransport>());  // a machine without drives
        parts.push_back(std::make_unique<platform::EmulatedRecorder>(emulated));
        return std::make_unique<platform::CompositeTransport>(std::move(parts));
    }));
    ASSERT_EQ(engine.InitEngine(0, 0, 1), 1);
    CdRecorder* recorders[4];
    ASSERT_EQ(engine.ListRecorders(recorders, 4), 1);
    EXPECT_EQ(recorders[0]->product, "CRD-BP1500P");
    EXPECT_EQ(recorders[0]->driverId, 0x0f07);
    EXPECT_EQ(recorders[0]->deviceClass, kDeviceClassRecorder);
    // The scripted part contributes no adapter here, so the emulated recorder's adapter is number
    // 0.
    EXPECT_EQ(engine.Registry().Adapter(0)->adapterId, "ATAPI");
}

}  // namespace
}  // namespace orvane::recording
