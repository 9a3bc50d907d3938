// The command blocks of every builder, byte for byte, the mode-page helpers' data, the MODE SENSE
// answers as the callers get them, and the -105 records of the throwing wrappers.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "recording/scsi/error_table.h"
#include "scsi_fixture.h"

namespace orvane::recording {
namespace {

using platform::DataDirection;
using testing::Reply;
using Bytes = std::vector<uint8_t>;

// DeviceTest supplies the context, the scripted transport, a device at LUN 0, and the Sent,
// SentCount and Cdb views of recorded commands. Low bits of byte 1 add to 60h: PF gives 70h,
// immediate stop 61h, immediate sync 62h.
class Commands : public testing::DeviceTest {
protected:
    // LUN 3: byte 1 of the blocks that carry it reads 60h.
    testing::PlainRecorder lun3{context, testing::Description(0, 5, 3)};
};

TEST_F(Commands, BuildersSendTheirBlocks)
{
    // Static so the 528,384-byte READ(10) buffer stays off the stack.
    static uint8_t buffer[2048 * 0x0102];  // the largest transfer below
    static const uint8_t page[20] = {};
    // Worked values in the table: LBA -150 is sent as FFFFFF6Ah, and page 2Ah with control 2 gives
    // AAh. MODE SENSE(6) always asks 204 bytes and MODE SENSE(10) asks 512, whatever the caller's
    // length. The TOC formats 1 and 2 land as 40h and 80h in byte 9, and 2204 is 089Ch. READ
    // FORMAT CAPACITIES, BLANK, FORMAT UNIT and SET CD SPEED carry no LUN bits.
    struct Case {
        const char* name;
        std::function<int(ScsiDevice&)> call;
        Bytes cdb;
        DataDirection direction;
        size_t length;
    } cases[] = {
        {"Inquiry", [](ScsiDevice& d) { return d.Inquiry(buffer); }, {0x12, 0x60, 0, 0, 36, 0}, DataDirection::In, 36},
        {"TestUnitReady", [](ScsiDevice& d) { return d.TestUnitReady(); }, {0x00, 0x60, 0, 0, 0, 0}, DataDirection::None, 0},
        {"eject", [](ScsiDevice& d) { return d.StartStopUnit(false, true, false); }, {0x1B, 0x60, 0, 0, 0x02, 0}, DataDirection::None, 0},
        {"load", [](ScsiDevice& d) { return d.StartStopUnit(true, true, false); }, {0x1B, 0x60, 0, 0, 0x03, 0}, DataDirection::None, 0},
        {"stop, immediate", [](ScsiDevice& d) { return d.StartStopUnit(false, false, true); }, {0x1B, 0x61, 0, 0, 0x00, 0}, DataDirection::None, 0},
        {"PreventAllowRemoval", [](ScsiDevice& d) { return d.PreventAllowRemoval(true); }, {0x1E, 0x60, 0, 0, 1, 0}, DataDirection::None, 0},
        {"ModeSelect6", [](ScsiDevice& d) { return d.ModeSelect6(page, 20, true); }, {0x15, 0x70, 0, 0, 20, 0}, DataDirection::Out, 20},
        {"ModeSelect6 without PF", [](ScsiDevice& d) { return d.ModeSelect6(page, 12, false); }, {0x15, 0x60, 0, 0, 12, 0}, DataDirection::Out, 12},
        {"ModeSelect10", [](ScsiDevice& d) { return d.ModeSelect10(page, 20, true); }, {0x55, 0x70, 0, 0, 0, 0, 0, 0x00, 20, 0}, DataDirection::Out, 20},
        {"ModeSense6", [](ScsiDevice& d) { return d.ModeSense6(buffer, 20, 0x2A, 2, false); }, {0x1A, 0x60, 0xAA, 0, 204, 0}, DataDirection::In, 204},
        {"ModeSense10", [](ScsiDevice& d) { return d.ModeSense10(buffer, 64, 0x05, 0, false); }, {0x5A, 0x60, 0x05, 0, 0, 0, 0, 0x02, 0x00, 0}, DataDirection::In, 512},
        {"ReadCapacity", [](ScsiDevice& d) { uint32_t a, b; return d.ReadCapacity(a, b); }, {0x25, 0x60, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 8},
        {"Read10", [](ScsiDevice& d) { return d.Read10(buffer, 2048, 0x0102, 0x01020304, 2); }, {0x28, 0x60, 0x01, 0x02, 0x03, 0x04, 0, 0x01, 0x02, 0x80}, DataDirection::In, 2048 * 0x0102},
        {"Write10", [](ScsiDevice& d) { return d.Write10(buffer, 2352, 3, -150); }, {0x2A, 0x60, 0xFF, 0xFF, 0xFF, 0x6A, 0, 0, 3, 0}, DataDirection::Out, 3 * 2352},
        {"SetLimits12", [](ScsiDevice& d) { return d.SetLimits12(0x11223344, 0x55667788); }, {0xB3, 0x60, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0}, DataDirection::None, 0},
        {"SynchronizeCache", [](ScsiDevice& d) { return d.SynchronizeCache(false); }, {0x35, 0x60, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0},
        {"SynchronizeCache immediate", [](ScsiDevice& d) { return d.SynchronizeCache(true); }, {0x35, 0x62, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0},
        {"BlankCommand", [](ScsiDevice& d) { return d.BlankCommand(0x09, true, 0x00000400); }, {0xA1, 0x11, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0},
        {"FormatUnit", [](ScsiDevice& d) { return d.FormatUnit(0x01, page, 12); }, {0x04, 0x11, 0, 0, 0, 0}, DataDirection::Out, 12},
        {"ReadFormatCapacities", [](ScsiDevice& d) { return d.ReadFormatCapacities(buffer, 252); }, {0x23, 0, 0, 0, 0, 0, 0, 0x00, 0xFC, 0}, DataDirection::In, 252},
        {"ReadTocCommand", [](ScsiDevice& d) { return d.ReadTocCommand(buffer, 12, 1); }, {0x43, 0x60, 0, 0, 0, 0, 0, 0x00, 0x0C, 0x40}, DataDirection::In, 12},
        {"ReadTocCommand full", [](ScsiDevice& d) { return d.ReadTocCommand(buffer, 2204, 2); }, {0x43, 0x60, 0, 0, 0, 0, 0, 0x08, 0x9C, 0x80}, DataDirection::In, 2204},
        {"ReadTocMsf format 0", [](ScsiDevice& d) { return d.ReadTocMsf(buffer, 804, 0); }, {0x43, 0x60, 0x00, 0, 0, 0, 0, 0x03, 0x24, 0}, DataDirection::In, 804},
        {"ReadTocMsf ATIP", [](ScsiDevice& d) { return d.ReadTocMsf(buffer, 28, 4); }, {0x43, 0x62, 0x04, 0, 0, 0, 0, 0x00, 0x1C, 0}, DataDirection::In, 28},
        {"ReadCdda", [](ScsiDevice& d) { return d.ReadCdda(buffer, 2448, 8, 0x00123456); }, {0xD8, 0x60, 0x00, 0x12, 0x34, 0x56, 0, 0, 0, 8, 2, 0}, DataDirection::In, 8 * 2448},
        {"SetCdSpeed", [](ScsiDevice& d) { return d.SetCdSpeed(255, 16); }, {0xBB, 0, 0xFF, 0xFF, 0x23, 0xD5, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0},
        {"SetCdSpeed 1x and DVD 1x", [](ScsiDevice& d) { return d.SetCdSpeed(0, 17); }, {0xBB, 0, 0x00, 0xB1, 0x05, 0x69, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0},
    };
    // Every command is answered with good status and 512 zero bytes. That is enough for READ
    // CAPACITY's 8 bytes and a parseable empty MODE SENSE header, so each builder returns 1.
    transport.SetDefault(Reply::Good(Bytes(512, 0)));  // a well-formed empty answer for all
    for (const Case& c : cases) {
        const size_t before = SentCount();
        EXPECT_EQ(c.call(lun3), 1) << c.name;
        // Each builder sends exactly one command, so the one recorded at the old count is the one
        // to check.
        ASSERT_EQ(SentCount(), before + 1) << c.name;
        const auto& sent = Sent(before);
        EXPECT_EQ(sent.cdb, c.cdb) << c.name;
        EXPECT_EQ(sent.direction, c.direction) << c.name;
        EXPECT_EQ(sent.length, c.length) << c.name;
        EXPECT_EQ(sent.address, (platform::ScsiAddress{0, 5, 3})) << c.name;
    }
}

// Byte 1 carries the expected sector type shifted left by two. Kind 0 always uses 04h with
// selection 10h and sets the subchannel from the length: 0 for 2352, 2 for 2368, 4 for 2448. For
// the other kinds, 2048 and 2336 keep a type with selection 10h, 2340 gives 78h, and 2352 or 2368
// give F8h with type 0.
TEST_F(Commands, ReadCdChoosesTypeSelectionAndSubchannelByKindAndLength)
{
    static uint8_t buffer[2 * 2448];
    struct {
        uint8_t kind;
        uint16_t blockLength;
        int code;
        uint8_t byte1, selection, subchannel;
    } cases[] = {
        // clang-format off
        {0, 2352, 1, 0x04, 0x10, 0}, {0, 2368, 1, 0x04, 0x10, 2}, {0, 2448, 1, 0x04, 0x10, 4},
        {0, 2048, -143, 0, 0, 0},
        {1, 2048, 1, 0x08, 0x10, 0}, {2, 2048, 1, 0x10, 0x10, 0}, {3, 2048, 1, 0x10, 0x10, 0},
        {1, 2336, 1, 0x0C, 0x10, 0}, {2, 2340, 1, 0x00, 0x78, 0}, {3, 2352, 1, 0x00, 0xF8, 0},
        {1, 2368, 1, 0x00, 0xF8, 2}, {1, 2448, -143, 0, 0, 0}, {2, 0, -143, 0, 0, 0},
        {4, 2352, -144, 0, 0, 0},  {255, 2048, -144, 0, 0, 0},
        // clang-format on
    };
    for (const auto& c : cases) {
        const size_t before = SentCount();
        EXPECT_EQ(device.ReadCd(buffer, c.kind, c.blockLength, 2, 0x010203), c.code)
            << int{c.kind} << " " << c.blockLength;
        // Refusals: -143 for a length the kind cannot have, -144 for a kind above 3. Both are
        // returned before any command is built.
        if (c.code != 1) {
            EXPECT_EQ(SentCount(), before) << "refused, so nothing is sent";
            continue;
        }
        const Bytes expected = {0xBE, c.byte1, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x02,
                                c.selection, c.subchannel, 0x00};
        EXPECT_EQ(Cdb(before), expected) << int{c.kind} << " " << c.blockLength;
        EXPECT_EQ(Sent(before).length, 2u * c.blockLength);
    }
}

// Each refusal is returned without sending a command. SET CD SPEED takes index 255 elsewhere, yet
// refuses 28 and 254 here.
TEST_F(Commands, RefusalsSendNothing)
{
    static uint8_t buffer[2448];
    struct {
        const char* name;
        std::function<int()> call;
        int code;
    } cases[] = {
        {"READ CDDA of 2048", [&] { return device.ReadCdda(buffer, 2048, 1, 0); }, -143},
        {"speed index 28", [&] { return device.SetCdSpeed(28, 255); }, -102},
        {"speed index 254", [&] { return device.SetCdSpeed(0, 254); }, -102},
    };
    for (const auto& c : cases) {
        const size_t before = SentCount();
        EXPECT_EQ(c.call(), c.code) << c.name;
        EXPECT_EQ(SentCount(), before) << c.name;
    }
}

// The first ATIP read carries the MSF bit (02h in byte 1). An invalid-field check makes the device
// ask again with byte 1 at 00h and the same format 04h, and the second, good answer gives 1.
TEST_F(Commands, ReadTocMsfAsksAgainWithoutTheMsfBitWhenRefused)
{
    uint8_t atip[28];
    transport.Queue(Reply::Check(0x05, 0x24, 0x00));
    transport.Queue(Reply::Good({0, 26, 0, 0}));
    EXPECT_EQ(device.ReadTocMsf(atip, 28, 4), 1);
    ASSERT_EQ(SentCount(), 2u);
    EXPECT_EQ(Cdb(0)[1], 0x02);
    EXPECT_EQ(Cdb(1)[1], 0x00);
    EXPECT_EQ(Cdb(1)[2], 0x04);

    // Other failures, and formats without the bit, are not repeated.
    transport.Queue(Reply::Check(0x02, 0x3A, 0x00));
    // A not-ready check is returned as -39 with no retry. Format 1 has no MSF bit, so its refusal
    // is returned as -42, also with no retry: two more commands, four in all.
    EXPECT_EQ(device.ReadTocMsf(atip, 28, 4), -39);
    transport.Queue(Reply::Check(0x05, 0x24, 0x00));
    EXPECT_EQ(device.ReadTocMsf(atip, 12, 1), -42);
    EXPECT_EQ(SentCount(), 4u);
}

// A MODE SENSE answer: header, block descriptors, page.
Bytes Answer6(uint8_t blockLength, Bytes page)
{
    // The length byte counts everything after itself: 3 header bytes plus descriptors plus page,
    // so Answer6(8, page05) gives 19. Medium type 11h and device byte 22h are markers, and
    // descriptor bytes run from B0h upward so a misplaced copy is easy to spot.
    Bytes a = {static_cast<uint8_t>(3 + blockLength + page.size()), 0x11, 0x22, blockLength};
    for (uint8_t i = 0; i < blockLength; ++i)
        a.push_back(0xB0 + i);
    a.insert(a.end(), page.begin(), page.end());
    return a;
}

Bytes Answer10(uint8_t blockLength, Bytes page)
{
    const size_t total = 8 + blockLength + page.size();
    // Only byte 1 carries the length, total - 2, so the answers built here stay under 258 bytes.
    Bytes a = {0, static_cast<uint8_t>(total - 2), 0x11, 0x22, 0, 0, 0, blockLength};
    for (uint8_t i = 0; i < blockLength; ++i)
        a.push_back(0xB0 + i);
    a.insert(a.end(), page.begin(), page.end());
    return a;
}

TEST_F(Commands, ModeSenseHandsHeaderDescriptorsAndPage)
{
    const Bytes page05 = {0x05, 0x06, 1, 2, 3, 4, 5, 6};
    struct {
        const char* name;
        bool ten;
        Bytes answer;
        uint16_t length;
        bool blockDescriptors;
        int code;
        Bytes expected;
    } cases[] = {
        {"6, no descriptors", false, Answer6(0, page05), 12, false, 1, {11, 0x11, 0x22, 0, 0x05, 0x06, 1, 2, 3, 4, 5, 6}},
        {"6, descriptors skipped", false, Answer6(8, page05), 12, false, 1, {19, 0x11, 0x22, 0, 0x05, 0x06, 1, 2, 3, 4, 5, 6}},
        {"6, descriptors asked", false, Answer6(8, page05), 20, true, 1, {19, 0x11, 0x22, 8, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0x05, 0x06, 1, 2, 3, 4, 5, 6}},
        {"6, cut to the length", false, Answer6(0, page05), 7, false, 1, {11, 0x11, 0x22, 0, 0x05, 0x06, 1}},
        {"6, descriptors asked, none", false, Answer6(0, page05), 12, true, 0, Bytes(12, 0)},
        {"10", true, Answer10(0, page05), 16, false, 1, {0, 14, 0x11, 0x22, 0, 0, 0, 0, 0x05, 0x06, 1, 2, 3, 4, 5, 6}},
        {"10, descriptors asked", true, Answer10(8, page05), 24, true, 1, {0, 22, 0x11, 0x22, 0, 0, 0, 8, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0x05, 0x06, 1, 2, 3, 4, 5, 6}},
        // A drive answering MODE SENSE(10) with the short header: the caller still gets 8 bytes.
        {"10, short header", true, Answer6(0, page05), 16, false, 1, {0, 14, 0x11, 0x22, 0, 0, 0, 0, 0x05, 0x06, 1, 2, 3, 4, 5, 6}},
        {"10, short header with descriptors", true, Answer6(8, page05), 16, false, 1, {0, 22, 0x11, 0x22, 0, 0, 0, 0, 0x05, 0x06, 1, 2, 3, 4, 5, 6}},
        // Lengths the drive claims beyond what it sent are not believed.
        {"page longer than sent", false, Bytes{11, 0, 0, 0, 0x05, 0x32, 1, 2}, 60, false, 1, {11, 0, 0, 0, 0x05, 0x32, 1, 2}},
        {"descriptors longer than sent", false, Bytes{11, 0, 0, 200, 0x05, 0x06, 1, 2}, 12, false,
         -31, Bytes(12, 0)},
        {"no room for the header", true, Bytes{0, 6, 0}, 16, false, -31, Bytes(16, 0)},
    };
    // The output is prefilled with EEh. The expected zeros past the copied bytes show that the
    // device clears whatever it did not fill. Skipped descriptors keep the original length byte
    // (19), and a short-header answer to MODE SENSE(10) is rebuilt as an 8-byte header with the
    // length raised by 3. A claimed page length past the data is cut to what arrived, while
    // impossible descriptor or header sizes give -31 with the output cleared.
    for (const auto& c : cases) {
        transport.Queue(Reply::Good(c.answer));
        Bytes out(c.length, 0xEE);
        const int code = c.ten ? device.ModeSense10(out.data(), c.length, 0x05, 0, c.blockDescriptors)
                               : device.ModeSense6(out.data(), c.length, 0x05, 0, c.blockDescriptors);
        EXPECT_EQ(code, c.code) << c.name;
        Bytes expected = c.expected;
        expected.resize(c.length, 0);
        EXPECT_EQ(out, expected) << c.name;
    }
}

TEST_F(Commands, ModePageHelpersWriteTheirPages)
{
    // Default (6-byte) forms.
    EXPECT_EQ(device.SetBlockDescriptor(0x82, 2048, 0x010203), 1);
    // The 6-byte form without PF: a 4-byte header whose byte 3 holds the descriptor length 8, then
    // density 82h, block count 010203h, a reserved byte, and block length 000800h (2048).
    EXPECT_EQ(Cdb(0), (Bytes{0x15, 0x00, 0, 0, 12, 0}));
    EXPECT_EQ(Sent(0).dataOut, (Bytes{0, 0, 0, 8, 0x82, 0x01, 0x02, 0x03, 0, 0x00, 0x08, 0x00}));

    EXPECT_EQ(device.SetErrorRecovery(0x21, 5), 1);
    // Error recovery sets PF (10h) and sends page 01h, length 06h, with the flags and retry count
    // in bytes 6 and 7.
    EXPECT_EQ(Cdb(1), (Bytes{0x15, 0x10, 0, 0, 12, 0}));
    EXPECT_EQ(Sent(1).dataOut, (Bytes{0, 0, 0, 0, 0x01, 0x06, 0x21, 5, 0, 0, 0, 0}));

    // The inactivity timer is read, changed in its low four bits, and written back.
    transport.Queue(Reply::Good(Answer6(0, {0x0D, 0x06, 0x00, 0xA7, 0x00, 0x3C, 0x00, 0x4B})));
    // A7h becomes A5h: the high four bits of the timer byte are kept and the low four take the new
    // value. The written header copies the medium and device bytes but zeroes the length byte.
    EXPECT_EQ(device.SetInactivityTimer(0x05), 1);
    EXPECT_EQ(Cdb(2), (Bytes{0x1A, 0x00, 0x0D, 0, 204, 0}));
    EXPECT_EQ(Cdb(3), (Bytes{0x15, 0x10, 0, 0, 12, 0}));
    EXPECT_EQ(Sent(3).dataOut, (Bytes{0, 0x11, 0x22, 0, 0x0D, 0x06, 0x00, 0xA5, 0x00, 0x3C, 0x00, 0x4B}));

    // A failed sense writes nothing back.
    transport.Queue(Reply::Check(0x05, 0x24, 0x00));
    // The failed MODE SENSE returns -42 and sends no MODE SELECT, so the count grows by one only.
    EXPECT_EQ(device.SetInactivityTimer(0x05), -42);
    EXPECT_EQ(SentCount(), 5u);
}

// A family that uses the 10-byte forms, as the MMC drives do.
class TenByteRecorder : public testing::PlainRecorder {
public:
    using PlainRecorder::PlainRecorder;
    // Each override sends the base helper's page through the 10-byte MODE SELECT and MODE SENSE.
    int SetErrorRecovery(uint8_t f, uint8_t r) override { return SetErrorRecoveryIn(ModeForm::Ten, f, r); }
    int SetBlockDescriptor(uint8_t d, uint16_t l, uint32_t c) override
    {
        return SetBlockDescriptorIn(ModeForm::Ten, d, l, c);
    }
    int SetInactivityTimer(uint8_t m) override { return SetInactivityTimerIn(ModeForm::Ten, m); }
};

// The 10-byte form uses an 8-byte header with the descriptor length in byte 7. Block length 2352
// is written as 000930h.
TEST_F(Commands, ModePageHelpersInTheTenByteForm)
{
    TenByteRecorder mmc(context, testing::Description());
    EXPECT_EQ(mmc.SetBlockDescriptor(0, 2352, 0), 1);
    EXPECT_EQ(Cdb(0), (Bytes{0x55, 0x00, 0, 0, 0, 0, 0, 0, 16, 0}));
    EXPECT_EQ(Sent(0).dataOut, (Bytes{0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0x00, 0x09, 0x30}));

    EXPECT_EQ(mmc.SetErrorRecovery(0x01, 3), 1);
    EXPECT_EQ(Cdb(1), (Bytes{0x55, 0x10, 0, 0, 0, 0, 0, 0, 16, 0}));
    EXPECT_EQ(Sent(1).dataOut, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x06, 0x01, 3, 0, 0, 0, 0}));

    transport.Queue(Reply::Good(Answer10(0, {0x0D, 0x06, 0x00, 0x0F, 0x00, 0x3C, 0x00, 0x4B})));
    // Command 2 is the MODE SENSE(10) and command 3 the MODE SELECT(10). The timer byte 0Fh
    // becomes 0Ah, and the header's two length bytes are zeroed.
    EXPECT_EQ(mmc.SetInactivityTimer(0x0A), 1);
    EXPECT_EQ(Cdb(2), (Bytes{0x5A, 0x00, 0x0D, 0, 0, 0, 0, 0x02, 0x00, 0}));
    EXPECT_EQ(Sent(3).dataOut,
              (Bytes{0, 0, 0x11, 0x22, 0, 0, 0, 0, 0x0D, 0x06, 0x00, 0x0A, 0x00, 0x3C, 0x00, 0x4B}));
}

TEST_F(Commands, ReadCapacityNeedsTheWholeAnswer)
{
    uint32_t last = 1, blockLength = 1;
    // An 8-byte big-endian answer: last block 057E3Fh, then a block length of 0800h (2048).
    transport.Queue(Reply::Good({0x00, 0x05, 0x7E, 0x3F, 0x00, 0x00, 0x08, 0x00}));
    EXPECT_EQ(device.ReadCapacity(last, blockLength), 1);
    EXPECT_EQ(last, 0x057E3Fu);
    EXPECT_EQ(blockLength, 2048u);

    transport.Queue(Reply::Good({0x00, 0x05, 0x7E, 0x3F}));
    // Half an answer gives -31 and resets the last block to 0 instead of keeping the stale value.
    EXPECT_EQ(device.ReadCapacity(last, blockLength), -31);
    EXPECT_EQ(last, 0u);
}

// Each wrapper called with its throw switch turns the failure into a -105 record. It carries the
// command's label and lun3's address 0:5:3, plus a second -42 record with six status bytes. MODE
// SELECT(6) and MODE SELECT(10) share one label.
TEST_F(Commands, WrappersThrowTheFailureWithLabelAddressAndStatus)
{
    struct {
        const char* label;
        std::function<void(ScsiDevice&)> call;
    } cases[] = {
        {"TEST UNIT READY", [](ScsiDevice& d) { d.TestUnitReady(true); }},
        {"MODE SELECT", [](ScsiDevice& d) { uint8_t p[8] = {}; d.ModeSelect6(p, 8, true, true); }},
        {"MODE SELECT", [](ScsiDevice& d) { uint8_t p[8] = {}; d.ModeSelect10(p, 8, true, true); }},
        {"READ CAPACITY", [](ScsiDevice& d) { uint32_t a, b; d.ReadCapacity(a, b, true); }},
        {"SYNCHRONIZE CACHE", [](ScsiDevice& d) { d.SynchronizeCache(false, true); }},
        {"READ FORMAT CAPACITIES", [](ScsiDevice& d) { uint8_t b[12]; d.ReadFormatCapacities(b, 12, true); }},
        {"INQUIRY", [](ScsiDevice& d) { uint8_t b[36]; d.Inquiry(b, true); }},
    };
    for (const auto& c : cases) {
        transport.Queue(Reply::Check(0x05, 0x26, 0x02));
        try {
            c.call(lun3);
            ADD_FAILURE() << c.label << ": nothing thrown";
        } catch (const MSGVEC& e) {
            EXPECT_EQ(e.code, -105);
            EXPECT_EQ(e.argCount, 4);
            EXPECT_EQ(e.args[0], MsgArg(c.label));
            EXPECT_EQ(e.args[1], MsgArg(0));
            EXPECT_EQ(e.args[2], MsgArg(5));
            EXPECT_EQ(e.args[3], MsgArg(3));
            EXPECT_EQ(e.secondCode, -42);
            EXPECT_EQ(e.secondArgCount, 6);
            EXPECT_EQ(e.SecondText(), "Illegal command request (04h 00h 02h 05h 26h 02h)");
            EXPECT_EQ(e.MainText(), std::string("'") + c.label + "' command failed on device 0:5:3");
        }
        // Without the switch the code comes back instead.
        transport.Queue(Reply::Check(0x05, 0x26, 0x02));
        // The same failure without the switch comes back as a code and throws nothing.
        EXPECT_NO_THROW(lun3.TestUnitReady(false));
    }
    // Success never throws.
    EXPECT_NO_THROW(lun3.TestUnitReady(true));
}

// The failing TEST UNIT READY stores its six status bytes, and the successful one leaves them in
// place. CommandError builds a record with code 0, whose text is "Failure!", while its arguments
// are still the stored bytes, so formatting them with -39's text gives the not-ready message.
TEST_F(Commands, ThrownStatusBytesAreThoseOfTheLastFailure)
{
    // The record reports the failure that was stored, even when the failing operation's own code
    // came from a later refusal that never reached the drive.
    transport.Queue(Reply::Check(0x02, 0x3A, 0x00));
    device.TestUnitReady();
    device.TestUnitReady();  // succeeds; the bytes stay
    const MSGVEC e = device.CommandError("WRITE", 0);
    EXPECT_EQ(e.secondCode, 0);
    EXPECT_EQ(e.SecondText(), "Failure!");
    const StatusBytes expected = {0x04, 0x00, 0x02, 0x02, 0x3A, 0x00};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(e.secondArgs[i], MsgArg(expected[i]));
    EXPECT_EQ(FormatEngineText(GetEngineErrorText(-39), e.secondArgs),
              "Device contains no disc or is not ready (04h 00h 02h 02h 3Ah 00h)");
}

}  // namespace
}  // namespace orvane::recording
