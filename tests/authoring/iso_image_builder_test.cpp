// The ISO 9660/Joliet layout, read back by the test's own reader.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "authoring/iso_reader.h"
#include "authoring/montu/iso_file_node.h"
#include "authoring/montu/iso_image_builder.h"
#include "authoring/montu/volume_writer.h"

using namespace orvane::montu;
using namespace isotest;

namespace {

// Builds a node list the way callers do, lays it out with the builder at a fixed build time, then
// writes the volume header into memory. Tests add nodes to `list_` first and call Image() after;
// `build_` feeds both the layout and the descriptor dates.
class IsoImageBuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With TZ forced to UTC, node times given as seconds since 1970 turn into the same record
        // dates on every host.
        setenv("TZ", "UTC", 1);
        tzset();
        build_ = {};
        // tm_year counts from 1900 and tm_mon from 0, so the build time is 2026-12-14 05:06:07.
        build_.tm_year = 126;
        build_.tm_mon = 11;
        build_.tm_mday = 14;
        build_.tm_hour = 5;
        build_.tm_min = 6;
        build_.tm_sec = 7;
        // ISO 9660 stores the zone as a count of 15-minute steps, so +9 hours becomes 36 (0x24) in
        // every date field checked below.
        build_.tm_gmtoff = 9 * 3600;
    }

    IsoFileNode* Add(std::string_view path, std::uint64_t size = 0, std::uint32_t attrs = 0,
                     IsoFileNode* parent = nullptr, std::int64_t time = 1000000000)
    {
        IsoFileNode* tail = list_.Tail();
        // The list's blank tail is filled first; a new node is inserted only when the tail is in
        // use. The source path is empty because these tests read only the layout.
        IsoFileNode* node = tail->inUse ? InsertNodeAfter(tail) : tail;
        return SetNodeFile(node, FromUtf8(path), size, time, attrs, "", parent);
    }
    IsoFileNode* Dir(std::string_view path, IsoFileNode* parent = nullptr)
    {
        return Add(path, 0, kAttrFolder, parent);
    }

    // The volume up to its file data (the layout is all these tests read).
    std::vector<std::uint8_t> Image()
    {
        // Image() can be called again after more nodes are added, and Reset keeps the second
        // layout from building on the first.
        builder_.Reset();
        builder_.BuildFileSystem(list_.Head(), build_);
        EXPECT_EQ(builder_.Error(), 0);
        // Sixteen zero sectors stand in for the system area, so the header the writer sends starts
        // at sector 16 and byte offsets equal sector * 2048.
        std::vector<std::uint8_t> img(16 * 2048, 0);
        VolumeOutput out;
        // The sink only appends and always reports success, so any error comes from the builder or
        // the writer.
        out.write = [&](const void* p, std::size_t n) {
            auto* b = static_cast<const std::uint8_t*>(p);
            img.insert(img.end(), b, b + n);
            return true;
        };
        EXPECT_EQ(WriteVolumeHeader(builder_, build_, out), kVolumeOk);
        // The header must end exactly where file data begins, at sector `data`.
        EXPECT_EQ(img.size(), builder_.SectorMap().data * 2048ull);
        return img;
    }

    // Walks a tree from its root, checking "." and ".." of every folder against the entry that
    // leads to it. Returns every record by its path ("/A/B;1"), names decoded for Joliet.
    std::map<std::string, Record> Walk(const std::vector<std::uint8_t>& img, const Record& root,
                                       bool joliet, std::vector<std::string>* order = nullptr)
    {
        std::map<std::string, Record> all;
        // The lambda takes itself as a parameter so it can recurse without a std::function.
        auto walk = [&](auto&& self, const Record& dir, const Record& parent,
                        const std::string& path) -> void {
            const auto records = ReadDir(img, dir.extent, dir.size);
            ASSERT_GE(records.size(), 2u);
            // Per ISO 9660, a record named by the single byte 0 is "." and one named by byte 1 is
            // "..".
            EXPECT_EQ(records[0].name, std::string(1, '\0'));
            EXPECT_EQ(records[0].extent, dir.extent) << path;
            EXPECT_EQ(records[0].size, dir.size) << path;
            EXPECT_EQ(records[1].name, std::string(1, '\1'));
            EXPECT_EQ(records[1].extent, parent.extent) << path;
            EXPECT_EQ(records[1].size, parent.size) << path << " '..' carries the parent's size";
            for (std::size_t i = 2; i < records.size(); ++i) {
                const Record& r = records[i];
                const std::string name = joliet ? Ucs2ToUtf8(r.name) : r.name;
                const std::string p = path + "/" + name;
                // A path seen twice is flagged before the map entry is overwritten.
                EXPECT_FALSE(all.count(p)) << "duplicate " << p;
                all[p] = r;
                if (order) order->push_back(p);
                if (r.IsDir()) self(self, r, dir, p);
            }
        };
        // The root is passed as its own parent, so the root's ".." must point back to the root.
        walk(walk, root, root, "");
        return all;
    }

    IsoFileList list_;
    IsoImageBuilder builder_;
    std::tm build_{};
};

