// The MMC recorder classes where they differ from the family: the write parameter pages each
// sends at a track start (as the emulated drive's trace recorded them), buffer-underrun
// protection through page 30h, the forms of the disc finish, the write forms, the read repairs
// and the reader commands. Expected bytes are written out by hand from the command formats.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/scsi/emulated_recorder.h"
#include "platform/scsi/scripted_transport.h"
#include "recording/engine.h"
#include "recording/families/mmc/mmc_models.h"
#include "recording/write/sector.h"
#include "recording/write/track_record.h"
#include "scsi_fixture.h"

namespace orvane::recording {
namespace {

using platform::EmulatedMedia;
using platform::EmulatedRecorder;
using platform::ScriptedTransport;
using Reply = ScriptedTransport::Reply;

DeviceDescription Model(DriverId id, const char* revision = "1.00")
{
    DeviceDescription d;
    d.deviceClass = kDeviceClassRecorder;
    d.driverId = id;
    d.product = "MODEL";
    d.revision = revision;
    return d;
}

TrackRecord AudioTrack(int32_t underrunOption)
{
    TrackRecord t;
    t.entry.blockLength = 2352;
    t.entry.trackNumber = 1;
    t.speedIndex = 10;
    t.underrunProtection = underrunOption;
    return t;
}

// ---- Track start on the emulated drive ----

class ClassesOnEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.Valid());
        drive = testing::FreshDrive(work.Path(), clock);
        ASSERT_TRUE(drive->Valid());
    }

    std::unique_ptr<MmcRecorder> Recorder(DriverId id)
    {
        DeviceDescription d = Model(id);
        d.target = drive->Address().target;
        auto r = MmcModels.Create(DeviceContext{drive.get(), &clock, nullptr}, d);
        r->WaitUntilReady(5);
        return r;
    }

    // Page codes of the MODE SENSE(10) commands, and the data of the MODE SELECT(10) commands,
    // in the order the drive got them.
    std::vector<uint8_t> SensedPages() const
    {
        std::vector<uint8_t> out;
        for (auto& e : drive->Trace())
            if (e.cdb[0] == 0x5A) out.push_back(e.cdb[2] & 0x3F);
        return out;
    }
    std::vector<std::vector<uint8_t>> Selected() const
    {
        std::vector<std::vector<uint8_t>> out;
        for (auto& e : drive->Trace())
            if (e.cdb[0] == 0x55) out.push_back(e.dataOut);
        return out;
    }

    platform::PrivateWorkDir work{"mmc-variants-test"};
    platform::FakeClock clock;
    std::unique_ptr<EmulatedRecorder> drive;
};

// Page 05h as an audio track start sends it, with `byte2` for BUFE, test write and write type.
std::vector<uint8_t> AudioPage(uint8_t byte2)
{
    std::vector<uint8_t> p(60, 0);
    p[8] = 0x05;
    p[9] = 0x32;
    p[10] = byte2;
    p[8 + 15] = 150;
    return p;
}

