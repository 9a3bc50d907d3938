// The reader families command by command: for each family, operation and argument set, the
// command blocks and parameter data sent, written out by hand from the command formats; the
// refusals, which send nothing; the subchannel repairs of 2368-byte reads on two-sector
// fixtures; and the model parameters the factories store.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/scsi/scripted_transport.h"
#include "recording/device_factory.h"
#include "recording/families/readers/reader_families.h"
#include "recording/families/readers/reader_models.h"

namespace orvane::recording {
namespace {

using platform::ScriptedTransport;
using Reply = ScriptedTransport::Reply;
using Bytes = std::vector<uint8_t>;

DeviceDescription Reader(DriverId id, uint8_t lun = 1)
{
    DeviceDescription d;
    d.deviceClass = kDeviceClassReader;
    d.driverId = id;
    d.lun = lun;
    d.product = "READER";
    return d;
}

// What the drives answer to MODE SENSE(6). Page 01h: header (mode data length 19, block
// descriptor length 8), a descriptor of density 01h, 1234h blocks of 2048 bytes, then the
// error recovery page of a drive of this age (8 bytes, retry count 5). Page 20h: header, then
// the page with every speed bit in byte 2 set, and bits 6 and 7 that nobody touches.
const Bytes kPage01Answer = {0x13, 0x00, 0x00, 0x08, 0x01, 0x00, 0x12, 0x34, 0x00, 0x00,
                             0x08, 0x00, 0x01, 0x06, 0x20, 0x05, 0x00, 0x00, 0x00, 0x00};
const Bytes kPage20Answer = {0x07, 0x00, 0x00, 0x00, 0x20, 0x02, 0xF3, 0x00};

struct Sent {
    Bytes cdb;
    Bytes dataOut;      // data-out commands
    size_t dataIn = 0;  // data-in commands: bytes asked for
};

// The two commands of a block length set through page 01h, with the data sent back.
std::vector<Sent> Page01(Bytes selected)
{
    return {{{0x1A, 0x20, 0x01, 0x00, 204, 0x00}, {}, 204},
            {{0x15, 0x30, 0x00, 0x00, 20, 0x00}, std::move(selected)}};
}

// A vendor speed page of two bytes: MODE SELECT(6) with PF and the zero header.
std::vector<Sent> SpeedPage(uint8_t page, uint8_t value)
{
    return {{{0x15, 0x30, 0x00, 0x00, 8, 0x00}, {0, 0, 0, 0, page, 0x02, value, 0x00}}};
}

// Page 20h read back and sent with byte 2 changed.
std::vector<Sent> SpeedBits(uint8_t byte2)
{
    return {{{0x1A, 0x20, 0x20, 0x00, 204, 0x00}, {}, 204},
            {{0x15, 0x30, 0x00, 0x00, 7, 0x00}, {0, 0, 0, 0, 0x20, 0x02, byte2}}};
}

// A block descriptor in the 6-byte form, without PF: density, no block count, the length.
std::vector<Sent> Descriptor6(uint8_t density, uint16_t length)
{
    return {{{0x15, 0x20, 0x00, 0x00, 12, 0x00},
             {0, 0, 0, 8, density, 0, 0, 0, 0, 0, static_cast<uint8_t>(length >> 8),
              static_cast<uint8_t>(length)}}};
}

std::vector<Sent> Nothing()
{
    return {};
}

using Operation = std::function<int(CdReader&, Bytes&)>;

struct Case {
    const char* name;
    DriverId id;
    Operation op;
    int code;
    std::vector<Sent> sent;
    // Sector type and block length set (with SetReadParametersChecked) before the operation.
    std::optional<std::pair<uint8_t, uint16_t>> prepared = {};
};

Operation Params(uint8_t type, uint16_t length)
{
    return [=](CdReader& r, Bytes&) { return r.SetReadParameters(type, length); };
}

Operation Speed(uint8_t index, bool flag = true)
{
    return [=](CdReader& r, Bytes&) { return r.SetReadSpeed(index, flag); };
}

// Two sectors from LBA 1234h.
Operation Audio(uint16_t length)
{
    return [=](CdReader& r, Bytes& buffer) {
        buffer.assign(size_t{length} * 2, 0);
        return r.ReadAudioSectors(buffer.data(), length, 2, 0x1234);
    };
}

Operation Data(uint16_t length)
{
    return [=](CdReader& r, Bytes& buffer) {
        buffer.assign(size_t{length} * 2, 0);
        return r.ReadDataSectors(buffer.data(), length, 2, 0x1234);
    };
}

Bytes Cdda(uint8_t subcode)
{
    return {0xD8, 0x20, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00, 0x00, 0x02, subcode, 0x00};
}

Bytes ReadCd(uint8_t expected, uint8_t selection, uint8_t subchannel)
{
    return {0xBE, static_cast<uint8_t>(expected << 2), 0x00, 0x00, 0x12, 0x34,
            0x00, 0x00, 0x02, selection, subchannel, 0x00};
}

const Bytes kRead10 = {0x28, 0x20, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00, 0x02, 0x00};

// A reader of the id on a scripted drive that answers MODE SENSE(6) as above.
struct Bench {
    explicit Bench(DriverId id, uint8_t lun = 1)
    {
        transport.SetResponder([](const platform::ScsiRequest& r) -> std::optional<Reply> {
            if (r.cdb[0] != 0x1A)
                return std::nullopt;
            switch (r.cdb[2] & 0x3F) {
            case 0x01: return Reply::Good(kPage01Answer);
            case 0x20: return Reply::Good(kPage20Answer);
            default: return Reply::Check(5, 0x24);
            }
        });
        std::unique_ptr<ScsiDevice> device = CreateModelDevice(context, Reader(id, lun));
        if (auto* r = dynamic_cast<CdReader*>(device.get())) {
            device.release();
            reader.reset(r);
        }
    }

