// The vendor address list against blocks written out by hand from its format.

#include <gtest/gtest.h>

#include <vector>

#include "recording/layout/address_list.h"
#include "recording/scsi/engine_codes.h"

#include "cue_fixture.h"

namespace orvane::recording {
namespace {

using testing::Point;
using testing::Track;

// Each test builds a cue whose points end with a 0xAA point and compares what BuildAddressList
// fills in, byte for byte, with a list written out by hand.
TEST(AddressList, TwoAudioTracks)
{
    DiscInfo disc;
    disc.tracks = {Track(1), Track(2)};
    CueData cue{&disc, {Point(1, 0, 0, 0, 0), Point(1, 1, 0, 2, 0), Point(2, 1, 1, 0, 0), Point(0xAA, 1, 2, 0, 0)}};
    std::vector<uint8_t> list;
    // ASSERT stops the test on a refusal, so the comparison never runs on a list that was not
    // built.
    ASSERT_EQ(BuildAddressList(cue, list), kOk);
    // LBA 0 and 4350 (01:00:00) close track 1; 4350 opens track 2, 8850 (02:00:00) closes it.
    const std::vector<uint8_t> want = {
        0x00, 0x14, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0,     //
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0xFE,  //
        0x00, 0x14, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0,     //
        0x00, 0x00, 0x10, 0xFE, 0x00, 0x00, 0x22, 0x92};
    // Two tracks give 40 bytes, a row of 12 and a row of 8 for each track;
    // RefusesWhatItCannotDescribe relies on that total.
    EXPECT_EQ(list, want);
}

TEST(AddressList, DataTrackWithPregapAndIsrc)
{
    DiscInfo disc;
    TrackEntry data = Track(2, 1);
    // The ISRC set here must show up in the second track's row of 12.
    data.isrcPresent = true;
    data.isrc = {'D', 'E', 'A', 'B', 'C', '9', '9', '0', '0', '0', '0', '1'};
    disc.tracks = {Track(1), data};
    CueData cue{&disc, {Point(1, 0, 0, 0, 0), Point(1, 1, 0, 2, 0), Point(2, 0, 1, 0, 0), Point(2, 1, 1, 3, 0), Point(0xAA, 1, 2, 0, 0)}};
    std::vector<uint8_t> list;
    ASSERT_EQ(BuildAddressList(cue, list), kOk);
    // The index-0 point closes track 1 and is not listed for track 2.
    const std::vector<uint8_t> want = {
        0x00, 0x14, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0,                             //
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0xFE,                          //
        0x00, 0x14, 0x84, 0x14, 0x15, 0x11, 0x12, 0x13, 0x99, 0x00, 0x00, 0x10,  //
        0x00, 0x00, 0x11, 0xDF, 0x00, 0x00, 0x22, 0x92};
    EXPECT_EQ(list, want);
}

TEST(AddressList, RefusesWhatItCannotDescribe)
{
    DiscInfo disc;
    disc.tracks = {Track(1), Track(2)};
    const CueData good{&disc, {Point(1, 0, 0, 0, 0), Point(1, 1, 0, 2, 0), Point(2, 1, 1, 0, 0), Point(0xAA, 1, 2, 0, 0)}};
    std::vector<uint8_t> list;
    // The limit is in bytes and counts as met at equality: 39 refuses the 40-byte list, and 40
    // lets it through.
    EXPECT_EQ(BuildAddressList(good, list, 39), -314) << "one byte short";
    // A refused build leaves the list empty, not partly filled.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(BuildAddressList(good, list, 40), kOk);

    // Each bad cue below is a copy of the good one with a single change, so the refusal can only
    // come from that change.
    CueData noLeadOut = good;
    noLeadOut.points.pop_back();
    EXPECT_EQ(BuildAddressList(noLeadOut, list), -314);

    CueData tooManyTracks = good;
    // The points now name a third track while the disc lists only two.
    tooManyTracks.points.insert(tooManyTracks.points.end() - 1, Point(3, 1, 1, 30, 0));
    EXPECT_EQ(BuildAddressList(tooManyTracks, list), -314);

    CueData backwards = good;
    // Track 2 now starts before track 1's index-1 point.
    backwards.points[2] = Point(2, 1, 0, 1, 0);
    EXPECT_EQ(BuildAddressList(backwards, list), -314);

    CueData pastLeadOut = good;
    // A second 0xAA point follows the first.
    pastLeadOut.points.push_back(Point(0xAA, 1, 3, 0, 0));
    EXPECT_EQ(BuildAddressList(pastLeadOut, list), -314);

    CueData noDisc = good;
    noDisc.discInfo = nullptr;
    EXPECT_EQ(BuildAddressList(noDisc, list), -314);

    DiscInfo odd = disc;
    // An unsupported block length gets its own code, kInvalidBlockLength, rather than the -314 the
    // other bad cues get.
    odd.tracks[1].blockLength = 2336;
    CueData oddBlocks = good;
    oddBlocks.discInfo = &odd;
    EXPECT_EQ(BuildAddressList(oddBlocks, list), kInvalidBlockLength);
}

// Modes 0 to 3 map to 0, 2, 3 and 4, so mode 1 gives 2 and no mode gives 1; mode 4 is out of range
// and gets kInvalidDataType.
TEST(AddressList, ModeCodes)
{
    EXPECT_EQ(AddressListModeCode(0), 0);
    EXPECT_EQ(AddressListModeCode(1), 2);
    EXPECT_EQ(AddressListModeCode(2), 3);
    EXPECT_EQ(AddressListModeCode(3), 4);
    EXPECT_EQ(AddressListModeCode(4), kInvalidDataType);
}

}  // namespace
}  // namespace orvane::recording