TEST_F(IsoImageBuilderTest, EmptyVolumeDescriptorsByteForByte)
{
    // The empty volume takes 16 system sectors, then primary (16), Joliet (17), terminator (18),
    // ISO root (19), ISO path tables L and M (20, 21), Joliet root (22), Joliet path tables (23,
    // 24); data starts at 25.
    const auto img = Image();
    EXPECT_EQ(builder_.Total(), 25u);
    EXPECT_EQ(builder_.VolumeSize(), 608u);
    const VolumeSectorMap m = builder_.SectorMap();
    EXPECT_EQ(m.l1, 20u);
    EXPECT_EQ(m.m1, 21u);
    EXPECT_EQ(m.jolietDir, 22u);
    EXPECT_EQ(m.l2, 23u);
    EXPECT_EQ(m.m2, 24u);
    EXPECT_EQ(m.data, 25u);

    // Copies `n` raw bytes at `offset` within `sector` of the image.
    auto bytes = [&](int sector, int offset, int n) {
        return std::string(reinterpret_cast<const char*>(img.data()) + sector * 2048 + offset, n);
    };
    // Builds big-endian UCS-2 as Joliet uses it: a zero high byte before each ASCII character.
    auto ucs2 = [](std::string_view s) {
        std::string out;
        for (char c : s) {
            out += '\0';
            out += c;
        }
        return out;
    };
    const std::string zero2(2, '\0');
    // Primary.
    EXPECT_EQ(bytes(16, 0, 8), std::string("\x01"
                                           "CD001"
                                           "\x01\x00",
                                           8));
    EXPECT_EQ(bytes(16, 8, 32), std::string(32, ' '));
    EXPECT_EQ(bytes(16, 40, 32), "MONTU" + std::string(27, ' '));
    // The volume space size is stored both-endian: 0x0260 = 608, the builder's VolumeSize,
    // little-endian then big-endian.
    EXPECT_EQ(bytes(16, 80, 8), std::string("\x60\x02\x00\x00\x00\x00\x02\x60", 8));
    EXPECT_EQ(bytes(16, 88, 32), std::string(32, '\0'));
    // Volume set size 1, sequence number 1 and block size 0x0800 = 2048, each both-endian.
    EXPECT_EQ(bytes(16, 120, 12), std::string("\x01\x00\x00\x01\x01\x00\x00\x01\x00\x08\x08\x00", 12));
    // Path table size 10 (the root entry alone) both-endian, type L table at 0x14 = 20, type M at
    // 0x15 = 21 big-endian, with both optional tables at 0.
    EXPECT_EQ(bytes(16, 132, 24),
              std::string("\x0a\0\0\0\0\0\0\x0a"
                          "\x14\0\0\0"
                          "\0\0\0\0"
                          "\0\0\0\x15"
                          "\0\0\0\0",
                          24));
    // The root record inside the descriptor must equal the "." record at the head of sector 19.
    EXPECT_EQ(bytes(16, 156, 34), bytes(19, 0, 34));
    EXPECT_EQ(bytes(16, 190, 3 * 128), std::string(3 * 128, ' '));
    EXPECT_EQ(bytes(16, 574, 128), "MONTU CREATOR" + std::string(115, ' '));
    EXPECT_EQ(bytes(16, 702, 3 * 37), std::string(3 * 37, ' '));
    // Creation and modification dates are 2026-12-14 05:06:07.00 at +36 quarter hours; the
    // expiration and effective dates after them are unset, all '0' digits with a zero zone.
    EXPECT_EQ(bytes(16, 813, 17), std::string("2026121405060700") + char(36));
    EXPECT_EQ(bytes(16, 830, 17), std::string("2026121405060700") + char(36));
    EXPECT_EQ(bytes(16, 847, 17), std::string(16, '0') + '\0');
    EXPECT_EQ(bytes(16, 864, 17), std::string(16, '0') + '\0');
    EXPECT_EQ(bytes(16, 881, 2), std::string("\x01\x00", 2));
    EXPECT_EQ(bytes(16, 883, 2048 - 883), std::string(2048 - 883, '\0'));
    // Joliet.
    EXPECT_EQ(bytes(17, 0, 8), std::string("\x02"
                                           "CD001"
                                           "\x01\x00",
                                           8));
    // UCS-2 fields have an odd character room, so 15 UCS-2 spaces fill 30 of 32 bytes and two zero
    // bytes end the field.
    EXPECT_EQ(bytes(17, 8, 32), ucs2(std::string(15, ' ')) + zero2);
    EXPECT_EQ(bytes(17, 40, 32), ucs2("MONTU") + zero2 + ucs2(std::string(9, ' ')) + zero2);
    // "%/E" is the Joliet escape sequence for UCS-2 level 3.
    EXPECT_EQ(bytes(17, 88, 32), "%/E" + std::string(29, '\0'));
    // The Joliet path tables sit at 0x17 = 23 (type L, little-endian) and 0x18 = 24 (type M,
    // big-endian).
    EXPECT_EQ(bytes(17, 140, 4), std::string("\x17\0\0\0", 4));
    EXPECT_EQ(bytes(17, 148, 4), std::string("\0\0\0\x18", 4));
    EXPECT_EQ(bytes(17, 156, 34), bytes(22, 0, 34));
    for (int field : {190, 318, 446})
        EXPECT_EQ(bytes(17, field, 128), ucs2(std::string(63, ' ')) + zero2);
    EXPECT_EQ(bytes(17, 574, 128), ucs2("MONTU CREATOR") + ucs2(std::string(50, ' ')) + zero2);
    // These 37-byte fields hold 17 UCS-2 spaces and a zero character, leaving one odd byte that
    // stays a space.
    for (int field : {702, 739, 776})
        EXPECT_EQ(bytes(17, field, 37), ucs2(std::string(17, ' ')) + zero2 + " ");
    EXPECT_EQ(bytes(17, 847, 17), std::string(16, '0') + '\0');
    // Terminator.
    EXPECT_EQ(bytes(18, 0, 7), std::string("\xff"
                                           "CD001"
                                           "\x01",
                                           7));
    EXPECT_EQ(bytes(18, 7, 2041), std::string(2041, '\0'));
    // Path tables: the root alone, type L then type M.
    EXPECT_EQ(bytes(20, 0, 12), std::string("\x01\0\x13\0\0\0\x01\0\0\0\0\0", 12));
    EXPECT_EQ(bytes(21, 0, 12), std::string("\x01\0\0\0\0\x13\0\x01\0\0\0\0", 12));
    EXPECT_EQ(bytes(23, 0, 10), std::string("\x01\0\x16\0\0\0\x01\0\0\0", 10));
    // Root "." of the ISO tree: extent 19, one sector, the build date, a folder.
    EXPECT_EQ(bytes(19, 0, 34),
              std::string("\x22\0\x13\0\0\0\0\0\0\x13\0\x08\0\0\0\0\x08\0"
                          "\x7e\x0c\x0e\x05\x06\x07\x24\x02\0\0\x01\0\0\x01\x01\0",
                          34));
}