    platform::FakeClock clock;
    ScriptedTransport transport{&clock};
    DeviceContext context{&transport, &clock, nullptr};
    std::unique_ptr<CdReader> reader;
};

void Check(const Case& c)
{
    SCOPED_TRACE(::testing::Message() << c.name << " on 0x" << std::hex << c.id);
    Bench bench(c.id);
    ASSERT_NE(bench.reader, nullptr);
    if (c.prepared) {
        ASSERT_EQ(bench.reader->SetReadParametersChecked(c.prepared->first, c.prepared->second, false), kOk);
    }
    const size_t before = bench.transport.Requests().size();
    Bytes buffer;
    EXPECT_EQ(c.op(*bench.reader, buffer), c.code);
    const auto& all = bench.transport.Requests();
    ASSERT_EQ(all.size() - before, c.sent.size());
    for (size_t i = 0; i < c.sent.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& sent = all[before + i];
        EXPECT_EQ(sent.cdb, c.sent[i].cdb);
        if (!c.sent[i].dataOut.empty()) {
            EXPECT_EQ(sent.direction, platform::DataDirection::Out);
            EXPECT_EQ(sent.dataOut, c.sent[i].dataOut);
        } else if (c.sent[i].dataIn != 0) {
            EXPECT_EQ(sent.direction, platform::DataDirection::In);
            EXPECT_EQ(sent.length, c.sent[i].dataIn);
        } else {
            EXPECT_EQ(sent.direction, platform::DataDirection::None);
        }
    }
}

TEST(ReaderFamilies, SetReadParameters)
{
    // The block length set through page 01h: 2352 = 0930h, 2336 = 0920h, 2340 = 0924h.
    const Bytes cleared2352 = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x30,
                               0x01, 0x06, 0x20, 0x05, 0, 0, 0, 0};
    const Bytes cleared2340 = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x24,
                               0x01, 0x06, 0x20, 0x05, 0, 0, 0, 0};
    const Bytes kept2336 = {0, 0, 0, 8, 0x01, 0x00, 0x12, 0x34, 0, 0, 0x09, 0x20,
                            0x01, 0x06, 0x20, 0x03, 0, 0, 0, 0};
    const Case cases[] = {
        // Audio needs nothing, except on the drives that read it with READ(10).
        {"audio", 0x0001, Params(0, 2352), 1, Nothing()},
        {"audio", 0x0002, Params(0, 2352), 1, Nothing()},
        {"audio", 0x2003, Params(0, 2352), 1, Nothing()},
        {"audio", 0x2008, Params(0, 2352), 1, Nothing()},
        {"audio", 0x2010, Params(0, 2352), 1, Nothing()},
        {"audio", 0x201e, Params(0, 2352), 1, Nothing()},
        {"audio", 0x2020, Params(0, 2352), 1, Nothing()},
        {"audio", 0x2026, Params(0, 2352), 1, Descriptor6(0x82, 2352)},
        {"audio", 0x202d, Params(0, 2352), 1, Descriptor6(0x82, 2352)},
        // The block descriptor of the default, density 0.
        {"mode 1", 0x0001, Params(1, 2048), 1, Descriptor6(0x00, 2048)},
        {"mode 2", 0x201f, Params(2, 2336), 1, Descriptor6(0x00, 2336)},
        {"mode 1", 0x2018, Params(1, 2048), 1, Descriptor6(0x00, 2048)},
        {"mode 2", 0x2022, Params(3, 2340), 1, Descriptor6(0x00, 2340)},
        // READ CD carries the type itself.
        {"mode 1", 0x2017, Params(1, 2048), 1, Nothing()},
        {"mode 2", 0x202e, Params(2, 2336), 1, Nothing()},
        // Page 01h: density and block count cleared, or kept with three retries.
        {"page 01h", 0x2007, Params(1, 2352), 1, Page01(cleared2352)},
        {"page 01h", 0x2013, Params(3, 2340), 1, Page01(cleared2340)},
        {"page 01h", 0x200d, Params(2, 2336), 1, Page01(kept2336)},
        // Density codes by sector type.
        {"density", 0x2026, Params(1, 2048), 1, Descriptor6(0x83, 2048)},
        {"density", 0x2029, Params(1, 2352), 1, Descriptor6(0x00, 2352)},
        {"density", 0x202b, Params(2, 2336), 1, Descriptor6(0x81, 2336)},
        // Refusals: nothing is sent.
        {"type 3", 0x2026, Params(3, 2048), -144, Nothing()},
        {"type 9", 0x202c, Params(9, 2048), -144, Nothing()},
        {"length 0", 0x0001, Params(1, 0), -143, Nothing()},
        {"length 65001", 0x2003, Params(1, 65001), -143, Nothing()},
        {"length 0", 0x2008, Params(1, 0), -143, Nothing()},
        {"length 0", 0x2027, Params(0, 0), -143, Nothing()},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(ReaderFamilies, SetReadSpeed)
{
    const Case cases[] = {
        {"no speed control", 0x0001, Speed(3), 1, Nothing()},
        {"no speed control", 0x2023, Speed(255), 1, Nothing()},
        {"no speed control", 0x200f, Speed(2), 1, Nothing()},
        {"no speed control", 0x2026, Speed(2), 1, Nothing()},
        // SET CD SPEED: 6x is 1059 kB/s; the write speed stays the fastest.
        {"set cd speed", 0x2017, Speed(3), 1, {{{0xBB, 0x00, 0x04, 0x23, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, {}, 0}}},
        {"set cd speed", 0x0002, Speed(255), 1, {{{0xBB, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, {}, 0}}},
        // Page 20h multiplier of the index clamped to the top index (6 for 0x2006, 11 for 0x2007).
        {"multiplier", 0x2006, Speed(0), 1, SpeedPage(0x20, 1)},
        {"multiplier", 0x2006, Speed(3), 1, SpeedPage(0x20, 6)},
        {"multiplier", 0x2006, Speed(7), 1, SpeedPage(0x20, 12)},
        {"multiplier", 0x2006, Speed(255), 1, SpeedPage(0x20, 12)},
        {"multiplier", 0x2007, Speed(255), 1, SpeedPage(0x20, 22)},
        {"multiplier", 0x2007, Speed(10), 1, SpeedPage(0x20, 20)},
        // Page 31h codes by switch.
        {"code", 0x2016, Speed(0), 1, SpeedPage(0x31, 0x00)},
        {"code", 0x2016, Speed(1), 1, SpeedPage(0x31, 0x01)},
        {"code", 0x2016, Speed(2), 1, SpeedPage(0x31, 0x03)},
        {"code", 0x2016, Speed(3), 1, SpeedPage(0x31, 0xFF)},
        {"code", 0x2010, Speed(255), 1, SpeedPage(0x31, 0xFF)},
        // Page 31h code = the index clamped to the top index, 0xFF from 7 on.
        {"index", 0x201b, Speed(0), 1, SpeedPage(0x31, 0x00)},
        {"index", 0x201b, Speed(3), 1, SpeedPage(0x31, 0x03)},
        {"index", 0x201b, Speed(6), 1, SpeedPage(0x31, 0x06)},
        {"index", 0x201b, Speed(7), 1, SpeedPage(0x31, 0xFF)},
        {"index", 0x201b, Speed(255), 1, SpeedPage(0x31, 0xFF)},
        {"index", 0x2018, Speed(3), 1, SpeedPage(0x31, 0x02)},
        {"index", 0x2025, Speed(5), 1, SpeedPage(0x31, 0x05)},
        {"index", 0x2025, Speed(8), 1, SpeedPage(0x31, 0xFF)},
        {"index", 0x201e, Speed(255), 1, SpeedPage(0x31, 0xFF)},
        // Page 31h code looked up by the clamped index (top 2 for 0x2020, 6 for 0x2021).
        {"table", 0x2020, Speed(0), 1, SpeedPage(0x31, 0x00)},
        {"table", 0x2020, Speed(1), 1, SpeedPage(0x31, 0x01)},
        {"table", 0x2020, Speed(3), 1, SpeedPage(0x31, 0x03)},
        {"table", 0x2020, Speed(255), 1, SpeedPage(0x31, 0x03)},
        {"table", 0x2021, Speed(2), 1, SpeedPage(0x31, 0x03)},
        {"table", 0x2021, Speed(3), 1, SpeedPage(0x31, 0xFF)},
        {"table", 0x2022, Speed(255), 1, SpeedPage(0x31, 0xFF)},
        // Page 20h bits (the page's byte 2 reads F3h; top index 2 for 0x2027, 7 for 0x202a).
        {"bits", 0x2027, Speed(0), 1, SpeedBits(0xF0)},
        {"bits", 0x2027, Speed(1), 1, SpeedBits(0xF2)},
        {"bits", 0x2027, Speed(2), 1, SpeedBits(0xF1)},
        {"bits", 0x2027, Speed(255), 1, SpeedBits(0xF1)},
        {"bits", 0x202a, Speed(6), 1, SpeedBits(0xF2)},
        {"bits, flag clear", 0x2027, Speed(1, false), 1, SpeedBits(0xC3)},
        {"bits, flag clear", 0x2027, Speed(2, false), 1, SpeedBits(0xD3)},
        {"bits, flag clear", 0x202a, Speed(255, false), 1, SpeedBits(0xD3)},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(ReaderFamilies, ReadAudioSectors)
{
    const Case cases[] = {
        // READ CDDA with the subchannel selector by block length.
        {"cdda 2352", 0x0001, Audio(2352), 1, {{Cdda(0), {}, 4704}}},
        {"cdda 2368", 0x2001, Audio(2368), 1, {{Cdda(1), {}, 4736}}},
        {"cdda 2448", 0x2010, Audio(2448), 1, {{Cdda(2), {}, 4896}}},
        {"cdda 96", 0x2019, Audio(96), 1, {{Cdda(3), {}, 192}}},
        {"cdda 2368", 0x201e, Audio(2368), 1, {{Cdda(1), {}, 4736}}},
        {"cdda 2352", 0x2021, Audio(2352), 1, {{Cdda(0), {}, 4704}}},
        {"cdda 2048", 0x0001, Audio(2048), -143, Nothing()},
        {"cdda 2340", 0x2012, Audio(2340), -143, Nothing()},
        // READ CD of audio sectors, no LUN in byte 1.
        {"read cd 2352", 0x0002, Audio(2352), 1, {{ReadCd(1, 0x10, 0), {}, 4704}}},
        {"read cd 2368", 0x2017, Audio(2368), 1, {{ReadCd(1, 0x10, 2), {}, 4736}}},
        {"read cd 2448", 0x202e, Audio(2448), 1, {{ReadCd(1, 0x10, 4), {}, 4896}}},
        {"read cd 96", 0x0002, Audio(96), -143, Nothing()},
        // The vendor CD-DA reads: 12 bytes with the count in bytes 8-9, 10 bytes with it in 7-8.
        {"vendor 12", 0x2003, Audio(2352), 1, {{{0xD4, 0x20, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00}, {}, 4704}}},
        {"vendor 10", 0x2008, Audio(2352), 1, {{{0xD4, 0x20, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00, 0x02, 0x00}, {}, 4704}}},
        {"vendor 12", 0x2005, Audio(2368), -143, Nothing()},
        {"vendor 10", 0x200c, Audio(96), -143, Nothing()},
        // READ(10).
        {"read 10", 0x2026, Audio(2352), 1, {{kRead10, {}, 4704}}},
        {"read 10", 0x202c, Audio(2368), 1, {{kRead10, {}, 4736}}},
        {"read 10", 0x202c, Audio(0), -143, Nothing()},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(ReaderFamilies, ReadDataSectors)
{
    const Case cases[] = {
        {"read 10", 0x0001, Data(2048), 1, {{kRead10, {}, 4096}}},
        {"read 10", 0x2003, Data(2340), 1, {{kRead10, {}, 4680}}},
        {"read 10", 0x2008, Data(2048), 1, {{kRead10, {}, 4096}}},
        {"read 10", 0x2010, Data(2336), 1, {{kRead10, {}, 4672}}},
        {"read 10", 0x201e, Data(2048), 1, {{kRead10, {}, 4096}}},
        {"read 10", 0x2020, Data(2352), 1, {{kRead10, {}, 4704}}},
        {"read 10", 0x2026, Data(2048), 1, {{kRead10, {}, 4096}}},
        {"read 10", 0x0001, Data(0), -143, Nothing()},
        {"read 10", 0x2029, Data(0), -143, Nothing()},
        // READ CD with the type stored by SetReadParametersChecked.
        {"read cd mode 1", 0x0002, Data(2048), 1, {{ReadCd(2, 0x10, 0), {}, 4096}}, {{1, 2048}}},
        {"read cd mode 2", 0x2017, Data(2336), 1, {{ReadCd(3, 0x10, 0), {}, 4672}}, {{2, 2336}}},
        {"read cd raw", 0x202e, Data(2352), 1, {{ReadCd(0, 0xF8, 0), {}, 4704}}, {{1, 2352}}},
        {"read cd audio type", 0x0002, Data(2048), -143, Nothing(), {{0, 2352}}},
    };
    for (const Case& c : cases)
        Check(c);
}

// ---- Subchannel repairs ----

// Two 2368-byte sectors: sector bytes counting up, then the Q block as the drive gave it.
Bytes TwoSectors(const Bytes& q0, const Bytes& q1)
{
    Bytes b(2 * 2368);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i * 7);
    std::copy(q0.begin(), q0.end(), b.begin() + 2352);
    std::copy(q1.begin(), q1.end(), b.begin() + 2368 + 2352);
    return b;
}

Bytes QOf(const Bytes& b, size_t sector)
{
    return Bytes(b.begin() + sector * 2368 + 2352, b.begin() + (sector + 1) * 2368);
}

Bytes SectorOf(const Bytes& b, size_t sector)
{
    return Bytes(b.begin() + sector * 2368, b.begin() + sector * 2368 + 2352);
}

TEST(ReaderFamilies, SubchannelRepairs)
{
    // Track 12, index 1 at 00:02:16 in the track, 00:04:16 on the disc, as plain numbers; the
    // second sector is track 10, index 0. Bytes 10-15 (CRC and padding) carry marks.
    const Bytes plain0 = {0x01, 12, 1, 0, 2, 16, 0x55, 0, 4, 16, 0xAB, 0xCD, 1, 2, 3, 4};
    const Bytes plain1 = {0x41, 10, 0, 0, 0, 74, 0x00, 0, 6, 74, 0xAB, 0xCD, 1, 2, 3, 4};
    // Control and ADR apart, then the positions in BCD one byte later.
    const Bytes split0 = {0x04, 0x01, 0x02, 0x01, 0x00, 0x01, 0x23, 0x00, 0x03, 0x45, 9, 9, 9, 9, 9, 9};
    const Bytes split1 = {0x00, 0x01, 0x99, 0x00, 0x59, 0x59, 0x74, 0x79, 0x59, 0x74, 9, 9, 9, 9, 9, 9};
    struct RepairCase {
        DriverId id;
        Bytes in0, in1, out0, out1;
    };
    const RepairCase cases[] = {
        // Track number and index only.
        {0x2014, plain0, plain1, {0x01, 0x12, 0x01, 0, 2, 16, 0x55, 0, 4, 16, 0xAB, 0xCD, 1, 2, 3, 4}, {0x41, 0x10, 0x00, 0, 0, 74, 0x00, 0, 6, 74, 0xAB, 0xCD, 1, 2, 3, 4}},
        // The whole position; control/ADR and the zero byte stay.
        {0x201e, plain0, plain1, {0x01, 0x12, 0x01, 0x00, 0x02, 0x16, 0x55, 0x00, 0x04, 0x16, 0xAB, 0xCD, 1, 2, 3, 4}, {0x41, 0x10, 0x00, 0x00, 0x00, 0x74, 0x00, 0x00, 0x06, 0x74, 0xAB, 0xCD, 1, 2, 3, 4}},
        // The re-layout, on both variants.
        {0x2026, split0, split1, {0x41, 0x02, 0x01, 0x00, 0x01, 0x23, 0x00, 0x00, 0x03, 0x45, 0, 0, 0, 0, 0, 0}, {0x01, 0x99, 0x00, 0x59, 0x59, 0x74, 0x00, 0x79, 0x59, 0x74, 0, 0, 0, 0, 0, 0}},
        {0x202d, split0, split1, {0x41, 0x02, 0x01, 0x00, 0x01, 0x23, 0x00, 0x00, 0x03, 0x45, 0, 0, 0, 0, 0, 0}, {0x01, 0x99, 0x00, 0x59, 0x59, 0x74, 0x00, 0x79, 0x59, 0x74, 0, 0, 0, 0, 0, 0}},
        // No repair at all.
        {0x0001, plain0, plain1, plain0, plain1},
        {0x0002, plain0, plain1, plain0, plain1},
        {0x2003, plain0, plain1, plain0, plain1},
        {0x2008, plain0, plain1, plain0, plain1},
        {0x201d, plain0, plain1, plain0, plain1},
        {0x2020, plain0, plain1, plain0, plain1},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "0x" << std::hex << c.id);
        Bench bench(c.id);
        ASSERT_NE(bench.reader, nullptr);
        Bytes b = TwoSectors(c.in0, c.in1);
        const Bytes original = b;
        bench.reader->FixupReadData(b.data(), 2368, 2);
        EXPECT_EQ(QOf(b, 0), c.out0);
        EXPECT_EQ(QOf(b, 1), c.out1);
        EXPECT_EQ(SectorOf(b, 0), SectorOf(original, 0));
        EXPECT_EQ(SectorOf(b, 1), SectorOf(original, 1));

        // Other block lengths are never touched, whatever their bytes.
        for (uint16_t length : {uint16_t{2352}, uint16_t{2448}}) {
            Bytes other = original;
            bench.reader->FixupReadData(other.data(), length, 1);
            EXPECT_EQ(other, original) << length;
        }
        EXPECT_TRUE(bench.transport.Requests().empty());
    }
}

// ---- Models ----

TEST(ReaderFamilies, FactoriesStoreTheModelParameters)
{
    struct Expected {
        DriverId id;
        const char* className;
        uint32_t modeBits, speedMaskA, speedMaskB;
        uint16_t nativeBlockLength;
        uint8_t topA, topB;
    };
    // One or two models of each family, from the model list.
    const Expected expected[] = {
        {0x0001, "GenericReader", 0x03, 0x157, 0x157, 2352, 8, 8},
        {0x0002, "GenericMmcDevice", 0x01, 0x157, 0x157, 2352, 8, 8},
        {0x2001, "GenericReader", 0x03, 0x10000, 0x10000, 2352, 16, 16},
        {0x2023, "GenericReader", 0x07, 0x01, 0x0F, 2352, 0, 3},
        {0x2007, "Reader2003", 0x01, 0x841, 0x841, 2352, 11, 11},
        {0x200a, "Reader2008", 0x11, 0x01, 0x08, 2340, 0, 3},
        {0x200f, "Reader2008", 0x11, 0x01, 0x2000, 2340, 0, 13},
        {0x2011, "Reader2010", 0x13, 0x20, 0x20, 2340, 5, 5},
        {0x2017, "GenericMmcDevice", 0x03, 0x80, 0x80, 2352, 7, 7},
        {0x201b, "Reader2018", 0x07, 0x17, 0x57, 2352, 4, 6},
        {0x201e, "Reader2018", 0x0B, 0x137, 0x137, 2352, 8, 8},
        {0x2025, "Reader2018", 0x07, 0x55, 0x1015, 2352, 6, 12},
        {0x2021, "Reader2020", 0x07, 0x05, 0x45, 2352, 2, 6},
        {0x2026, "Reader2026", 0x13, 0x01, 0x02, 2352, 0, 1},
        {0x202b, "Reader2026", 0x03, 0x08, 0x49, 2352, 3, 6},
        {0x202e, "GenericMmcDevice", 0x03, 0x08, 0x1008, 2352, 3, 12},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(::testing::Message() << "0x" << std::hex << e.id);
        Bench bench(e.id);
        ASSERT_NE(bench.reader, nullptr);
        const CdReader& r = *bench.reader;
        EXPECT_STREQ(ClassOfDriver(e.id), e.className);
        EXPECT_EQ(r.modeBits, e.modeBits);
        EXPECT_EQ(r.speedMaskA, e.speedMaskA);
        EXPECT_EQ(r.speedMaskB, e.speedMaskB);
        EXPECT_EQ(r.nativeBlockLength, e.nativeBlockLength);
        EXPECT_EQ(r.topSpeedIndexA, e.topA);
        EXPECT_EQ(r.topSpeedIndexB, e.topB);
        EXPECT_EQ(r.readBlockLength, 0);
        EXPECT_EQ(r.readType, 0);
        EXPECT_EQ(r.driverId, e.id);
        EXPECT_EQ(r.deviceClass, kDeviceClassReader);
    }
    EXPECT_EQ(dynamic_cast<Reader2018&>(*Bench(0x201e).reader).Variant(), 'b');
    EXPECT_EQ(dynamic_cast<Reader2018&>(*Bench(0x201d).reader).Variant(), 'a');
    EXPECT_EQ(dynamic_cast<Reader2026&>(*Bench(0x2026).reader).Variant(), 'a');
    EXPECT_EQ(dynamic_cast<Reader2026&>(*Bench(0x2027).reader).Variant(), 'b');

    // 0x2002 has no factory.
    EXPECT_EQ(Bench(0x2002).reader, nullptr);
    EXPECT_STREQ(ClassOfDriver(0x2002), "none");
}

TEST(ReaderFamilies, SharedFactoriesBuildIdenticalObjects)
{
    for (const auto& [a, b] : {std::pair<DriverId, DriverId>{0x2014, 0x2015}, {0x2021, 0x2022}}) {
        SCOPED_TRACE(::testing::Message() << "0x" << std::hex << a);
        Bench first(a), second(b);
        ASSERT_NE(first.reader, nullptr);
        ASSERT_NE(second.reader, nullptr);
        const auto &one = *first.reader, &other = *second.reader;
        EXPECT_EQ(typeid(one), typeid(other));
        EXPECT_EQ(first.reader->modeBits, second.reader->modeBits);
        EXPECT_EQ(first.reader->speedMaskA, second.reader->speedMaskA);
        EXPECT_EQ(first.reader->speedMaskB, second.reader->speedMaskB);
        EXPECT_EQ(first.reader->nativeBlockLength, second.reader->nativeBlockLength);
        EXPECT_EQ(first.reader->topSpeedIndexA, second.reader->topSpeedIndexA);
        EXPECT_EQ(first.reader->topSpeedIndexB, second.reader->topSpeedIndexB);
        // And the same commands for the same operations.
        for (uint8_t index : {0, 1, 2, 3, 7, 255}) {
            first.reader->SetReadSpeed(index);
            second.reader->SetReadSpeed(index);
        }
        first.reader->SetReadParameters(1, 2048);
        second.reader->SetReadParameters(1, 2048);
        const auto& x = first.transport.Requests();
        const auto& y = second.transport.Requests();
        ASSERT_EQ(x.size(), y.size());
        for (size_t i = 0; i < x.size(); ++i) {
            EXPECT_EQ(x[i].cdb, y[i].cdb);
            EXPECT_EQ(x[i].dataOut, y[i].dataOut);
        }
    }
}

// ---- Answers the block-length patch can't trust ----

TEST(ReaderFamilies, PageOneAnswersThatCantBePatchedAreRefused)
{
    struct AnswerCase {
        const char* name;
        Reply answer;
        int code;
    };
    Bytes noDescriptor = {0x0B, 0, 0, 0, 0x01, 0x06, 0x20, 0x05, 0, 0, 0, 0};
    Bytes twoDescriptors(28, 0);
    twoDescriptors[3] = 16;
    twoDescriptors[20] = 0x01;
    twoDescriptors[21] = 0x06;
    Bytes otherPage = kPage01Answer;
    otherPage[12] = 0x02;
    Bytes shortPage(kPage01Answer.begin(), kPage01Answer.begin() + 16);
    shortPage[13] = 0x02;
    const AnswerCase cases[] = {
        {"no block descriptor", Reply::Good(noDescriptor), kCannotSetBlockLength},
        {"two block descriptors", Reply::Good(twoDescriptors), kCannotSetBlockLength},
        {"another page", Reply::Good(otherPage), kCannotSetBlockLength},
        {"a page shorter than the bytes sent back", Reply::Good(shortPage), kCannotSetBlockLength},
        {"sense refused", Reply::Check(5, 0x24), kIllegalRequest},
    };
    for (const DriverId id : {DriverId{0x2004}, DriverId{0x2009}, DriverId{0x2012}}) {
        for (const AnswerCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " on 0x" << std::hex << id);
            Bench bench(id);
            bench.transport.Queue(c.answer);
            EXPECT_EQ(bench.reader->SetReadParametersChecked(1, 2048, false), c.code);
            ASSERT_EQ(bench.transport.Requests().size(), 1u) << "no MODE SELECT follows";
            EXPECT_EQ(bench.reader->readBlockLength, 0) << "the block length is not taken as set";
        }
    }
}

TEST(ReaderFamilies, SpeedBitsNeedTheByteTheyChange)
{
    Bench bench(0x2029);
    bench.transport.Queue(Reply::Good({0x05, 0, 0, 0, 0x20, 0x00}));
    EXPECT_EQ(bench.reader->SetReadSpeed(3), kDataOverUnderrun);
    EXPECT_EQ(bench.transport.Requests().size(), 1u);
}

TEST(ReaderFamilies, CommandFailuresComeBackUnchanged)
{
    Bench cdda(0x2001);
    cdda.transport.Queue(Reply::Check(3, 0x11));
    Bytes buffer(2352, 0xEE);
    EXPECT_EQ(cdda.reader->ReadAudioSectors(buffer.data(), 2352, 1, 0), kMediumError);
    EXPECT_EQ(cdda.transport.Requests().size(), 1u) << "no retry";
    EXPECT_EQ(buffer, Bytes(2352, 0)) << "a failed read hands nothing on";

    Bench speed(0x2010);
    speed.transport.Queue(Reply::Check(5, 0x26));
    EXPECT_EQ(speed.reader->SetReadSpeed(1), kIllegalRequest);
    EXPECT_EQ(speed.reader->SetReadParametersChecked(0, 2352, false), kOk);
    Bench vendor(0x2008);
    vendor.transport.Queue(Reply::Check(5, 0x20));
    EXPECT_EQ(vendor.reader->ReadAudioSectors(buffer.data(), 2352, 1, -150), kIllegalRequest);
    EXPECT_EQ(vendor.transport.Requests().at(0).cdb,
              (Bytes{0xD4, 0x20, 0xFF, 0xFF, 0xFF, 0x6A, 0x00, 0x00, 0x01, 0x00}));
}

}  // namespace
}  // namespace orvane::recording
