// The MMC recorder operations against the emulated recorder: what reaches the drive (speeds,
// the write parameters page as the drive's trace recorded it), and what the drive's own disc
// says afterwards. The emulator is a drive model written independently of the recorder code,
// so track positions and disc states are read from it, never assumed.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/paths.h"
#include "platform/scsi/emulated_recorder.h"
#include "platform/scsi/scripted_transport.h"
#include "recording/families/mmc/mmc_models.h"
#include "recording/write/track_record.h"
#include "scsi_fixture.h"

namespace orvane::recording {
namespace {

using namespace std::chrono_literals;
using platform::EmulatedFault;
using platform::EmulatedMedia;
using platform::EmulatedRecorder;
using platform::EmulatedSense;

// Opcodes of the MMC commands the tests pick out of the drive's trace, matched against the first
// CDB byte of each traced command.
constexpr uint8_t kModeSelect10 = 0x55;
constexpr uint8_t kModeSense10 = 0x5A;
constexpr uint8_t kSetCdSpeed = 0xBB;
constexpr uint8_t kReadDiscInformation = 0x51;
constexpr uint8_t kReadTrackInformation = 0x52;
constexpr uint8_t kCloseTrackSession = 0x5B;
constexpr uint8_t kWrite10 = 0x2A;

// The page 05h the drive is sent for an audio track written track-at-once: mode header cleared,
// page 05h of 50 bytes, write type 1 (BUFE and test write as given), track mode 0, data block
// type 0, session format 00h, no packet size, audio pause 150, no catalog number, no ISRC.
std::vector<uint8_t> AudioTrackPage(uint8_t byte2)
{
    // The buffer is 60 bytes: a cleared 8-byte mode parameter header, then the 52-byte page, which
    // is 2 header bytes plus the 50 that byte 9 gives (0x32).
    std::vector<uint8_t> p(60, 0);
    p[8] = 0x05;
    p[9] = 0x32;
    // Byte 2 of the page carries the write type in its low nibble, with 0x40 for BUFE and 0x10 for
    // test write, so 0x01, 0x41 and 0x11 are the three values the tests compare against.
    p[10] = byte2;
    // Audio pause length, big-endian over page bytes 14 and 15: 0x0096 is 150.
    p[8 + 14] = 0x00;
    p[8 + 15] = 0x96;
    return p;
}

// A track of 2352-byte blocks in data mode 0, numbered 1; the default speed index 10 reaches the
// drive as 3528 kB/s (see the first test).
TrackRecord AudioTrack(uint8_t speedIndex = 10)
{
    TrackRecord t;
    t.entry.blockLength = 2352;
    t.entry.dataMode = 0;
    t.entry.trackNumber = 1;
    t.speedIndex = speedIndex;
    return t;
}

// Runs the MMC recorder against the emulated drive, which keeps its own disc and a trace of every
// command it received.
class MmcOnEmulator : public ::testing::Test {
protected:
    // Every test begins on a blank CD-R with driver 0x0F07; tests that need other media call Start
    // again.
    void SetUp() override { Start(0x0F07, EmulatedMedia::CdR); }

    void Start(DriverId id, EmulatedMedia media)
    {
        // The recorder is dropped before the drive because its DeviceContext holds the drive's raw
        // pointer.
        recorder.reset();
        drive.reset();
        ASSERT_TRUE(work.Valid());
        // The drive shares the fixture's fake clock, so every wait the recorder makes is counted
        // by the clock instead of passing in real time.
        drive = testing::FreshDrive(work.Path(), clock, media);
        ASSERT_TRUE(drive->Valid());
        DeviceDescription d;
        d.deviceClass = kDeviceClassRecorder;
        d.target = drive->Address().target;
        d.driverId = id;
        d.product = "CRD-BP1500P";
        d.revision = "1.00";
        recorder = MmcModels.Create(DeviceContext{drive.get(), &clock, nullptr}, d);
        ASSERT_NE(recorder, nullptr);
        // This consumes the drive's power-on report. The trace is cleared afterwards, so each test
        // sees only the commands it caused itself.
        recorder->WaitUntilReady(5);  // the drive's power-on report
        drive->ClearTrace();
    }

    // Returns the traced commands with the given opcode, in the order they were sent.
    std::vector<EmulatedRecorder::TraceEntry> Sent(uint8_t opcode) const
    {
        std::vector<EmulatedRecorder::TraceEntry> out;
        for (auto& e : drive->Trace())
            if (e.cdb[0] == opcode) out.push_back(e);
        return out;
    }
    std::vector<uint8_t> Opcodes() const
    {
        std::vector<uint8_t> out;
        for (auto& e : drive->Trace()) out.push_back(e.cdb[0]);
        return out;
    }

