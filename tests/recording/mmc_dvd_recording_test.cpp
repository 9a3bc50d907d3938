// The DVD-capable MMC recorders writing onto the emulated drive: a CD goes exactly the way the
// plain MMC recorder writes it, DVDs take their own start, data, end and fixation commands
// (checked against sequences written out by hand below), and rewritable discs are formatted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/scsi/emulated_recorder.h"
#include "recording/device_factory.h"
#include "recording/families/mmc/mmc_models.h"
#include "recording/families/mmc_dvd/mmc_dvd_models.h"
#include "recording/write/tao_writer.h"
#include "recording/write/track_source.h"

namespace orvane::recording {
namespace {

using platform::EmulatedMedia;
using platform::EmulatedRecorder;

// A file of user data in whole 2048-byte blocks, neither audio nor a sample stream.
constexpr uint8_t kDataFile = 2;

// Builds a repeatable payload: each byte is seed + 13·i plus the number of the 2352-byte sector it
// falls in, cut to 8 bits. For Pattern(n, 1), byte 0 is 1, byte 1 is 14, and byte 2352 is (1 +
// 30576 + 1) mod 256 = 114.
std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed)
{
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(seed + i * 13 + i / 2352);
    return data;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& data)
{
    // The stream opens in the default output mode, so an existing file at the path is truncated
    // before the bytes are written.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Formats n bytes as upper-case hex pairs separated by single spaces, the form every expected
// command string below uses. For example {0x2A, 0x00} gives "2A 00", and n = 0 gives an empty
// string.
std::string Hex(const uint8_t* p, size_t n)
{
    std::string out;
    // Holds an optional leading space, two digits and the terminating null.
    char byte[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", p[i]);
        out += byte;
    }
    return out;
}

// A command as the drive saw it: the CDB, and after " | " the parameter data it carried.
std::string Line(const EmulatedRecorder::TraceEntry& e)
{
    std::string line = Hex(e.cdb.data(), e.cdbLength);
    // The " | " part appears only for commands that sent parameter data, so a command without data
    // compares as its bare CDB.
    if (!e.dataOut.empty()) line += " | " + Hex(e.dataOut.data(), e.dataOut.size());
    return line;
}

std::vector<std::string> Lines(const std::vector<EmulatedRecorder::TraceEntry>& trace)
{
    std::vector<std::string> out;
    for (const auto& e : trace) out.push_back(Line(e));
    return out;
}

// The commands from the first one with this opcode on.
std::vector<std::string> From(const std::vector<std::string>& lines, const std::string& opcode)
{
    // rfind(opcode, 0) == 0 tests whether the line starts with the opcode, and a line always
    // starts with the CDB's first byte. When no line starts with it, the result is empty.
    const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(opcode, 0) == 0; });
    return {at, lines.end()};
}

// A drive of the given medium whose long operations take no time, and a recorder of the id on it.
struct DriveWith {
    // Zeroing the fixation, flush and both blank times lets those operations complete without the
    // fake clock having to advance. The trace is cleared after the readiness wait, so each test
    // sees only the commands its own steps send. dvd stays null when the id builds a recorder that
    // is not an MmcDvdRecorder, as 0x0109 does.
    explicit DriveWith(EmulatedMedia media, DriverId id = 0x1015)
    {
        platform::EmulatedRecorderOptions options;
        options.folder = work.Path();
        options.keepDisc = false;
        options.media = media;
        options.fixationTime = options.flushTime = options.minimalBlankTime = options.fullBlankTime = {};
        drive = std::make_unique<EmulatedRecorder>(options, clock);
        DeviceDescription d;
        d.deviceClass = kDeviceClassRecorder;
        d.target = drive->Address().target;
        d.driverId = id;
        d.revision = "1.10";
        recorder = CreateModelDevice(DeviceContext{drive.get(), &clock, nullptr}, d);
        cd = dynamic_cast<CdRecorder*>(recorder.get());
        dvd = dynamic_cast<MmcDvdRecorder*>(recorder.get());
        cd->WaitUntilReady(5);
        drive->ClearTrace();
    }