// The Music folder takes ISO sector 20 and Joliet sector 24, which pushes the path tables one
// sector each and data to 27. The ELF size 70000 is recorded as 131072, 64 sectors, so the video
// starts at 27 + 64 = 91. Its 100000000 bytes round up to 48829 sectors, giving 48920. Then
// 5000000 bytes take 2442 sectors (51362), 3000000 take 1465 (52827) and 250000 take 123, so Total
// is 52950.
TEST_F(IsoImageBuilderTest, LayoutOfAMixedCompilation)
{
    // Sizes and extents worked out by hand for this compilation.
    Add("\\autoexec.elf", 70000);
    Add("\\Holiday_2004.avi", 100000000);
    IsoFileNode* music = Dir("\\Music");
    Add("\\Music\\a.mp3", 5000000, 0, music);
    Add("\\Music\\b.mp3", 3000000, 0, music);
    Add("\\photo.jpg", 250000);
    const auto img = Image();
    const VolumeSectorMap m = builder_.SectorMap();
    EXPECT_EQ(m.l1, 21u);
    EXPECT_EQ(m.m1, 22u);
    EXPECT_EQ(m.jolietDir, 23u);
    EXPECT_EQ(m.l2, 25u);
    EXPECT_EQ(m.m2, 26u);
    EXPECT_EQ(m.data, 27u);
    EXPECT_EQ(builder_.Total(), 52950u);
    EXPECT_EQ(builder_.VolumeSize(), 52960u);

    const Volume pvd = ReadDescriptor(img, 16);
    const auto iso = Walk(img, pvd.root, false);
    EXPECT_EQ(iso.at("/AUTOEXEC.ELF;1").extent, 27u);
    EXPECT_EQ(iso.at("/AUTOEXEC.ELF;1").size, 131072u);
    EXPECT_EQ(iso.at("/HOLIDAY_.AVI;1").extent, 91u);
    EXPECT_EQ(iso.at("/MUSIC/A.MP3;1").extent, 48920u);
    EXPECT_EQ(iso.at("/MUSIC/B.MP3;1").extent, 51362u);
    EXPECT_EQ(iso.at("/PHOTO.JPG;1").extent, 52827u);
    EXPECT_EQ(iso.at("/MUSIC").extent, 20u);
    const Volume svd = ReadDescriptor(img, 17);
    const auto joliet = Walk(img, svd.root, true);
    EXPECT_EQ(joliet.at("/Holiday_2004.avi;1").extent, 91u);
    EXPECT_EQ(joliet.at("/Music").extent, 24u);
    EXPECT_EQ(joliet.at("/Music/b.mp3;1").size, 3000000u);
}