    // Writes `sectors` sectors as the writing sequence does: at the next writable address,
    // which then moves on.
    int Write(const std::vector<uint8_t>& data, uint16_t sectors)
    {
        // Sends a 2352-byte block count starting at the recorder's current address. The address
        // moves on only when the write succeeds, so after a failure the next write goes to the
        // same place.
        const int code = recorder->WriteBlocks(data.data(), 2352, sectors, 0);
        if (code == kOk) recorder->nextWritableAddress += sectors;
        return code;
    }

    // Members are destroyed in reverse order: the recorder goes first, then the drive it points
    // to, then the clock the drive uses, and last the work directory that holds the drive's files.
    platform::PrivateWorkDir work{"mmc-recorder-test"};
    platform::FakeClock clock;
    std::unique_ptr<EmulatedRecorder> drive;
    std::unique_ptr<MmcRecorder> recorder;
};

TEST_F(MmcOnEmulator, SpeedIndexesReachTheDriveAsKilobytesPerSecond)
{
    const struct {
        uint8_t index;
        uint16_t kbps;
    } cases[] = {{0, 177}, {10, 3528}, {16, 9173}, {255, 0xFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.index));
        TrackRecord track = AudioTrack(c.index);
        ASSERT_EQ(recorder->BeginTrack(track), kOk);
        // BeginTrack sends SET CD SPEED with the indexed write speed and 0xFFFF as the read speed.
        // SetWriteSpeed must then send the same write value.
        EXPECT_EQ(drive->RequestedWriteSpeed(), c.kbps);
        EXPECT_EQ(drive->RequestedReadSpeed(), 0xFFFF);
        ASSERT_EQ(recorder->SetWriteSpeed(c.index, false), kOk);
        EXPECT_EQ(drive->RequestedWriteSpeed(), c.kbps);
    }