    // Members are destroyed in reverse declaration order, so recorder, which was given raw
    // pointers to drive and clock, is destroyed before either of them.
    platform::PrivateWorkDir work{"mmc-dvd-disc"};
    platform::FakeClock clock;
    std::unique_ptr<EmulatedRecorder> drive;
    std::unique_ptr<ScsiDevice> recorder;
    CdRecorder* cd = nullptr;
    MmcDvdRecorder* dvd = nullptr;
};

// ---- A CD in a DVD recorder ----

// The media probes a DVD recorder adds before its writing steps.
bool IsMediaProbe(const EmulatedRecorder::TraceEntry& e)
{
    // In MMC terms these are READ DVD STRUCTURE (ADh), READ FORMAT CAPACITIES (23h), READ TRACK
    // INFORMATION (52h) and READ TOC/PMA/ATIP (43h) with format 4, the ATIP. A 52h read counts
    // only with address type 1 and address bytes 00 00 00 01 (track 1 by number), so other
    // track-information reads stay in the compared stream.
    const uint8_t op = e.cdb[0];
    const bool firstTrackInfo = op == 0x52 && (e.cdb[1] & 0x03) == 1 && e.cdb[2] == 0 && e.cdb[3] == 0 &&
                                e.cdb[4] == 0 && e.cdb[5] == 1;
    return op == 0xAD || op == 0x23 || firstTrackInfo || (op == 0x43 && (e.cdb[2] & 0x0F) == 4);
}

TEST(MmcDvdRecording, ACdIsWrittenAsThePlainMmcRecorderWritesIt)
{
    platform::PrivateWorkDir files{"mmc-dvd-files"};
    ASSERT_TRUE(files.Valid());
    std::vector<uint8_t> first = Pattern(100 * 2352 + 1000, 1);
    const std::vector<uint8_t> second = Pattern(400 * 2352, 7);
    const auto firstPath = files.Path() / "one.raw";
    const auto secondPath = files.Path() / "two.raw";
    WriteFile(firstPath, first);
    WriteFile(secondPath, second);

    // Records both files as raw 2352-byte tracks, the second one closing the session, and collects
    // every non-probe command into commands. It returns the probe count, paired with the disc's
    // track list and all track sectors read back in track order.
    auto burn = [&](DriverId id, std::vector<std::string>& commands) {
        DriveWith s(EmulatedMedia::CdR, id);
        TrackOptions open;
        open.speedIndex = 10;
        TrackOptions closing = open;
        closing.closeSession = 1;
        try {
            WriteTrackFromFile(*s.cd, firstPath.string(), kTrackFileRaw, 0, 2352, open);
            WriteTrackFromFile(*s.cd, secondPath.string(), kTrackFileRaw, 0, 2352, closing);
        } catch (const MSGVEC& e) {
            ADD_FAILURE() << e.MainText() << " / " << e.SecondText();
        }
        size_t probes = 0;
        for (const auto& e : s.drive->Trace()) {
            if (IsMediaProbe(e)) {
                ++probes;
                continue;
            }
            commands.push_back(Line(e));
        }
        const auto disc = s.drive->Disc();
        EXPECT_TRUE(disc.complete);
        EXPECT_EQ(disc.tracks.size(), 2u);
        std::vector<uint8_t> sectors;
        for (const auto& t : disc.tracks) {
            const auto part = s.drive->ReadDiscSectors(t.start, static_cast<size_t>(t.length));
            sectors.insert(sectors.end(), part.begin(), part.end());
        }
        return std::make_pair(probes, std::make_pair(disc.tracks, sectors));
    };

    std::vector<std::string> plain, dvd;
    const auto a = burn(0x0109, plain);  // MmcRecorder, with underrun protection
    const auto b = burn(0x1015, dvd);    // MmcDvdRecorder, with underrun protection
    // The plain recorder sends no probes, so its whole trace is the baseline the DVD recorder must
    // match once its eight probes are dropped.
    EXPECT_EQ(a.first, 0u);
    // Before each of the two tracks: DVD structure, format capacities, first track, ATIP.
    EXPECT_EQ(b.first, 8u);
    EXPECT_EQ(plain, dvd);
    ASSERT_EQ(a.second.first.size(), b.second.first.size());
    for (size_t i = 0; i < a.second.first.size(); ++i) {
        EXPECT_EQ(a.second.first[i].start, b.second.first[i].start);
        EXPECT_EQ(a.second.first[i].length, b.second.first[i].length);
    }
    EXPECT_TRUE(a.second.second == b.second.second);
    // The first file is 100 sectors plus 1000 bytes. Its track is expected to fill 300 sectors
    // with the file followed by zeros, and to come first in the concatenated read-back.
    first.resize(300 * 2352, 0);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), b.second.second.begin()));
}