TEST_F(ClassesOnEmulator, TrackStartPagesPerClass)
{
    const struct {
        const char* name;
        DriverId id;
        bool presetBufe;  // BUFE already on in the drive before the track starts
        int32_t option;
        std::vector<uint8_t> sensed;
        std::vector<std::vector<uint8_t>> selected;
    } cases[] = {
        // Class A with protection, option off: the bit is written, cleared.
        {"A, option off", 0x0F07, true, 0, {0x05, 0x05}, {AudioPage(0x41), AudioPage(0x01)}},
        {"A, option on", 0x0F07, false, 1, {0x05, 0x05}, {AudioPage(0x01), AudioPage(0x41)}},
        // Class B without protection: BUFE is left as the drive has it.
        {"B keeps BUFE", 0x0A06, true, 0, {0x05}, {AudioPage(0x41)}},
        {"B, option on", 0x0A06, false, 1, {0x05}, {AudioPage(0x01)}},
        // Class E asks page 30h instead; this drive has none, and the start goes on.
        {"E", 0x0E07, false, 1, {0x05, 0x30}, {AudioPage(0x01)}},
        // Class D: as the family.
        {"D", 0x100D, false, 1, {0x05, 0x05}, {AudioPage(0x01), AudioPage(0x41)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.presetBufe) {
            // Protection switched on by a class-A model first.
            auto a = Recorder(0x0F07);
            ASSERT_EQ(a->SetUnderrunProtection(true), kOk);
            ASSERT_EQ(drive->ModePage(0x05).at(2) & 0x40, 0x40);
        } else {
            auto a = Recorder(0x0F07);
            ASSERT_EQ(a->SetUnderrunProtection(false), kOk);
        }
        auto r = Recorder(c.id);
        drive->ClearTrace();
        TrackRecord track = AudioTrack(c.option);
        ASSERT_EQ(r->BeginTrack(track), kOk);
        EXPECT_EQ(SensedPages(), c.sensed);
        EXPECT_EQ(Selected(), c.selected);
    }
}

// ---- Scripted drive ----

class ClassesOnScript : public ::testing::Test {
protected:
    std::unique_ptr<MmcRecorder> Recorder(DriverId id, const char* revision = "1.00")
    {
        return MmcModels.Create(context, Model(id, revision));
    }
    std::vector<uint8_t> Opcodes() const
    {
        std::vector<uint8_t> out;
        for (auto& r : transport.Requests()) out.push_back(r.cdb.at(0));
        return out;
    }

    platform::FakeClock clock;
    ScriptedTransport transport{&clock};
    DeviceContext context{&transport, &clock, nullptr};
};

// A MODE SENSE(10) answer: header (mode data length, no block descriptors) and the page.
Reply ModeAnswer(std::vector<uint8_t> page)
{
    std::vector<uint8_t> data(8, 0);
    data[1] = static_cast<uint8_t>(6 + page.size());
    data.insert(data.end(), page.begin(), page.end());
    return Reply::Good(data);
}

TEST_F(ClassesOnScript, UnderrunProtectionThroughPage30)
{
    const std::vector<uint8_t> page = {0xB0, 0x0E, 0x12, 0xA4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    auto e = Recorder(0x0E07);

    transport.Queue(ModeAnswer(page));
    ASSERT_EQ(e->SetUnderrunProtection(true), kOk);
    ASSERT_EQ(transport.Requests().size(), 2u);
    const auto& sense = transport.Requests()[0];
    EXPECT_EQ(sense.cdb[0], 0x5A);
    EXPECT_EQ(sense.cdb[2], 0x30);  // current values
    const auto& select = transport.Requests()[1];
    EXPECT_EQ(select.cdb[0], 0x55);
    EXPECT_EQ(select.cdb[1] & 0x10, 0x10);
    EXPECT_EQ(select.cdb[8], 24);
    // Header cleared, PS cleared, bit 0 of byte 3 set, the rest as the drive had it.
    EXPECT_EQ(select.dataOut, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0x30, 0x0E, 0x12, 0xA5,
                                                    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

    std::vector<uint8_t> on = page;
    on[3] = 0xA5;
    transport.Queue(ModeAnswer(on));
    ASSERT_EQ(e->SetUnderrunProtection(false), kOk);
    EXPECT_EQ(transport.Requests().back().dataOut.at(11), 0xA4);

    // A refused MODE SENSE ends it: no MODE SELECT.
    const size_t before = transport.Requests().size();
    transport.Queue(Reply::Check(5, 0x24, 0));
    EXPECT_EQ(e->SetUnderrunProtection(true), kIllegalRequest);
    EXPECT_EQ(transport.Requests().size(), before + 1);
}

struct ProgressLog {
    static int Record(int, const ProgressRecord* record)
    {
        codes.push_back(record->code);
        return 1;
    }
    static inline std::vector<int> codes;
};

TEST_F(ClassesOnScript, DiscFinishForms)
{
    constexpr uint8_t kSync = 0x35, kInfo = 0x51;
    const std::vector<int> reported = {kProgressFinalFlush, kProgressFinalFlushDone};
    const struct {
        const char* name;
        DriverId id;
        bool immediateFlushFails;
        std::vector<uint8_t> opcodes;
        bool sendsProgress;
        int result;
    } cases[] = {
        {"flush and wait (A)", 0x0F07, false, {kSync, kInfo}, true, kOk},
        {"flush and wait, immediate flush refused (B)", 0x0A06, true, {kSync, kSync}, true, kIllegalRequest},
        {"flush (C)", 0x0801, false, {kSync}, true, kOk},
        {"wait only (D)", 0x1005, false, {kInfo}, true, kOk},
        {"flush (E)", 0x0E07, false, {kSync}, true, kOk},
        {"flush quietly (F)", 0x0C01, false, {kSync}, false, kOk},
        {"flush (G)", 0x0605, false, {kSync}, true, kOk},
        {"wait only (H)", 0x0600, false, {kInfo}, true, kOk},
        {"flush quietly (J)", 0x0C00, false, {kSync}, false, kOk},
        {"flush and wait (K)", 0x0E02, false, {kSync, kInfo}, true, kOk},
        {"flush and wait (L)", 0x0E01, false, {kSync, kInfo}, true, kOk},
    };
    EngineContext client;
    client.SetProgressCallback(&ProgressLog::Record, 0);
    for (const auto& c : cases) {
        for (bool progress : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << (progress ? ", progress" : ", quiet"));
            ScriptedTransport script(&clock);
            script.SetResponder([&](const platform::ScsiRequest& r) -> std::optional<Reply> {
                if (r.cdb[0] == kSync && (r.cdb[1] & 0x02) && c.immediateFlushFails)
                    return Reply::Check(5, 0x24, 0);
                if (r.cdb[0] == kSync && !(r.cdb[1] & 0x02) && c.immediateFlushFails)
                    return Reply::Check(5, 0x20, 0);
                if (r.cdb[0] == kInfo) return Reply::Good(std::vector<uint8_t>(34, 0));
                return std::nullopt;
            });
            auto r = MmcModels.Create(DeviceContext{&script, &clock, nullptr, &client}, Model(c.id));
            ProgressLog::codes.clear();
            DiscLayout disc;
            disc.progress = progress;
            EXPECT_EQ(r->FinishDisc(disc), c.result);
            std::vector<uint8_t> opcodes;
            for (auto& q : script.Requests()) opcodes.push_back(q.cdb[0]);
            EXPECT_EQ(opcodes, c.opcodes);
            if (c.opcodes.size() > 1 && c.opcodes[0] == kSync && c.opcodes[1] == kInfo) {
                EXPECT_EQ(script.Requests()[0].cdb[1] & 0x02, 0x02);  // immediate, then waited
            }
            EXPECT_EQ(ProgressLog::codes,
                      progress && c.sendsProgress ? reported : std::vector<int>{});
        }
    }
}

TEST_F(ClassesOnScript, WriteForms)
{
    const std::vector<uint8_t> data(2352 * 2, 0x33);
    const struct {
        const char* name;
        DriverId id;
        uint8_t writeMethod;
        uint8_t opcode;  // 0: nothing sent
        int64_t lba;     // WRITE(10) address; -1 for the vendor write
        int result;
    } cases[] = {
        {"A, track-at-once", 0x0F07, kWriteTrackAtOnce, 0x2A, 1000, kOk},
        {"A, raw before the subcode tables", 0x0F07, kWriteRaw, 0, 0, kInternalError},
        {"D, track-at-once", 0x1005, kWriteTrackAtOnce, 0x2A, 1000, kOk},
        {"D, cue sheet", 0x1005, kWriteDiscAtOnce, 0xE1, -1, kOk},
        {"K, track-at-once", 0x0E02, kWriteTrackAtOnce, 0x2A, 1000, kOk},
        {"K, raw from LBA 0", 0x0E02, kWriteRaw, 0x2A, 0, kOk},
        {"L, raw from LBA 0", 0x0E01, kWriteRaw, 0x2A, 0, kOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTransport script(&clock);
        // Long write in progress twice, then taken.
        script.Queue(Reply::Check(2, 0x04, 0x08));
        script.Queue(Reply::Check(2, 0x04, 0x08));
        auto r = MmcModels.Create(DeviceContext{&script, &clock, nullptr}, Model(c.id));
        r->writeMethod = c.writeMethod;
        r->nextWritableAddress = 1000;
        EXPECT_EQ(r->WriteBlocks(data.data(), 2352, 2, 77), c.result);
        if (c.opcode == 0) {
            EXPECT_TRUE(script.Requests().empty());
            continue;
        }
        ASSERT_EQ(script.Requests().size(), 3u);
        for (auto& q : script.Requests()) {
            EXPECT_EQ(q.cdb[0], c.opcode);
            EXPECT_EQ(q.dataOut, data);
        }
        const auto& cdb = script.Requests().back().cdb;
        if (c.lba < 0) {
            // E1h: 12 bytes, the byte count in bytes 6-9, nothing else.
            EXPECT_EQ(cdb, (std::vector<uint8_t>{0xE1, 0, 0, 0, 0, 0, 0x00, 0x00, 0x12, 0x60, 0, 0}));
        } else {
            ASSERT_EQ(cdb.size(), 10u);
            EXPECT_EQ((cdb[2] << 24) | (cdb[3] << 16) | (cdb[4] << 8) | cdb[5], c.lba);
            EXPECT_EQ((cdb[7] << 8) | cdb[8], 2);
        }
    }
}

TEST_F(ClassesOnScript, ReadRepairs)
{
    // One 2368-byte sector whose Q position is in plain numbers: track 12, index 1, relative
    // 00:02:33, absolute 10:20:44.
    std::vector<uint8_t> plain(2368, 0);
    const uint8_t q[16] = {0x01, 12, 1, 0, 2, 33, 0, 10, 20, 44};
    std::copy_n(q, 16, plain.begin() + 2352);
    std::vector<uint8_t> bcd = plain;
    const uint8_t qBcd[10] = {0x01, 0x12, 0x01, 0x00, 0x02, 0x33, 0x00, 0x10, 0x20, 0x44};
    std::copy_n(qBcd, 10, bcd.begin() + 2352);

    const struct {
        DriverId id;
        const char* revision;
        bool repairs;
    } cases[] = {
        {0x0F07, "1.00", true},   // A
        {0x0A06, "1.10", false},  // B
        {0x1005, "1.10", false},  // D
        {0x0E01, "1.10", false},  // L
        {0x0C00, "1.03", false},  // J, older firmware
        {0x0C00, "1.04", true},
        {0x0C00, "1.10", true},
        {0x0C00, "2.0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.id << " " << c.revision);
        auto r = Recorder(c.id, c.revision);
        std::vector<uint8_t> buffer = plain;
        r->FixupReadData(buffer.data(), 2368, 1);
        EXPECT_EQ(buffer, c.repairs ? bcd : plain);
        // Other block lengths are never touched.
        for (uint16_t length : {2352, 2448}) {
            std::vector<uint8_t> other(2448, 0);
            for (size_t i = 0; i < 10; ++i) other[2336 + i] = q[i];
            const auto before = other;
            r->FixupReadData(other.data(), length, 1);
            EXPECT_EQ(other, before);
        }
    }
}

TEST_F(ClassesOnScript, ReaderCommandsOfTheFamilyAndOfClassL)
{
    std::vector<uint8_t> buffer(2352);
    auto a = Recorder(0x0F07);
    ASSERT_EQ(a->ReadAudioSectors(buffer.data(), 2352, 1, 16), kOk);
    ASSERT_EQ(a->SetReadParameters(2, 2336), kOk);  // nothing to send
    ASSERT_EQ(a->SetReadSpeed(255), kOk);
    ASSERT_EQ(a->SetReadSpeed(10), kOk);
    ASSERT_EQ(transport.Requests().size(), 3u);
    EXPECT_EQ(transport.Requests()[0].cdb[0], 0xBE);  // READ CD
    const auto& fastest = transport.Requests()[1].cdb;
    EXPECT_EQ(std::vector<uint8_t>(fastest.begin(), fastest.begin() + 6),
              (std::vector<uint8_t>{0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    const auto& tenfold = transport.Requests()[2].cdb;
    EXPECT_EQ(std::vector<uint8_t>(tenfold.begin(), tenfold.begin() + 6),
              (std::vector<uint8_t>{0xBB, 0, 0x0D, 0xC8, 0xFF, 0xFF}));  // 3528 kB/s

    ScriptedTransport script(&clock);
    auto l = MmcModels.Create(DeviceContext{&script, &clock, nullptr}, Model(0x0E01));
    ASSERT_EQ(l->ReadAudioSectors(buffer.data(), 2352, 1, 16), kOk);
    ASSERT_EQ(l->SetReadParameters(0, 2352), kOk);  // audio: nothing to send
    l->SetReadParameters(1, 2048);
    ASSERT_EQ(script.Requests().size(), 2u);
    EXPECT_EQ(script.Requests()[0].cdb[0], 0xD8);  // READ CDDA
    EXPECT_EQ(script.Requests()[1].cdb[0], 0x55);  // block descriptor, 10-byte form
}

TEST_F(ClassesOnScript, SectorPreparation)
{
    // A 2352-byte block that happens to start with the sync pattern.
    std::vector<uint8_t> synced(2352, 0x21);
    synced[0] = 0;
    std::fill(synced.begin() + 1, synced.begin() + 11, uint8_t{0xFF});
    synced[11] = 0;

    const struct {
        const char* name;
        DriverId id;
        uint8_t writeMethod;
        uint8_t dataMode;
        bool scrambled;
    } cases[] = {
        {"A, track-at-once data", 0x0F07, kWriteTrackAtOnce, 1, false},
        {"A, raw data", 0x0F07, kWriteRaw, 1, true},
        {"K, track-at-once data", 0x0E02, kWriteTrackAtOnce, 1, true},
        {"K, audio", 0x0E02, kWriteTrackAtOnce, 0, false},
        {"L, audio", 0x0E01, kWriteTrackAtOnce, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Recorder(c.id);
        r->writeMethod = c.writeMethod;
        r->trackDataMode = c.dataMode;
        std::vector<uint8_t> buffer = synced;
        r->PrepareSectors(buffer.data(), 2352, 1);
        if (!c.scrambled) {
            EXPECT_EQ(buffer, synced);
            continue;
        }
        // The sync stays; the rest is XORed with the scrambler sequence, whose first bytes
        // are 01h 80h 00h 60h.
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 12, synced.begin()));
        EXPECT_EQ(buffer[12], 0x21 ^ 0x01);
        EXPECT_EQ(buffer[13], 0x21 ^ 0x80);
        EXPECT_EQ(buffer[14], 0x21 ^ 0x00);
        EXPECT_EQ(buffer[15], 0x21 ^ 0x60);
    }

    // Raw writing takes 2352-byte blocks only.
    auto a = Recorder(0x0F07);
    a->writeMethod = kWriteRaw;
    std::vector<uint8_t> cooked(2048);
    EXPECT_THROW(a->PrepareSectors(cooked.data(), 2048, 1), MSGVEC);
}

}  // namespace
}  // namespace orvane::recording