    // Indexes beyond the table are refused before anything is sent.
    drive->ClearTrace();
    // Index 28 lies beyond the table. BeginTrack reports this as kCannotSetSpeed, while
    // SetWriteSpeed reports its own out-of-range index as kInternalError. The empty trace shows
    // that both checks run before any command is sent.
    TrackRecord beyond = AudioTrack(28);
    EXPECT_EQ(recorder->BeginTrack(beyond), kCannotSetSpeed);
    EXPECT_EQ(recorder->SetWriteSpeed(200, false), kInternalError);
    EXPECT_TRUE(Sent(kSetCdSpeed).empty());
    EXPECT_TRUE(Sent(kModeSelect10).empty());
}

TEST_F(MmcOnEmulator, TrackStartWritesTheParametersPageAndTakesTheDrivesAddress)
{
    TrackRecord track = AudioTrack();
    ASSERT_EQ(recorder->BeginTrack(track), kOk);

    // Speed, track parameters, underrun protection (the model has it; the option is off), then
    // the disc and the incomplete track are asked about.
    EXPECT_EQ(Opcodes(), (std::vector<uint8_t>{kSetCdSpeed, kModeSense10, kModeSelect10,
                                               kModeSense10, kModeSelect10, kReadDiscInformation,
                                               kReadTrackInformation}));
    // Both MODE SELECTs carry the same page with byte 2 equal to 0x01: track-at-once, with neither
    // BUFE nor test write set, because the track leaves the option off.
    const auto selects = Sent(kModeSelect10);
    ASSERT_EQ(selects.size(), 2u);
    EXPECT_EQ(selects[0].dataOut, AudioTrackPage(0x01));
    EXPECT_EQ(selects[1].dataOut, AudioTrackPage(0x01));
    // Byte 8 of the CDB is the low byte of the parameter list length, which matches the 60-byte
    // buffer.
    EXPECT_EQ(selects[0].cdb[1] & 0x10, 0x10);  // page format
    EXPECT_EQ(selects[0].cdb[8], 60);

    // The address is taken from the drive's READ TRACK INFORMATION answer, so it is checked
    // against the emulator's own calculation rather than against a constant.
    EXPECT_EQ(recorder->nextWritableAddress, drive->Disc().NextTrackStart(150));

    // With the option on, BUFE is set.
    track.underrunProtection = 1;
    ASSERT_EQ(recorder->BeginTrack(track), kOk);
    // ModePage returns the page the drive now holds, counted from the page code. 0x41 is BUFE
    // (0x40) combined with write type 1.
    EXPECT_EQ(drive->ModePage(0x05).at(2), 0x41);
}

TEST_F(MmcOnEmulator, TestWriteAndIsrcReachThePage)
{
    TrackRecord track = AudioTrack();
    track.testWrite = 1;
    track.entry.copyBit = true;
    track.entry.preEmphasis = true;
    track.entry.isrcPresent = true;
    // Only the 12 characters are copied; the literal's terminating NUL stays behind.
    const char isrc[] = "DEA123456789";
    std::copy_n(isrc, 12, track.entry.isrc.begin());
    ASSERT_EQ(recorder->BeginTrack(track), kOk);
    const auto page = drive->ModePage(0x05);
    ASSERT_GE(page.size(), 52u);
    // 0x11 is the test write bit (0x10) combined with write type 1.
    EXPECT_EQ(page[2], 0x11);  // test write, track-at-once
    EXPECT_EQ(page[3], 0x11);  // copy bit, pre-emphasis
    // The ISRC field starts at page byte 32 with its top bit set to mark it present. The 12
    // characters follow in bytes 33 to 44.
    EXPECT_EQ(page[32], 0x80);
    EXPECT_EQ(std::string(page.begin() + 33, page.begin() + 45), "DEA123456789");
}

TEST_F(MmcOnEmulator, DrivesAnsweringWithTheShortModeHeaderStartTracks)
{
    // With this fault the drive answers MODE SENSE using the short mode header. The recorder must
    // still locate page 05h in that answer and send it back whole.
    drive->AddFault(EmulatedFault::ShortModeHeader());
    TrackRecord track = AudioTrack();
    ASSERT_EQ(recorder->BeginTrack(track), kOk);
    // The page reached the drive whole and as asked for, behind a cleared 8-byte header.
    const auto selects = Sent(kModeSelect10);
    ASSERT_FALSE(selects.empty());
    EXPECT_EQ(selects.front().dataOut, AudioTrackPage(0x01));
    // The low nibble still holds write type 1, so the drive accepted the page the recorder sent.
    EXPECT_EQ(drive->ModePage(0x05)[2] & 0x0F, 1);
    // The rest of the sequence (data, track close, fixation) must still work after the
    // short-header exchange.
    ASSERT_EQ(Write(std::vector<uint8_t>(2352 * 300), 300), kOk);
    ASSERT_EQ(recorder->EndTrack(track), kOk);
    ASSERT_EQ(recorder->FixateSession(0, false), kOk);
    EXPECT_EQ(drive->Disc().tracks.size(), 1u);
}

TEST_F(MmcOnEmulator, TrackDataAndFixationLeaveACompleteDisc)
{
    TrackRecord track = AudioTrack();
    ASSERT_EQ(recorder->BeginTrack(track), kOk);
    const int32_t start = recorder->nextWritableAddress;

    std::vector<uint8_t> data(2352 * 300);
    // Each byte depends on both its position and its sector index. A sector written twice, or
    // written at the wrong address, therefore fails the read-back comparison below.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 2352);
    ASSERT_EQ(Write(data, 150), kOk);
    // The two halves go out as separate writes. The helper advances the address by 150 between
    // them, so the second half follows the first on the disc.
    ASSERT_EQ(Write(std::vector<uint8_t>(data.begin() + 2352 * 150, data.end()), 150), kOk);
    ASSERT_EQ(recorder->EndTrack(track), kOk);

    int32_t nwa = 0;
    // After EndTrack the next writable address has moved to where the emulator places the next
    // track.
    EXPECT_EQ(recorder->GetNextWritableAddress(0, nwa), kOk);
    EXPECT_EQ(nwa, drive->Disc().NextTrackStart(150));

    // The session close is immediate; the drive then needs its fixation time, polled every
    // five seconds.
    const auto before = clock.TotalSlept();
    ASSERT_EQ(recorder->FixateSession(0, false), kOk);
    const auto waited = clock.TotalSlept() - before;
    // The emulated fixation takes 45 s of clock time. The upper bound leaves room for the 5-second
    // poll that finishes past that point and for one more.
    EXPECT_GE(waited, 45s);
    EXPECT_LT(waited, 45s + 10s);
    const auto closes = Sent(kCloseTrackSession);
    ASSERT_EQ(closes.size(), 2u);
    // Byte 2 of CLOSE TRACK/SESSION is the close function: 1 closes a track and 2 closes the
    // session. For the track, byte 5 holds 0xFF as the track number.
    EXPECT_EQ(closes[0].cdb[2], 1);  // the track
    EXPECT_EQ(closes[0].cdb[5], 0xFF);
    EXPECT_EQ(closes[1].cdb[1] & 1, 1);  // the session, immediate
    EXPECT_EQ(closes[1].cdb[2], 2);

    const auto disc = drive->Disc();
    ASSERT_EQ(disc.tracks.size(), 1u);
    EXPECT_EQ(disc.tracks[0].start, start);
    EXPECT_EQ(disc.tracks[0].length, 300);
    // The disc's contents must match the patterned buffer sector for sector, over all 300 sectors.
    EXPECT_EQ(drive->ReadDiscSectors(start, 300), data);

    std::array<int, 3> status{};
    EXPECT_EQ(recorder->GetDiscStatusInfo(status), kOk);
    EXPECT_EQ(status, (std::array<int, 3>{0, 2, 255}));  // CD-R, complete, last session closed
    int state = -1;
    EXPECT_EQ(recorder->GetDiscState(state), kOk);
    // Disc state 2 is complete, the same value as the second entry of the status array.
    EXPECT_EQ(state, 2);

    // A complete disc takes no more tracks: refused after speed and parameters were set.
    drive->ClearTrace();
    // On a complete disc BeginTrack still sends the speed and both parameter pages before it
    // refuses. It stops at the disc information, so READ TRACK INFORMATION is never sent.
    EXPECT_EQ(recorder->BeginTrack(track), kDiscNotWritable);
    EXPECT_EQ(Sent(kSetCdSpeed).size(), 1u);
    EXPECT_EQ(Sent(kModeSelect10).size(), 2u);
    EXPECT_TRUE(Sent(kReadTrackInformation).empty());
    EXPECT_EQ(recorder->GetNextWritableAddress(0, nwa), kDiscNotWritable);
}

TEST_F(MmcOnEmulator, AFixationThatNeverEndsIsCappedAndReported)
{
    TrackRecord track = AudioTrack();
    ASSERT_EQ(recorder->BeginTrack(track), kOk);
    ASSERT_EQ(Write(std::vector<uint8_t>(2352 * 300), 300), kOk);
    ASSERT_EQ(recorder->EndTrack(track), kOk);

    // 2/04/07 is a not-ready condition that the recorder treats as still in progress. A count of
    // -1 keeps the fault on every answer, as in the long-write case further down.
    drive->AddFault(EmulatedFault::SenseOn(kReadDiscInformation, {2, 0x04, 0x07}, -1));
    const auto before = clock.TotalSlept();
    EXPECT_EQ(recorder->FixateSession(0, false), kNotReady);
    const auto waited = clock.TotalSlept() - before;
    // The wait stops once kDiscReadyWaitLimit has passed and reports kNotReady. It overshoots the
    // limit by at most one poll interval.
    EXPECT_GE(waited, kDiscReadyWaitLimit);
    EXPECT_LE(waited, kDiscReadyWaitLimit + kDiscReadyPollInterval);

    // A condition outside the in-progress list ends the wait at once.
    drive->ClearFaults();
    // A medium error (3/0C/00) on the first poll is returned at once, without any further polling.
    drive->AddFault(EmulatedFault::SenseOn(kReadDiscInformation, {3, 0x0C, 0x00}, 1));
    EXPECT_EQ(recorder->WaitForDiscReady(), kMediumError);
}

// Once the drive has accepted the session close, neither a unit attention nor a medium error on
// the first poll turns the result into a failure, and the disc must be complete.
TEST_F(MmcOnEmulator, AnAcceptedCloseIsDoneWhateverTheFirstPollAnswers)
{
    const struct {
        const char* name;
        EmulatedFault fault;
    } cases[] = {
        {"medium may have changed", EmulatedFault::UnitAttentionAfterClose()},
        {"medium error", EmulatedFault::SenseOn(kReadDiscInformation, {3, 0x0C, 0x00}, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts on a fresh drive and recorder, so no fault or disc state carries over
        // from the previous case.
        Start(0x0F07, EmulatedMedia::CdR);
        TrackRecord track = AudioTrack();
        ASSERT_EQ(recorder->BeginTrack(track), kOk);
        ASSERT_EQ(Write(std::vector<uint8_t>(2352 * 300), 300), kOk);
        ASSERT_EQ(recorder->EndTrack(track), kOk);
        drive->AddFault(c.fault);
        EXPECT_EQ(recorder->FixateSession(0, false), kOk);
        EXPECT_TRUE(drive->Disc().complete);
    }
}

TEST_F(MmcOnEmulator, RefusedCommandsGiveTheStartCodes)
{
    const struct {
        const char* name;
        EmulatedFault fault;
        int expected;
    } cases[] = {
        {"SET CD SPEED refused", EmulatedFault::SenseOn(kSetCdSpeed, {5, 0x24, 0}), kCannotSetSpeed},
        {"MODE SELECT refused", EmulatedFault::SenseOn(kModeSelect10, {5, 0x26, 0}),
         kCannotSetTrackParameters},
        {"MODE SENSE refused", EmulatedFault::SenseOn(kModeSense10, {5, 0x24, 0}),
         kCannotSetTrackParameters},
        {"short page", EmulatedFault::ShortAnswerOn(kModeSense10, 20), kCannotSetTrackParameters},
        {"disc information unreadable", EmulatedFault::SenseOn(kReadDiscInformation, {3, 0x02, 0}),
         kDiscNotWritable},
        {"track information refused",
         EmulatedFault::SenseOn(kReadTrackInformation, {5, 0x24, 0}), kCannotReadTrackInfo},
        {"track information cut short", EmulatedFault::ShortAnswerOn(kReadTrackInformation, 12),
         kCannotReadTrackInfo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are cleared before each case, so only the case's own fault is active.
        drive->ClearFaults();
        drive->AddFault(c.fault);
        TrackRecord track = AudioTrack();
        EXPECT_EQ(recorder->BeginTrack(track), c.expected);
    }
    drive->ClearFaults();

    // Track formats no data block type fits are refused before anything is sent.
    drive->ClearTrace();
    TrackRecord odd = AudioTrack();
    // Data mode 2 with these 2352-byte blocks is refused as a block length, and data mode 4 as a
    // data type. Neither sends a MODE SELECT.
    odd.entry.dataMode = 2;
    EXPECT_EQ(recorder->BeginTrack(odd), kInvalidBlockLength);
    odd.entry.dataMode = 4;
    EXPECT_EQ(recorder->BeginTrack(odd), kInvalidDataType);
    EXPECT_TRUE(Sent(kModeSelect10).empty());
    // FixateSession refuses the value 4 in its first argument with the same code.
    EXPECT_EQ(recorder->FixateSession(4, false), kInvalidDataType);
}

TEST_F(MmcOnEmulator, NoDiscIsNotWritable)
{
    // After the disc is removed, both the track start and the address query report
    // kDiscNotWritable.
    drive->RemoveDisc();
    recorder->WaitUntilReady(0);
    TrackRecord track = AudioTrack();
    EXPECT_EQ(recorder->BeginTrack(track), kDiscNotWritable);
    int32_t nwa = 0;
    EXPECT_EQ(recorder->GetNextWritableAddress(0, nwa), kDiscNotWritable);

    // Nothing to tell: 255 everywhere, and the failure of the disc information is the result.
    int kind = 0;
    // Even when it fails, GetMediaKind sets the kind to 255. GetDiscStatusInfo fills every entry
    // with 255 and passes on the failure.
    EXPECT_EQ(recorder->GetMediaKind(kind), kFailed);
    EXPECT_EQ(kind, 255);
    std::array<int, 3> status{};
    EXPECT_EQ(recorder->GetDiscStatusInfo(status), kFailed);
    EXPECT_EQ(status, (std::array<int, 3>{255, 255, 255}));
}

TEST_F(MmcOnEmulator, MediaKindsComeFromTheAtip)
{
    const struct {
        EmulatedMedia media;
        int kind;
        std::array<int, 3> status;
    } cases[] = {
        {EmulatedMedia::CdR, 0, {0, 0, 0}},
        {EmulatedMedia::CdRw, 1, {1, 0, 0}},
        {EmulatedMedia::Pressed, 9, {9, 2, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.media));
        Start(0x0F07, c.media);
        int kind = -1;
        EXPECT_EQ(recorder->GetMediaKind(kind), kOk);
        EXPECT_EQ(kind, c.kind);
        std::array<int, 3> status{};
        EXPECT_EQ(recorder->GetDiscStatusInfo(status), kOk);
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(MmcOnEmulator, LongWriteInProgressIsRetriedWithinALimit)
{
    TrackRecord track = AudioTrack();
    ASSERT_EQ(recorder->BeginTrack(track), kOk);
    const std::vector<uint8_t> data(2352 * 10, 0x5A);

    // The drive answers "long write in progress" three times, and the recorder sleeps once after
    // each answer. The fourth WRITE(10) succeeds, so four commands are sent and three sleeps
    // taken.
    drive->AddFault(EmulatedFault::LongWriteInProgress(3));
    const int sleeps = clock.Sleeps();
    EXPECT_EQ(Write(data, 10), kOk);
    EXPECT_EQ(clock.Sleeps() - sleeps, 3);
    EXPECT_EQ(Sent(kWrite10).size(), 4u);

    // A drive that keeps answering so is given up on.
    drive->ClearTrace();
    // A drive that never stops answering so gets kLongWriteRetries retries after the first
    // attempt, then the result kNotReady.
    drive->AddFault(EmulatedFault::LongWriteInProgress(-1));
    EXPECT_EQ(Write(data, 10), kNotReady);
    EXPECT_EQ(Sent(kWrite10).size(), static_cast<size_t>(kLongWriteRetries + 1));

    // Other write failures are not retried.
    drive->ClearFaults();
    drive->ClearTrace();
    // A medium error is returned after a single WRITE(10), with no retry.
    drive->AddFault(EmulatedFault::SenseOn(kWrite10, {3, 0x0C, 0x00}));
    EXPECT_EQ(Write(data, 10), kMediumError);
    EXPECT_EQ(Sent(kWrite10).size(), 1u);
}

TEST_F(MmcOnEmulator, TestWriteSessionCloseCountsAsDone)
{
    TrackRecord track = AudioTrack();
    track.testWrite = 1;
    // Both the recorder's flag and the track's flag are set; whether the refusal is accepted is
    // decided by the recorder's flag (see below).
    recorder->testWriteFlag = 1;
    ASSERT_EQ(recorder->BeginTrack(track), kOk);
    ASSERT_EQ(Write(std::vector<uint8_t>(2352 * 300), 300), kOk);
    ASSERT_EQ(recorder->EndTrack(track), kOk);
    // Every CLOSE TRACK/SESSION is refused with sense key 5, illegal request.
    drive->AddFault(EmulatedFault::SenseOn(kCloseTrackSession, {5, 0x2C, 0}, -1));
    EXPECT_EQ(recorder->FixateSession(0, false), kOk);
    EXPECT_TRUE(drive->Disc().tracks.empty());  // a test write records nothing

    // Outside a test write the refusal is the result.
    recorder->testWriteFlag = 0;
    // With the recorder's flag cleared, the same refusal comes back as kIllegalRequest.
    EXPECT_EQ(recorder->FixateSession(0, false), kIllegalRequest);
}

TEST_F(MmcOnEmulator, BlankingARewritableDiscWaitsForTheDrive)
{
    Start(0x0F07, EmulatedMedia::CdRw);
    TrackRecord track = AudioTrack();
    ASSERT_EQ(recorder->BeginTrack(track), kOk);
    ASSERT_EQ(Write(std::vector<uint8_t>(2352 * 300, 1), 300), kOk);
    ASSERT_EQ(recorder->EndTrack(track), kOk);
    // After fixation the CD-RW is no longer writable, but it can be erased.
    ASSERT_EQ(recorder->FixateSession(0, false), kOk);
    ASSERT_FALSE(recorder->IsDiscWritable());
    EXPECT_TRUE(recorder->IsDiscErasable());

    const auto before = clock.TotalSlept();
    // Blanking waits on the drive for at least 90 s of clock time. Afterwards the disc takes
    // tracks again and holds none.
    EXPECT_EQ(recorder->Blank(false), kOk);
    EXPECT_GE(clock.TotalSlept() - before, 90s);
    EXPECT_TRUE(recorder->IsDiscWritable());
    EXPECT_TRUE(drive->Disc().tracks.empty());

    // A CD-R can't be blanked.
    Start(0x0F07, EmulatedMedia::CdR);
    // On a CD-R, Blank returns a negative code and FormatDisc returns kDiscNotRewritable.
    EXPECT_LT(recorder->Blank(true), 0);
    EXPECT_FALSE(recorder->IsDiscErasable());
    EXPECT_EQ(recorder->FormatDisc(0xFFFFFFFF, 32), kDiscNotRewritable);
}

// ---- Answers a real drive may give that the emulated one doesn't ----

using platform::ScriptedTransport;
using Reply = ScriptedTransport::Reply;

// Drives the recorder through a scripted transport. Each command is answered from `answers`, keyed
// by opcode, and opcodes missing from the map are left to the transport. No emulated disc is
// involved.
class MmcOnScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeviceDescription d;
        d.deviceClass = kDeviceClassRecorder;
        d.driverId = 0x0F07;
        recorder = MmcModels.Create(DeviceContext{&transport, &clock, nullptr}, d);
        // The responder reads `answers` at every call, so tests can change the replies between
        // cases without installing a new responder.
        transport.SetResponder([this](const platform::ScsiRequest& r) -> std::optional<Reply> {
            const auto it = answers.find(r.cdb[0]);
            if (it == answers.end()) return std::nullopt;
            return it->second;
        });
    }

    // Builds a 28-byte READ TRACK INFORMATION answer with a data length of 26 and byte 7 as given;
    // bit 0 of byte 7 is the valid bit the first script test checks. The next writable address is
    // stored big-endian in bytes 12 to 15.
    static std::vector<uint8_t> TrackInformation(uint8_t byte7, uint32_t nwa)
    {
        std::vector<uint8_t> t(28, 0);
        t[1] = 26;
        t[7] = byte7;
        t[12] = static_cast<uint8_t>(nwa >> 24);
        t[13] = static_cast<uint8_t>(nwa >> 16);
        t[14] = static_cast<uint8_t>(nwa >> 8);
        t[15] = static_cast<uint8_t>(nwa);
        return t;
    }
    // Builds a 34-byte disc information answer with a data length of 32 and the status byte at
    // position 2. The lead-in start is written as M, S, F into bytes 17 to 19, and the lead-out
    // into bytes 21 to 23.
    static std::vector<uint8_t> DiscInformation(uint8_t byte2, std::array<uint8_t, 3> leadIn,
                                                std::array<uint8_t, 3> leadOut)
    {
        std::vector<uint8_t> d(34, 0);
        d[1] = 32;
        d[2] = byte2;
        std::copy(leadIn.begin(), leadIn.end(), d.begin() + 17);
        std::copy(leadOut.begin(), leadOut.end(), d.begin() + 21);
        return d;
    }
    // Builds a 28-byte ATIP answer. Bit 0x40 of byte 6 marks a rewritable disc, the lead-in goes
    // as M, S, F into bytes 8 to 10, and the lead-out into bytes 12 to 14.
    static std::vector<uint8_t> Atip(std::array<uint8_t, 3> leadIn, std::array<uint8_t, 3> leadOut,
                                     bool rewritable = false)
    {
        std::vector<uint8_t> a(28, 0);
        a[1] = 26;
        a[6] = rewritable ? 0x40 : 0;
        std::copy(leadIn.begin(), leadIn.end(), a.begin() + 8);
        std::copy(leadOut.begin(), leadOut.end(), a.begin() + 12);
        return a;
    }

    platform::FakeClock clock;
    ScriptedTransport transport{&clock};
    std::unique_ptr<MmcRecorder> recorder;
    std::map<uint8_t, Reply> answers;
};

TEST_F(MmcOnScript, NextWritableAddressNeedsTheValidBit)
{
    const struct {
        const char* name;
        Reply answer;
        int code;
        int32_t nwa;
    } cases[] = {
        {"valid", Reply::Good(TrackInformation(0x01, 0x1234)), kOk, 0x1234},
        {"not valid", Reply::Good(TrackInformation(0x00, 0x1234)), kNoNextWritableAddress, -1},
        {"cut before the address", Reply::Good(std::vector<uint8_t>(14, 0xFF)),
         kCannotReadTrackInfo, -1},
        {"refused", Reply::Check(5, 0x24, 0), kCannotReadTrackInfo, -1},
    };
    // When no address is read, nwa keeps its -1. A 14-byte answer holds only the first two bytes
    // of the address, so it is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers[kReadTrackInformation] = c.answer;
        int32_t nwa = -1;
        EXPECT_EQ(recorder->GetIncompleteTrackNwa(0xFF, nwa), c.code);
        EXPECT_EQ(nwa, c.nwa);
        const auto& cdb = transport.Requests().back().cdb;
        // The expected CDB is READ TRACK INFORMATION with address type 1 in byte 1, track 0xFF in
        // byte 5, and an allocation length of 0x1C (28).
        EXPECT_EQ(cdb, (std::vector<uint8_t>{0x52, 0x01, 0, 0, 0, 0xFF, 0, 0x00, 0x1C, 0}));
    }
}

TEST_F(MmcOnScript, DiscCapacityFallsBackFromAtipToDiscInformationToCapacity)
{
    const Reply refused = Reply::Check(5, 0x24, 0);
    const struct {
        const char* name;
        Reply atip, discInfo, capacity;
        int result;
        int32_t sectors;
    } cases[] = {
        {"ATIP", Reply::Good(Atip({97, 26, 66}, {79, 59, 74})), refused, refused, kOk,
         (79 * 60 + 59) * 75 + 74 - 150},
        {"ATIP lead-out at 90:00:00", Reply::Good(Atip({97, 26, 66}, {90, 0, 0})),
         Reply::Good(DiscInformation(0x00, {97, 26, 66}, {74, 0, 0})), refused, kOk,
         74 * 60 * 75 - 150},
        {"ATIP lead-out at 00:02:00", Reply::Good(Atip({97, 26, 66}, {0, 2, 0})),
         Reply::Good(DiscInformation(0x0E, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF})),
         Reply::Good({0, 0, 0x03, 0xE8, 0, 0, 0x08, 0}), kOk, 1001},
        {"nothing", refused, refused, refused, kFailed, 333000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers = {{0x43, c.atip}, {kReadDiscInformation, c.discInfo}, {0x25, c.capacity}};
        int32_t sectors = -1;
        EXPECT_EQ(recorder->GetDiscCapacity(sectors), c.result);
        EXPECT_EQ(sectors, c.sectors);
    }
}

TEST_F(MmcOnScript, MediaKindAndLeadInFromTheAnswers)
{
    answers[kReadDiscInformation] = Reply::Good(DiscInformation(0x01, {97, 26, 66}, {79, 59, 74}));
    int32_t leadIn = 0;
    EXPECT_EQ(recorder->GetLastLeadInStart(leadIn), kOk);
    // Worked example: 97:26:66 is (5846 × 75 + 66) = 438516 frames, and 438516 − 450150 gives
    // −11634.
    EXPECT_EQ(leadIn, (97 * 60 + 26) * 75 + 66 - 450150);

    const struct {
        const char* name;
        Reply atip;
        int kind;
    } cases[] = {
        {"CD-R", Reply::Good(Atip({97, 26, 66}, {79, 59, 74})), 0},
        {"CD-RW", Reply::Good(Atip({97, 26, 66}, {79, 59, 74}, true)), 1},
        {"no lead-in time", Reply::Good(Atip({0, 0, 0}, {79, 59, 74}, true)), 9},
        {"no ATIP", Reply::Check(5, 0x24, 0), 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers[0x43] = c.atip;
        int kind = -1;
        EXPECT_EQ(recorder->GetMediaKind(kind), kOk);
        EXPECT_EQ(kind, c.kind);
    }

    // Disc information too short for the lead-in: not read from stale bytes.
    answers[kReadDiscInformation] = Reply::Good(std::vector<uint8_t>(12, 0x55));
    EXPECT_EQ(recorder->GetLastLeadInStart(leadIn), kCannotReadDiscInfo);
}

TEST_F(MmcOnScript, FormattingSendsTheFormatListAndWaits)
{
    std::vector<uint8_t> page05(8, 0);
    page05[1] = 6 + 52;
    // This is the MODE SENSE answer the recorder starts from. Byte 3 (0xC4) combines the
    // multi-session bits 0xC0 with track mode 4, and byte 4 holds data block type 8.
    const uint8_t page[] = {0x05, 0x32, 0x01, 0xC4, 0x08};
    page05.insert(page05.end(), page, page + sizeof page);
    page05.resize(60, 0);
    page05[8 + 15] = 150;
    answers = {
        {kReadDiscInformation, Reply::Good(DiscInformation(0x10, {97, 26, 66}, {79, 59, 74}))},
        {0x43, Reply::Good(Atip({97, 26, 66}, {79, 59, 74}, true))},
        {kModeSense10, Reply::Good(page05)},
    };
    // The 16-byte list is refused, the 12-byte one taken.
    int refusals = 0;
    answers[0x04] = Reply::Check(5, 0x26, 0);
    // Short-circuit evaluation means the count only moves for FORMAT UNIT (0x04). The first one
    // falls through to the refusal in `answers`, and every later one gets Good.
    transport.SetResponder([&](const platform::ScsiRequest& r) -> std::optional<Reply> {
        if (r.cdb[0] == 0x04 && refusals++ > 0) return Reply::Good();
        const auto it = answers.find(r.cdb[0]);
        if (it == answers.end()) return std::nullopt;
        return it->second;
    });
    // Requested size 0xFFFFFFFF means no limit here, and the packet size 16 is raised to 32.
    EXPECT_EQ(recorder->FormatDisc(0xFFFFFFFF, 16), kOk);

    // Capacity 79:59:74 less 150 frames; packets of 32 (16 is raised), 7 blocks of overhead each.
    const uint32_t blocks = ((79 * 60 + 59) * 75 + 74 - 150) / (32 + 7) * 32;
    const uint8_t b[4] = {uint8_t(blocks >> 24), uint8_t(blocks >> 16), uint8_t(blocks >> 8),
                          uint8_t(blocks)};
    std::vector<std::vector<uint8_t>> formats;
    std::vector<uint8_t> selected;
    for (const auto& r : transport.Requests()) {
        if (r.cdb[0] == 0x04) {
            EXPECT_EQ(r.cdb[1], 0x17);  // format data, format code 7
            formats.push_back(r.dataOut);
        }
        if (r.cdb[0] == kModeSelect10) selected = r.dataOut;
    }
    ASSERT_EQ(formats.size(), 2u);
    // The refused 16-byte list and the accepted 12-byte list differ only by the four zero bytes
    // before the big-endian block count.
    EXPECT_EQ(formats[0], (std::vector<uint8_t>{0, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, b[0], b[1], b[2], b[3]}));
    EXPECT_EQ(formats[1], (std::vector<uint8_t>{0, 2, 0, 8, 0, 0, 0, 0, b[0], b[1], b[2], b[3]}));
    // Fixed packets of 32 blocks: write type 0, FP, track mode 5 (multi-session bits kept), data
    // block type 8, packet size 32.
    ASSERT_EQ(selected.size(), 60u);
    EXPECT_EQ(selected[10], 0x00);
    // 0xE5 is the kept 0xC0 of the sensed byte, plus FP (0x20), plus track mode 5.
    EXPECT_EQ(selected[11], 0xE5);
    EXPECT_EQ(selected[12], 0x08);
    EXPECT_EQ(std::vector<uint8_t>(selected.begin() + 18, selected.begin() + 22),
              (std::vector<uint8_t>{0, 0, 0, 32}));
    // The formatting waits on the drive by polling disc information, so the last request is that
    // poll.
    EXPECT_EQ(transport.Requests().back().cdb[0], kReadDiscInformation);  // the wait

    // A limit cuts the capacity first.
    transport.SetResponder([&](const platform::ScsiRequest& r) -> std::optional<Reply> {
        const auto it = answers.find(r.cdb[0]);
        if (it == answers.end()) return std::nullopt;
        return it->second;
    });
    // With FORMAT UNIT taken out of `answers`, the first list is no longer refused.
    answers.erase(0x04);
    EXPECT_EQ(recorder->FormatDisc(10000, 32), kOk);
    for (auto it = transport.Requests().rbegin(); it != transport.Requests().rend(); ++it) {
        if (it->cdb[0] != 0x04) continue;
        // Worked example: 10000 / 39 = 256 packets, and 256 × 32 = 8192, which is 0x2000. Byte 15
        // is therefore 0x00 and byte 14 is 0x20, the tail of the 16-byte list.
        const uint32_t limited = 10000 / 39 * 32;
        EXPECT_EQ(it->dataOut[15], uint8_t(limited));
        EXPECT_EQ(it->dataOut[14], uint8_t(limited >> 8));
        break;
    }
}

}  // namespace
}  // namespace orvane::recording