TEST(MmcDvdRecording, ACdGivesTheCoreResultsOnceItsKindIsKnown)
{
    DriveWith s(EmulatedMedia::CdR);
    int32_t lba = -1;
    // GetNextWritableAddress is called before the kind is asked for; on a CD-R it still answers
    // address 0. The kind then reads 0, and the capacity is the emulated layout's default lead-out
    // limit.
    EXPECT_EQ(s.dvd->GetNextWritableAddress(0, lba), kOk);
    EXPECT_EQ(lba, 0);
    int kind = -1;
    EXPECT_EQ(s.dvd->GetMediaKind(kind), kOk);
    EXPECT_EQ(kind, 0);
    int32_t capacity = 0;
    EXPECT_EQ(s.dvd->GetDiscCapacity(capacity), kOk);
    EXPECT_EQ(capacity, platform::EmulatedDiscLayout::kDefaultLeadOutLimit);
}

// ---- DVD recording ----

std::string Page05Select(uint8_t byte2, uint8_t byte3, uint8_t packetSize)
{
    // Builds the expected MODE SELECT(10) of the write parameters page. The 60-byte parameter list
    // has an 8-byte header left at zero, then 16 page bytes with byte2, byte3 and packetSize
    // placed as given, then zeros. The CDB's length bytes 00 3C are that same 60.
    std::vector<uint8_t> data(60, 0);
    const uint8_t page[] = {0x05, 0x32, byte2, byte3, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, packetSize, 0x00, 0x96};
    std::copy(std::begin(page), std::end(page), data.begin() + 8);
    return "55 10 00 00 00 00 00 00 3C 00 | " + Hex(data.data(), data.size());
}

const std::string kModeSense05 = "5A 00 05 00 00 00 00 02 00 00";  // the command layer reads 512 bytes
const std::string kDvdStructure = "AD 00 00 00 00 00 00 00 08 04 00 00";
const std::string kDiscInformation = "51 00 00 00 00 00 00 00 2A 00";
const std::string kFastest = "BB 00 FF FF FF FF 00 00 00 00 00 00";

