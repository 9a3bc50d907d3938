// The cue sheets of the Group10, Group07 and Group13 recorders, sent to their scripted drives.
// Every expected sheet is written out by hand from the entry formats: a lead-in entry, one entry
// per cue point in BCD, the lead-out entry, and the family's catalogue and ISRC entries.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recording/families/group07/group07_recorder.h"
#include "recording/families/group10/group10_recorder.h"
#include "recording/families/group13/group13_recorder.h"
#include "recording/layout/vendor_cue_sheet.h"
#include "recording/scsi/msgvec.h"
#include "vendor_drive_fixture.h"

#include "cue_fixture.h"

namespace orvane::recording {
namespace {

using testing::Point;
using testing::Track;

using testing::CreateVendorRecorder;
using testing::Hex;
using testing::ScriptedVendorDrive;
using testing::VendorModelDescription;

// A layout the test owns: disc, cue and the points.
struct Layout {
    DiscInfo disc;
    CueData cue;
    DiscLayout layout;
    Layout()
    {
        cue.discInfo = &disc;
        layout.cueData = &cue;
    }
};

// Two audio tracks: track 2 has a two-second index 0.
std::unique_ptr<Layout> TwoAudioTracks()
{
    auto l = std::make_unique<Layout>();
    l->disc.tracks = {Track(1, 0, 2352), Track(2, 0, 2352)};
    l->cue.points = {Point(1, 1, 0, 2, 0), Point(2, 0, 3, 0, 0), Point(2, 1, 3, 2, 0),
                     Point(kLeadOutTrack, 1, 5, 10, 20)};
    return l;
}

// An audio track, then a mode 1 track of 2048-byte blocks whose index 0 lies `pregap` frames
// before its index 1 at 04:03:00.
std::unique_ptr<Layout> AudioThenData(int pregap)
{
    auto l = std::make_unique<Layout>();
    l->disc.tracks = {Track(1, 0, 2352), Track(2, 1, 2048)};
    const int index1 = 4 * 4500 + 3 * 75;
    const int index0 = index1 - pregap;
    l->cue.points = {Point(1, 1, 0, 2, 0),
                     Point(2, 0, uint8_t(index0 / 4500), uint8_t(index0 % 4500 / 75), uint8_t(index0 % 75)),
                     Point(2, 1, 4, 3, 0), Point(kLeadOutTrack, 1, 6, 0, 0)};
    return l;
}

// Two audio tracks with a catalogue number, an ISRC on track 1 and track 2 copy-permitted with
// its copy bit set.
std::unique_ptr<Layout> WithCodes()
{
    auto l = TwoAudioTracks();
    l->disc.catalogPresent = true;
    const std::string catalog = "1234567890123";
    std::copy(catalog.begin(), catalog.end(), l->disc.catalog.begin());
    TrackEntry& first = l->disc.tracks[0];
    first.isrcPresent = true;
    const std::string isrc = "USABC0412345";
    std::copy(isrc.begin(), isrc.end(), first.isrc.begin());
    l->disc.tracks[1].copyPermitted = true;
    l->disc.tracks[1].copyBit = true;
    return l;
}

std::vector<uint8_t> Sheet(std::initializer_list<const char*> entries)
{
    std::vector<uint8_t> out;
    for (const char* e : entries) {
        const auto bytes = Hex(e);
        EXPECT_EQ(bytes.size(), 8u) << e;
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// Sends the cue sheet of `layout` through the family's own command on a scripted drive of
// model `id`; the code, and what the drive got.
struct Sent {
    int code = 0;
    std::vector<std::vector<uint8_t>> cdbs;
    std::vector<uint8_t> data;
};

Sent SendSheet(DriverId id, const CueData* cue)
{
    const DeviceFamily family = FamilyOfDriver(id);
    ScriptedVendorDrive drive(family);
    auto recorder = CreateVendorRecorder(drive.Context(), VendorModelDescription(id));
    Sent sent;
    if (auto* g10 = dynamic_cast<Group10Recorder*>(recorder.get()))
        sent.code = g10->BuildVendorCueSheet(cue);
    else if (auto* g07 = dynamic_cast<Group07Recorder*>(recorder.get()))
        sent.code = g07->SendCueSheet(cue);
    else if (auto* g13 = dynamic_cast<Group13Recorder*>(recorder.get()))
        sent.code = g13->SendCueSheet(cue);
    sent.cdbs = drive.Cdbs();
    for (const auto& r : drive.Transport().Requests()) sent.data = r.dataOut;
    return sent;
}

struct Golden {
    const char* name;
    DriverId id;
    std::unique_ptr<Layout> (*layout)();
    const char* cdb;
    std::vector<uint8_t> sheet;
};

TEST(VendorCueSheet, GoldenSheetsOfEveryFamily)
{
    const Golden cases[] = {
        // ---- Group10: data forms 01h (audio), 11h (mode 1, 2048); lead-out in the class ----
        {"Group10 two audio tracks", 0x1002, &TwoAudioTracks, "E0 20 00 28 00 00 00 00 00 00",
         Sheet({"01 00 00 00 00 00 00 00", "01 01 01 01 00 00 02 00", "01 02 00 01 00 03 00 00",
                "01 02 01 01 00 03 02 00", "01 AA 01 00 00 05 10 20"})},
        {"Group10 0x1000 marks its sheet", 0x1000, &TwoAudioTracks, "E0 30 00 28 00 00 00 00 00 00",
         Sheet({"01 00 00 00 00 00 00 00", "01 01 01 01 00 00 02 00", "01 02 00 01 00 03 00 00",
                "01 02 01 01 00 03 02 00", "01 AA 01 00 00 05 10 20"})},
        {"Group10 two-part pregap", 0x1002, [] { return AudioThenData(225); },
         "E0 20 00 30 00 00 00 00 00 00",
         Sheet({"01 00 00 00 00 00 00 00", "01 01 01 01 00 00 02 00",
                // index 0 in the audio track's form, then the data track's 75 frames later
                "01 02 00 01 00 04 00 00", "41 02 00 11 00 04 01 00", "41 02 01 11 00 04 03 00",
                "41 AA 01 10 00 06 00 00"})},
        {"Group10 0x1000 with catalogue and ISRC", 0x1000, &WithCodes, "E0 30 00 40 00 00 00 00 00 00",
         Sheet({"01 00 00 00 00 00 00 00", "01 01 01 01 00 00 02 00", "21 02 00 01 80 03 00 00",
                "21 02 01 01 80 03 02 00", "21 AA 01 00 00 05 10 20",
                "02 12 34 56 78 90 12 30",     // catalogue digits packed in nibbles
                "03 01 00 55 53 41 42 43",     // "USABC"
                "03 01 00 00 04 12 34 50"})},  // "0412345" in nibbles
        {"Group10 0x1002 leaves the codes out", 0x1002, &WithCodes, "E0 20 00 28 00 00 00 00 00 00",
         Sheet({"01 00 00 00 00 00 00 00", "01 01 01 01 00 00 02 00", "21 02 00 01 80 03 00 00",
                "21 02 01 01 80 03 02 00", "21 AA 01 00 00 05 10 20"})},

        // ---- Group07: forms 0 (audio) and 2 (mode 1, 2048); codes before the lead-in ----
        {"Group07 two audio tracks", 0x0700, &TwoAudioTracks, "E6 20 00 00 00 00 00 00 28 00",
         Sheet({"01 00 00 00 00 00 00 00", "01 01 01 00 00 00 02 00", "01 02 00 00 00 03 00 00",
                "01 02 01 00 00 03 02 00", "01 AA 01 00 00 05 10 20"})},
        {"Group07 two-part pregap", 0x0700, [] { return AudioThenData(225); },
         "E6 20 00 00 00 00 00 00 30 00",
         Sheet({"01 00 00 00 00 00 00 00", "01 01 01 00 00 00 02 00", "01 02 00 00 00 04 00 00",
                "41 02 00 02 00 04 01 00", "41 02 01 02 00 04 03 00", "41 AA 01 02 00 06 00 00"})},
        {"Group07 catalogue and ISRC", 0x0700, &WithCodes, "E6 20 00 00 00 00 00 00 48 00",
         Sheet({"02 31 32 33 34 35 36 37", "02 38 39 30 31 32 33 00", "01 00 00 00 00 00 00 00",
                "03 01 55 53 41 42 43 30", "03 01 34 31 32 33 34 35", "01 01 01 00 00 00 02 00",
                "21 02 00 00 00 03 00 00", "21 02 01 00 00 03 02 00", "21 AA 01 00 00 05 10 20"})},

        // ---- Group13: class and block code; an index 0 where a track starts at index 1 ----
        {"Group13 two audio tracks", 0x1300, &TwoAudioTracks, "EA 20 00 00 00 00 00 00 30 00",
         Sheet({"01 00 00 00 00 00 00 00", "01 01 00 00 00 00 02 00", "01 01 01 00 00 00 02 00",
                "01 02 00 00 00 03 00 00", "01 02 01 00 00 03 02 00", "01 AA 01 00 00 05 10 20"})},
        {"Group13 two-part pregap", 0x1301, [] { return AudioThenData(225); },
         "EA 20 00 00 00 00 00 00 38 00",
         Sheet({"01 00 00 00 00 00 00 00", "01 01 00 00 00 00 02 00", "01 01 01 00 00 00 02 00",
                "01 02 00 00 00 04 00 00", "41 02 00 02 03 04 01 00", "41 02 01 02 03 04 03 00",
                "41 AA 01 02 00 06 00 00"})},
        {"Group13 catalogue and ISRC", 0x1300, &WithCodes, "EA 20 00 00 00 00 00 00 50 00",
         Sheet({"02 31 32 33 34 35 36 37", "02 38 39 30 31 32 33 00", "01 00 00 00 00 00 00 00",
                "03 01 55 53 41 42 43 30", "03 01 34 31 32 33 34 35", "01 01 00 00 00 00 02 00",
                "01 01 01 00 00 00 02 00", "21 02 00 00 00 03 00 00", "21 02 01 00 00 03 02 00",
                "21 AA 01 00 00 05 10 20"})},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = c.layout();
        const Sent sent = SendSheet(c.id, &layout->cue);
        EXPECT_EQ(sent.code, kOk);
        ASSERT_EQ(sent.cdbs.size(), 1u);
        EXPECT_EQ(sent.cdbs[0], Hex(c.cdb));
        EXPECT_EQ(sent.data, c.sheet);
    }
}

TEST(VendorCueSheet, FirstTrackModeShapesTheLeadIn)
{
    auto l = std::make_unique<Layout>();
    l->disc.tracks = {Track(1, 3, 2336)};
    l->cue.points = {Point(1, 1, 0, 2, 0), Point(kLeadOutTrack, 1, 1, 0, 0)};
    // Group10: the class of mode 2 (20h), 10h in byte 6 for a CD-I first track.
    Sent g10 = SendSheet(0x1001, &l->cue);
    EXPECT_EQ(g10.data, Sheet({"41 00 00 20 00 00 10 00", "41 01 01 24 00 00 02 00",
                               "41 AA 01 20 00 01 00 00"}));
    // Group07: lead-in form 8, disc type 10h in the command.
    Sent g07 = SendSheet(0x0700, &l->cue);
    EXPECT_EQ(g07.cdbs.at(0), Hex("E6 20 10 00 00 00 00 00 18 00"));
    EXPECT_EQ(g07.data, Sheet({"41 00 00 08 00 00 00 00", "41 01 01 03 00 00 02 00",
                               "41 AA 01 03 00 01 00 00"}));
    // Group13: class 4, block code 3 for 2336-byte blocks (0 in lead-in and lead-out).
    Sent g13 = SendSheet(0x1300, &l->cue);
    EXPECT_EQ(g13.data, Sheet({"41 00 00 04 00 00 00 00", "41 01 00 04 03 00 02 00",
                               "41 01 01 04 03 00 02 00", "41 AA 01 04 00 01 00 00"}));
}

TEST(VendorCueSheet, ShortTwoPartPregapIsRefusedWithNothingSent)
{
    for (const DriverId id : {DriverId(0x1000), DriverId(0x1002), DriverId(0x0700), DriverId(0x1300)}) {
        SCOPED_TRACE(::testing::Message() << std::hex << id);
        const auto layout = AudioThenData(224);
        const DeviceFamily family = FamilyOfDriver(id);
        ScriptedVendorDrive drive(family);
        auto recorder = CreateVendorRecorder(drive.Context(), VendorModelDescription(id));
        try {
            SendSheet(id, &layout->cue);
            ADD_FAILURE() << "a 224-frame pregap was taken";
        } catch (const MSGVEC& e) {
            EXPECT_EQ(e.code, kPregapTooShort);
        }
        // Through the disc start the refusal comes after the speed pages, before any sheet.
        try {
            recorder->BeginDisc(layout->layout);
            ADD_FAILURE() << "a 224-frame pregap was taken";
        } catch (const MSGVEC& e) {
            EXPECT_EQ(e.code, kPregapTooShort);
        }
        for (const auto& cdb : drive.Cdbs())
            EXPECT_TRUE(cdb[0] != 0xE0 && cdb[0] != 0xE6 && cdb[0] != 0xEA) << std::hex << int(cdb[0]);
    }
}

TEST(VendorCueSheet, MalformedOrOversizedLayoutsAreRefusedUnsent)
{
    auto noLeadOut = TwoAudioTracks();
    noLeadOut->cue.points.pop_back();
    auto tooManyTracks = TwoAudioTracks();
    tooManyTracks->disc.tracks.pop_back();
    auto backwards = TwoAudioTracks();
    backwards->cue.points[2].msf = {2, 0, 0};
    auto leadOutInside = TwoAudioTracks();
    leadOutInside->cue.points[1].track = kLeadOutTrack;
    auto badTime = TwoAudioTracks();
    badTime->cue.points[1].msf = {3, 60, 0};
    auto noTracks = TwoAudioTracks();
    noTracks->disc.tracks.clear();
    // 1300 index points of one track: more entries than the drive's 10000-byte buffer holds.
    auto oversized = std::make_unique<Layout>();
    oversized->disc.tracks = {Track(1, 0, 2352)};
    for (int i = 0; i < 1300; ++i)
        oversized->cue.points.push_back(Point(1, uint8_t(1 + i % 99), uint8_t(i / 60), uint8_t(i % 60), 0));
    oversized->cue.points.push_back(Point(kLeadOutTrack, 1, 30, 0, 0));
    auto dataMode4 = TwoAudioTracks();
    dataMode4->disc.tracks[1].dataMode = 4;

    const struct {
        const char* name;
        const CueData* cue;
        int code;
    } cases[] = {
        {"no cue", nullptr, -314},
        {"no lead-out", &noLeadOut->cue, -314},
        {"more tracks than entries", &tooManyTracks->cue, -314},
        {"points out of order", &backwards->cue, -314},
        {"lead-out before the end", &leadOutInside->cue, -314},
        {"impossible time", &badTime->cue, -314},
        {"no tracks", &noTracks->cue, -314},
        {"more than 1250 entries", &oversized->cue, -314},
        {"data mode 4", &dataMode4->cue, kInvalidDataType},
    };
    for (const DriverId id : {DriverId(0x1000), DriverId(0x0700), DriverId(0x1300)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << id << " " << c.name);
            const Sent sent = SendSheet(id, c.cue);
            EXPECT_EQ(sent.code, c.code);
            EXPECT_TRUE(sent.cdbs.empty());
        }
    }
    // 1250 entries, the whole buffer, fit: lead-in, 1248 points, lead-out.
    auto full = std::make_unique<Layout>();
    full->disc.tracks = {Track(1, 0, 2352)};
    for (int i = 0; i < 1248; ++i)
        full->cue.points.push_back(Point(1, 1, uint8_t(i / 60), uint8_t(i % 60), 0));
    full->cue.points.push_back(Point(kLeadOutTrack, 1, 30, 0, 0));
    const Sent fits = SendSheet(0x1002, &full->cue);
    EXPECT_EQ(fits.code, kOk);
    EXPECT_EQ(fits.data.size(), 1250u * 8);
}

}  // namespace
}  // namespace orvane::recording