TEST_F(IsoImageBuilderTest, MultiSectorFoldersInBothTrees)
{
    // "big" needs several ISO sectors (short names) and more Joliet sectors (long names); a
    // folder inside it and a folder after it must follow it wherever it grows.
    Dir("\\first");
    IsoFileNode* big = Dir("\\big");
    std::vector<std::string> names;
    for (int i = 0; i < 150; ++i) {
        const std::string name = "a rather long file name for the joliet tree number " + std::to_string(i) + ".dat";
        Add("\\big\\" + name, static_cast<std::uint64_t>(i) * 1000, 0, big);
        names.push_back(name);
    }
    IsoFileNode* inner = Dir("\\big\\inner", big);
    Add("\\big\\inner\\deep.txt", 5, 0, inner);
    Dir("\\after");
    const auto img = Image();

    // The layout gave "big" 150 records: ISO records of 46 bytes, Joliet ones of about 240.
    const Volume pvd = ReadDescriptor(img, 16), svd = ReadDescriptor(img, 17);
    std::vector<std::string> isoOrder, jolietOrder;
    const auto iso = Walk(img, pvd.root, false, &isoOrder);
    const auto joliet = Walk(img, svd.root, true, &jolietOrder);
    EXPECT_GT(iso.at("/BIG").size, 2048u);
    EXPECT_GT(joliet.at("/big").size, iso.at("/BIG").size);
    // The two dot records plus 150 files and the "inner" folder.
    EXPECT_EQ(ReadDir(img, joliet.at("/big").extent, joliet.at("/big").size).size(), 2u + 151u);
    EXPECT_EQ(joliet.at("/big/inner/deep.txt;1").size, 5u);
    // Folders lie in pre-order, each one's sectors together.
    EXPECT_EQ(iso.at("/BIG").extent, iso.at("/FIRST").extent + 1);
    // A folder's sectors come right after its parent's last sector, so "inner" follows all of
    // "big".
    EXPECT_EQ(iso.at("/BIG/INNER").extent, iso.at("/BIG").extent + iso.at("/BIG").size / 2048);
    EXPECT_EQ(iso.at("/AFTER").extent, iso.at("/BIG/INNER").extent + 1);
    EXPECT_EQ(joliet.at("/after").extent,
              joliet.at("/big/inner").extent + 1);
    // Records keep list order.
    std::vector<std::string> bigNames;
    for (const auto& p : jolietOrder)
        if (p.rfind("/big/a rather", 0) == 0) bigNames.push_back(p.substr(5));
    ASSERT_EQ(bigNames.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(bigNames[i], names[i] + ";1");
    // Every node's record position points at its own record.
    for (IsoFileNode* n = list_.Head(); n; n = n->next) {
        // isoRecordPos counts from the ISO root at sector 19 and jolietRecordPos from the Joliet
        // root. Files carry ";1" and folders do not.
        const Record ri = ParseRecord(img, 19 * 2048ull + n->isoRecordPos);
        EXPECT_EQ(ri.name, ToUtf8(n->shortName) + (n->IsFolder() ? "" : ";1"));
        const Record rj = ParseRecord(img, builder_.SectorMap().jolietDir * 2048ull + n->jolietRecordPos);
        EXPECT_EQ(Ucs2ToUtf8(rj.name), ToUtf8(FileNamePart(n->imagePath)) + (n->IsFolder() ? "" : ";1"));
    }

    // Path tables: type M is type L swapped; every entry leads to its folder's "." record,
    // whose ".." is its parent entry's folder.
    for (const Volume& v : {pvd, svd}) {
        const auto l = ReadPathTable(img, v.l, v.tableLength, false);
        const auto mt = ReadPathTable(img, v.m, v.tableLength, true);
        // Five path table entries: the root, first, big, inner and after.
        ASSERT_EQ(l.size(), 5u);
        for (std::size_t i = 0; i < l.size(); ++i) {
            EXPECT_EQ(l[i].name, mt[i].name);
            EXPECT_EQ(l[i].extent, mt[i].extent);
            EXPECT_EQ(l[i].parent, mt[i].parent);
            const Record dot = ParseRecord(img, l[i].extent * 2048ull);
            EXPECT_EQ(dot.extent, l[i].extent);
            const Record dotdot = ParseRecord(img, l[i].extent * 2048ull + 34);
            // Parent numbers in a path table are 1-based entry indices, hence the -1.
            EXPECT_EQ(dotdot.extent, l[l[i].parent - 1].extent);
        }
    }
}

// The table lists folders level by level, so A and E (level 1) come before B and C (children of
// entry 2). D follows as a child of B (entry 4) and F as a child of E (entry 3).
TEST_F(IsoImageBuilderTest, PathTableNumbersSubfoldersBeforeTheirSubtrees)
{
    // root: A(B(D), C), E(F)
    IsoFileNode* a = Dir("\\A");
    IsoFileNode* b = Dir("\\A\\B", a);
    Dir("\\A\\B\\D", b);
    Dir("\\A\\C", a);
    IsoFileNode* e = Dir("\\E");
    Dir("\\E\\F", e);
    const auto img = Image();
    const Volume pvd = ReadDescriptor(img, 16);
    const auto l = ReadPathTable(img, pvd.l, pvd.tableLength, false);
    std::vector<std::string> got;
    for (const auto& p : l) got.push_back((p.name == std::string(1, '\0') ? "root" : p.name) + "<" + std::to_string(p.parent));
    EXPECT_EQ(got, (std::vector<std::string>{"root<1", "A<1", "E<1", "B<2", "C<2", "D<4", "F<3"}));
}

TEST_F(IsoImageBuilderTest, PathTableGrowsBeforeAnEntryCouldReachItsEnd)
{
    // The root entry takes 10 bytes, each folder "Dnnnnnnn" 16. Before an entry of an even name
    // length 8 the table gains a sector when used + 8 + 9 + 1 reaches 2048: the 127th folder
    // (used 2026) still fits, the 128th (used 2042) brings the second sector.
    for (int i = 0; i < 127; ++i) Dir("\\D" + std::to_string(10000000 + i).substr(1));
    Image();
    // The length counts used bytes; IsoPathTable() is held in whole sectors.
    EXPECT_EQ(builder_.IsoPathTableLength(), 10u + 127 * 16);
    EXPECT_EQ(builder_.IsoPathTable().size(), 2048u);
    Dir("\\D9999999");
    Image();
    EXPECT_EQ(builder_.IsoPathTableLength(), 10u + 128 * 16);
    EXPECT_EQ(builder_.IsoPathTable().size(), 4096u);
}

TEST_F(IsoImageBuilderTest, NamesOrderAndEmptyFiles)
{
    Add("\\b.txt", 3000);
    Add("\\empty.dat", 0);
    IsoFileNode* sub = Dir("\\sub");
    Add("\\sub\\inside.bin", 10, 0, sub);
    Add("\\a.txt", 1);
    // A 120-character name is cut to 108 for the image, so 104 'v' characters remain before
    // ".avi".
    const std::string longName = std::string(116, 'v') + ".avi";
    Add("\\" + longName, 1);
    const auto img = Image();
    std::vector<std::string> order;
    const auto joliet = Walk(img, ReadDescriptor(img, 17).root, true, &order);
    const std::string cut = std::string(104, 'v') + ".avi;1";
    // Records keep list order, and the folder's file appears under it.
    EXPECT_EQ(order, (std::vector<std::string>{"/b.txt;1", "/empty.dat;1", "/sub", "/sub/inside.bin;1",
                                               "/a.txt;1", "/" + cut}));
    const std::uint32_t d = builder_.SectorMap().data;
    // Data in pre-order: the subfolder's file comes before the root file listed after it.
    EXPECT_EQ(joliet.at("/b.txt;1").extent, d);
    EXPECT_EQ(joliet.at("/empty.dat;1").extent, d + 2);  // occupies nothing
    EXPECT_EQ(joliet.at("/sub/inside.bin;1").extent, d + 2);
    EXPECT_EQ(joliet.at("/a.txt;1").extent, d + 3);
    EXPECT_EQ(builder_.Total(), d + 5);
    std::vector<int> orders;
    for (IsoFileNode* n = list_.Head(); n; n = n->next) orders.push_back(n->dataOrder);
    // The folder gets a data order too, so the six nodes are numbered 0 to 5 in list order.
    EXPECT_EQ(orders, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(FindNodeByDataOrder(list_.Head(), 3)->imagePath, u"\\sub\\inside.bin");
}

TEST_F(IsoImageBuilderTest, RecordDatesAndFlags)
{
    // 2040-02-29 12:34:56 UTC (past 2038), a time past 2155 (clamped), and a hidden file.
    Add("\\late.txt", 1, 0, nullptr, 2214131696);
    Add("\\far.txt", 1, 0, nullptr, 6000000000);
    Add("\\hidden.txt", 1, kAttrHidden);
    const auto img = Image();
    const auto iso = Walk(img, ReadDescriptor(img, 16).root, false);
    const Record& late = iso.at("/LATE.TXT;1");
    EXPECT_EQ(std::vector<int>(late.date, late.date + 7), (std::vector<int>{140, 2, 29, 12, 34, 56, 0}));
    EXPECT_EQ(iso.at("/FAR.TXT;1").date[0], 255);
    // Flag 0x01 is the ISO existence (hidden) bit, which kAttrHidden sets.
    EXPECT_EQ(iso.at("/HIDDEN.TXT;1").flags, 0x01);
    EXPECT_EQ(late.flags, 0x00);
}

TEST_F(IsoImageBuilderTest, NodesNoWalkReachesGetNoPlace)
{
    Add("\\kept.txt", 10);
    // Its folder "\missing" is never added, so no walk from the root reaches this node.
    IsoFileNode* lost = Add("\\missing\\lost.txt", 4096);
    ASSERT_TRUE(lost);
    Image();
    EXPECT_EQ(lost->dataOrder, -1);
    ASSERT_EQ(builder_.Unplaced().size(), 1u);
    EXPECT_EQ(builder_.Unplaced()[0], lost);
    EXPECT_EQ(builder_.DataOrder().size(), 1u);
    // Only kept.txt's 10 bytes get a data sector; the lost file's 4096 bytes add nothing.
    EXPECT_EQ(builder_.Total(), builder_.SectorMap().data + 1);
}

}  // namespace