// A track of 100 blocks of 2048 bytes, padded to 300: 31 blocks a write.
const std::vector<std::string> kTrackWrites = {
    "2A 00 00 00 00 00 00 00 1F 00",
    "2A 00 00 00 00 1F 00 00 1F 00",
    "2A 00 00 00 00 3E 00 00 1F 00",
    "2A 00 00 00 00 5D 00 00 07 00",
    "2A 00 00 00 00 64 00 00 1F 00",
    "2A 00 00 00 00 83 00 00 1F 00",
    "2A 00 00 00 00 A2 00 00 1F 00",
    "2A 00 00 00 00 C1 00 00 1F 00",
    "2A 00 00 00 00 E0 00 00 1F 00",
    "2A 00 00 00 00 FF 00 00 1F 00",
    "2A 00 00 00 01 1E 00 00 0E 00",
};

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts)
{
    // Keeps the parts in order, so an expected sequence can be written as its setup, data and
    // closing pieces.
    std::vector<std::string> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Records the 100-block track and closes the session; the drive's commands from the first
// media probe on.
std::vector<std::string> RecordDvdTrack(DriveWith& s, const std::vector<uint8_t>& data, const std::filesystem::path& path)
{
    // The trace was last cleared by DriveWith, so cutting at the first ADh drops whatever the
    // writer sent before its first DVD structure read. If no ADh was sent, the result is empty.
    WriteFile(path, data);
    TrackOptions options;
    options.closeSession = 1;
    try {
        WriteTrackFromFile(*s.cd, path.string(), kDataFile, 1, 2048, options);
    } catch (const MSGVEC& e) {
        ADD_FAILURE() << e.MainText() << " / " << e.SecondText();
    }
    return From(Lines(s.drive->Trace()), "AD");
}

void ExpectDataOnDisc(DriveWith& s, const std::vector<uint8_t>& data)
{
    const auto disc = s.drive->Disc();
    ASSERT_EQ(disc.tracks.size(), 1u);
    EXPECT_EQ(disc.tracks[0].start, 0);
    // Every DVD case expects the 100-block track to occupy 300 blocks starting at address 0.
    EXPECT_EQ(disc.tracks[0].length, 300);
    const auto sectors = s.drive->ReadDiscSectors(0, 300);
    std::vector<uint8_t> back;
    for (size_t i = 0; i < 300; ++i) {
        // The emulated disc stores each block as a 2352-byte sector with the 2048 user bytes at
        // offset 16. Block i's data therefore starts at i·2352 + 16; block 1 spans bytes 2368 to
        // 4415.
        const auto at = sectors.begin() + static_cast<std::ptrdiff_t>(i * 2352 + 16);
        back.insert(back.end(), at, at + 2048);
    }
    std::vector<uint8_t> expected = data;
    expected.resize(300 * 2048, 0);
    EXPECT_TRUE(back == expected);
    // And as the drive reads it back.
    std::vector<uint8_t> read(300 * 2048);
    // Ten READ(10) commands of 30 blocks each (lba 0, 30, …, 270) cover the same 300 blocks
    // through the recorder's own read path.
    for (int32_t lba = 0; lba < 300; lba += 30)
        ASSERT_EQ(s.cd->Read10(read.data() + static_cast<size_t>(lba) * 2048, 2048, 30, lba), kOk);
    EXPECT_TRUE(read == expected);
}

TEST(MmcDvdRecording, DvdMinusKindsRecordOneReservedTrack)
{
    const struct {
        const char* name;
        EmulatedMedia media;
        int kind;
    } cases[] = {{"DVD-R", EmulatedMedia::DvdMinusR, 4}, {"DVD-RW", EmulatedMedia::DvdMinusRw, 5}};
    platform::PrivateWorkDir files{"mmc-dvd-files"};
    const auto data = Pattern(100 * 2048, 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriveWith s(c.media);
        const auto commands = RecordDvdTrack(s, data, files.Path() / "track.bin");
        // Session at once, data track, 2048-byte blocks; the drive's own bits stay.
        const std::string parameters = Page05Select(0x02, 0x04, 0);
        // 53h reserves 012Ch = 300 blocks. The eleven WRITE(10) commands cover blocks 0–99 in
        // 31+31+31+7 blocks, then 100–299 in six writes of 1Fh = 31 and one of 0Eh = 14, since 286
        // + 14 = 300.
        const std::vector<std::string> expected = Concat({
            {kDvdStructure, kDiscInformation, kFastest,
             kModeSense05, parameters,  // write parameters
             kModeSense05, parameters,  // underrun protection, off
             "53 00 00 00 00 00 00 01 2C 00"},
            kTrackWrites,
            {"35 02 00 00 00 00 00 00 00 00", kDiscInformation},
        });
        // Only the leading commands are compared exactly; any commands after them are checked by
        // opcode in the loop below.
        ASSERT_GE(commands.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(expected.size())),
                  expected);
        // The close of the session sends nothing to the drive: what follows is the writer's own.
        for (size_t i = expected.size(); i < commands.size(); ++i)
            EXPECT_TRUE(commands[i].rfind("1E", 0) == 0 || commands[i].rfind("00", 0) == 0) << commands[i];
        EXPECT_EQ(s.dvd->currentMediaKind, c.kind);
        EXPECT_TRUE(s.drive->Disc().complete);
        ExpectDataOnDisc(s, data);
    }
}

TEST(MmcDvdRecording, DvdPlusRIsClosedTrackByTrackAndFinalised)
{
    platform::PrivateWorkDir files{"mmc-dvd-files"};
    const auto data = Pattern(100 * 2048, 9);
    DriveWith s(EmulatedMedia::DvdPlusR);
    // Unlike DVD-R, DVD+R gets no reservation and a single write-parameter select. Its probes add
    // format capacities and track 1's information. After the flush come two 5Bh commands: one
    // naming track 1, then one with close function 05h, before the disc-information read.
    const auto commands = RecordDvdTrack(s, data, files.Path() / "track.bin");
    // The drive's DVD+R structure carries book type 10, which is none of the known categories:
    // the format list (only the current capacity) says nothing, the blank first track is too
    // large for a CD.
    const std::vector<std::string> expected = Concat({
        {kDvdStructure, "23 00 00 00 00 00 00 00 FC 00", "52 01 00 00 00 01 00 00 1C 00", kFastest,
         kModeSense05, Page05Select(0x01, 0x04, 0)},  // underrun protection only
        kTrackWrites,
        {"35 00 00 00 00 00 00 00 00 00", "5B 00 01 00 00 01 00 00 00 00",
         "5B 01 05 00 00 00 00 00 00 00", kDiscInformation},
    });
    ASSERT_GE(commands.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    // After the recording, DVD+R is recorded as media kind 6.
    EXPECT_EQ(s.dvd->currentMediaKind, 6);
    const auto disc = s.drive->Disc();
    EXPECT_TRUE(disc.complete);
    ASSERT_EQ(disc.sessions.size(), 1u);
    ExpectDataOnDisc(s, data);
}

TEST(MmcDvdRecording, DvdPlusRwIsWrittenFromTheStartWithoutFixation)
{
    platform::PrivateWorkDir files{"mmc-dvd-files"};
    const auto data = Pattern(100 * 2048, 11);
    DriveWith s(EmulatedMedia::DvdPlusRw);
    const auto commands = RecordDvdTrack(s, data, files.Path() / "track.bin");
    // DVD+RW is probed only by the structure read. The writes start at address 0, one 5Bh naming
    // track 1 follows the flush, and the list contains no disc-information read.
    const std::vector<std::string> expected = Concat({
        {kDvdStructure, kFastest, kModeSense05, Page05Select(0x01, 0x04, 0)},
        kTrackWrites,
        {"35 00 00 00 00 00 00 00 00 00", "5B 00 01 00 00 01 00 00 00 00"},
    });
    ASSERT_GE(commands.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    for (size_t i = expected.size(); i < commands.size(); ++i)
        EXPECT_TRUE(commands[i].rfind("1E", 0) == 0 || commands[i].rfind("00", 0) == 0) << commands[i];
    ExpectDataOnDisc(s, data);
}

TEST(MmcDvdRecording, RefusedMediaAndStates)
{
    // A 10-block, 2048-byte data track shared by every case below; it is only passed to the begin
    // and end calls, never written.
    TrackRecord track;
    track.entry.dataSectors = 10;
    track.entry.blockLength = 2048;
    track.entry.dataMode = 1;
    {
        SCOPED_TRACE("read-only DVD");
        DriveWith s(EmulatedMedia::DvdRom);
        int kind = -1;
        s.dvd->GetMediaKind(kind);
        EXPECT_EQ(kind, 11);
        // A DVD-ROM (kind 11) is refused at every step, and the kind stays recorded after the
        // refusal.
        EXPECT_EQ(s.dvd->BeginTrack(track), kDiscTypeNotSupported);
        EXPECT_EQ(s.dvd->currentMediaKind, 11);
        EXPECT_EQ(s.dvd->EndTrack(track), kDiscTypeNotSupported);
        EXPECT_EQ(s.dvd->FixateSession(1, false), kDiscTypeNotSupported);
        int32_t lba = 0;
        EXPECT_EQ(s.dvd->GetNextWritableAddress(0, lba), kDiscTypeNotSupported);
    }
    {
        SCOPED_TRACE("no disc written at once on a DVD");
        DriveWith s(EmulatedMedia::DvdMinusR);
        // BeginDisc is refused for a DVD-R, yet currentMediaKind holds 4 afterwards.
        EXPECT_EQ(s.dvd->BeginDisc(DiscLayout{}), kDiscTypeNotSupported);
        EXPECT_EQ(s.dvd->currentMediaKind, 4);
        // Any DVD kind gives address 0 without a command of its own.
        int32_t lba = -1;
        s.drive->ClearTrace();
        EXPECT_EQ(s.dvd->GetNextWritableAddress(0, lba), kOk);
        EXPECT_EQ(lba, 0);
        // Every command in the trace must be the DVD structure read; an empty trace also passes.
        for (const auto& l : Lines(s.drive->Trace())) EXPECT_EQ(l, kDvdStructure);
    }
    {
        SCOPED_TRACE("a DVD-R that is not blank");
        platform::PrivateWorkDir files{"mmc-dvd-files"};
        DriveWith s(EmulatedMedia::DvdMinusR);
        // After one recorded, session-closing track, the DVD-R is no longer blank, so a further
        // BeginTrack is refused as not writable.
        RecordDvdTrack(s, Pattern(100 * 2048, 1), files.Path() / "track.bin");
        EXPECT_EQ(s.dvd->BeginTrack(track), kDiscNotWritable);
    }
    {
        SCOPED_TRACE("before any track");
        DriveWith s(EmulatedMedia::DvdPlusR);
        // Without a BeginTrack, both calls return kDiscTypeNotSupported, and the empty trace shows
        // that neither sent a command.
        EXPECT_EQ(s.dvd->EndTrack(track), kDiscTypeNotSupported);
        EXPECT_EQ(s.dvd->FixateSession(1, false), kDiscTypeNotSupported);
        EXPECT_TRUE(s.drive->Trace().empty());
    }
}

// A drive that is still closing the disc when the wait for it gives up has not finished the
// recording: that is a failure, not a recorded disc.
TEST(MmcDvdRecording, ADriveStillBusyWhenTheWaitGivesUpFailsTheTrack)
{
    platform::PrivateWorkDir files{"mmc-dvd-files"};
    const auto path = files.Path() / "track.bin";
    WriteFile(path, Pattern(100 * 2048, 3));
    // DVD-R closes with the end of its track, DVD+R with the session's close.
    const std::pair<EmulatedMedia, const char*> cases[] = {{EmulatedMedia::DvdMinusR, "'FINISH TAO RECORDING'"},
                                                           {EmulatedMedia::DvdPlusR, "'CLOSE SESSION'"}};
    for (const auto& [media, step] : cases) {
        SCOPED_TRACE(platform::EmulatedMediaName(media));
        platform::PrivateWorkDir work{"mmc-dvd-busy"};
        platform::FakeClock clock;
        platform::EmulatedRecorderOptions options;
        options.folder = work.Path();
        options.keepDisc = false;
        options.media = media;
        options.flushTime = {};
        // Flushing completes at once, but fixation takes 31 minutes on the emulated drive, so the
        // close step is still running when the recorder stops waiting.
        options.fixationTime = std::chrono::minutes(31);
        EmulatedRecorder drive(options, clock);
        DeviceDescription d;
        d.deviceClass = kDeviceClassRecorder;
        d.target = drive.Address().target;
        d.driverId = 0x0B05;
        auto recorder = CreateModelDevice(DeviceContext{&drive, &clock, nullptr}, d);
        auto* cd = dynamic_cast<CdRecorder*>(recorder.get());
        ASSERT_NE(cd, nullptr);
        cd->WaitUntilReady(5);
        TrackOptions closing;
        closing.closeSession = 1;
        try {
            WriteTrackFromFile(*cd, path.string(), kDataFile, 1, 2048, closing);
            ADD_FAILURE() << "the recording was reported as done";
        } catch (const MSGVEC& e) {
            // The failure must carry kCommandFailed, and its main text must name the step that was
            // cut short for this medium.
            EXPECT_EQ(e.code, kCommandFailed);
            EXPECT_NE(e.MainText().find(step), std::string::npos) << e.MainText();
        }
    }
}

// ---- Formatting ----

TEST(MmcDvdRecording, FormatDiscTakesTheFirstFittingFormat)
{
    const std::string kFormats = "23 00 00 00 00 00 00 00 FC 00";
    {
        SCOPED_TRACE("DVD-RW: full format, given as type 10h with packets of 16 blocks");
        DriveWith s(EmulatedMedia::DvdMinusRw);
        // The drive lists 00230540h = 2,295,104 blocks. The descriptor sends that count with type
        // byte 40h (type 10h shifted left by 2) and type parameter 10h = 16; the mode select
        // before it carries packet size 10h.
        EXPECT_EQ(s.dvd->FormatDisc(0xFFFFFFFFu, 32), kOk);
        EXPECT_EQ(Lines(s.drive->Trace()),
                  (std::vector<std::string>{kDvdStructure, kFormats, kModeSense05, Page05Select(0x00, 0x25, 0x10),
                                            "04 11 00 00 00 00 | 00 02 00 08 00 23 05 40 40 00 00 10",
                                            kDiscInformation}));
        // A smaller limit cuts the block count; a larger one leaves it.
        s.drive->ClearTrace();
        // 100000 = 000186A0h is below 2,295,104, so it replaces the count. 3000000 is above it, so
        // the listed count is sent unchanged.
        EXPECT_EQ(s.dvd->FormatDisc(100000, 32), kOk);
        EXPECT_EQ(Lines(s.drive->Trace()).at(4), "04 11 00 00 00 00 | 00 02 00 08 00 01 86 A0 40 00 00 10");
        s.drive->ClearTrace();
        EXPECT_EQ(s.dvd->FormatDisc(3000000, 32), kOk);
        EXPECT_EQ(Lines(s.drive->Trace()).at(4), "04 11 00 00 00 00 | 00 02 00 08 00 23 05 40 40 00 00 10");
    }
    {
        SCOPED_TRACE("DVD+RW: type 26h, no write parameters");
        DriveWith s(EmulatedMedia::DvdPlusRw);
        // For DVD+RW the type byte is 98h (type 26h shifted left by 2) with parameter 0, and no
        // mode sense or select comes before FORMAT UNIT.
        EXPECT_EQ(s.dvd->FormatDisc(0xFFFFFFFFu, 32), kOk);
        EXPECT_EQ(Lines(s.drive->Trace()),
                  (std::vector<std::string>{kDvdStructure, kFormats,
                                            "04 11 00 00 00 00 | 00 02 00 08 00 23 05 40 98 00 00 00",
                                            kDiscInformation}));
    }
    {
        SCOPED_TRACE("CD-RW: the MMC core's format");
        DriveWith s(EmulatedMedia::CdRw);
        EXPECT_EQ(s.dvd->FormatDisc(0xFFFFFFFFu, 32), kOk);
        const auto lines = From(Lines(s.drive->Trace()), "51");
        ASSERT_FALSE(lines.empty());
        size_t formats = 0;
        // Counts 04h commands whose second CDB byte is 17h, from the first disc-information read
        // on; exactly one is expected.
        for (const auto& l : lines) formats += l.rfind("04 17", 0) == 0;
        EXPECT_EQ(formats, 1u);
    }
    for (EmulatedMedia media : {EmulatedMedia::CdR, EmulatedMedia::DvdMinusR, EmulatedMedia::DvdPlusR,
                                EmulatedMedia::DvdRom}) {
        SCOPED_TRACE(platform::EmulatedMediaName(media));
        DriveWith s(media);
        EXPECT_EQ(s.dvd->FormatDisc(0xFFFFFFFFu, 32), kDiscNotRewritable);
        // Write-once and read-only media are refused as not rewritable, and no FORMAT UNIT (04h)
        // may reach the drive.
        for (const auto& e : s.drive->Trace()) EXPECT_NE(e.cdb[0], 0x04);
    }
}

}  // namespace
}  // namespace orvane::recording
