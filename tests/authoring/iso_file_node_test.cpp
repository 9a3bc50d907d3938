// The disc-image file tree: naming rules, clash numbering, the list operations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/montu/iso_file_node.h"

using namespace orvane::montu;

namespace {

std::string U8(std::u16string_view s) { return ToUtf8(s); }
std::u16string U16(std::string_view s) { return FromUtf8(s); }

// Appends a node the way a caller fills the list: the blank tail is reused.
IsoFileNode* Add(IsoFileList& list, std::string_view path, std::uint64_t size = 0,
                 std::uint32_t attrs = 0, IsoFileNode* parent = nullptr)
{
    IsoFileNode* tail = list.Tail();
    IsoFileNode* node = tail->inUse ? InsertNodeAfter(tail) : tail;
    return SetNodeFile(node, U16(path), size, 0, attrs, "/src/" + std::string(path), parent);
}

TEST(MakeShortName, Table)
{
    struct Case {
        const char* name;
        int number;
        const char* expected;
    } cases[] = {
        {"My Long Picture.jpeg", 0, "MY_LONG_.JPE"},
        {"LONGFILENAME.TXT", 0, "LONGFILE.TXT"},
        {"a.b.c", 0, "A.B_C"},
        {"abcdefghijk.l.txt", 0, "ABCDEFGH.L_T"},
        {"LONGFILE", 1, "LONGFI~1"},
        {"AB.TXT", 1, "AB~1.TXT"},
        {"AB.TXT", 12, "AB~12.TXT"},
        {"abcdefgh.txt", 123, "ABCD~123.TXT"},
        {"name.", 0, "NAME"},
        {"\\\\lead.txt", 0, "LEAD.TXT"},
        {"a+b,c;d=e[f].x y z", 0, "A_B_C_D_.XYZ"},
        {".hidden", 0, ".HID"},
        {"x.t t", 0, "X.TT"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(U8(MakeShortName(U16(c.name), c.number)), c.expected) << c.name << " " << c.number;
}

TEST(TruncateKeepExtension, Table)
{
    struct Case {
        const char* name;
        std::size_t n;
        const char* expected;
    } cases[] = {
        {"short.txt", 20, "short.txt"},
        {"abcdefghij.txt", 10, "abcdef.txt"},
        {"abcdefghij", 5, "abcde"},
        {"a.verylongextension", 6, "a.very"},  // the extension keeps n-1 characters
        {"ab.cdefgh", 3, "a.c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(U8(TruncateKeepExtension(U16(c.name), c.n)), c.expected) << c.name;
    // A 120-character name with the extension ".avi" keeps ".avi" and is cut to 110.
    const std::string longName = std::string(116, 'n') + ".avi";
    const std::string cut = U8(TruncateKeepExtension(U16(longName), 110));
    EXPECT_EQ(cut, std::string(106, 'n') + ".avi");
}

TEST(SanitizeIsoName, ReplacesEverythingOutsideTheSetAndCountsIt)
{
    std::u16string text = U16("\\dir\\a b!\"%&'()*+,-./09:;<=>?AZ_az#$@[]^`{|}~\x7f\xc3\xa9");
    const int replaced = SanitizeIsoName(text);
    EXPECT_EQ(U8(text), "\\dir\\a b!\"%&'()*+,-./09:;<=>?AZ_az_____________");
    EXPECT_EQ(replaced, 13);
}

TEST(MakeImageName, CutsByKindThenSanitizes)
{
    std::u16string out;
    EXPECT_EQ(MakeImageName(U16("\\folder\\x@y[1].txt"), 0, out), 3);
    EXPECT_EQ(U8(out), "x_y_1_.txt");
    const std::string longName(130, 'f');
    MakeImageName(U16(longName), 0, out);
    EXPECT_EQ(out.size(), 108u);
    MakeImageName(U16(longName), kAttrFolder, out);
    EXPECT_EQ(out.size(), 110u);
}

TEST(CheckDiscFileName, Table)
{
    struct Case {
        const char* name;
        bool strict;
        bool ok;
        const char* repaired;
        const char* reason;
    } cases[] = {
        {"my file.avi", true, false, "my_file.avi", " - bad character in filename = ' ' ."},
        {"clean.avi", true, true, "clean.avi", ""},
        {" lead.txt", true, false, "_lead.txt",
         " - the first character in the filename must be alpha-numeric."},
        {"a...b", true, false, "a__.b",
         " - the invalid character sequence \"..\"  is present in the filename"},
        {"caf\xc3\xa9.mp3", true, false, "caf_.mp3", " - bad character in filename = '\xc3\xa9' ."},
        {"caf\xc3\xa9.mp3", false, true, "caf\xc3\xa9.mp3", ""},
        {"a*b?c<d>e|f\"g/h&i", false, false, "a_b_c_d_e_f_g_h_i",
         " - bad character in filename = '&' ."},
        {"x{y}.txt", true, false, "x_y_.txt", " - bad character in filename = '}' ."},
    };
    for (const auto& c : cases) {
        const std::u16string name = U16(c.name);
        std::string reason;
        std::u16string repaired;
        EXPECT_EQ(CheckDiscFileName(&name, &reason, &repaired, c.strict), c.ok) << c.name;
        EXPECT_EQ(U8(repaired), c.repaired) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
    }
    std::string reason;
    EXPECT_FALSE(CheckDiscFileName(nullptr, &reason, nullptr, true));
    EXPECT_EQ(reason, " - name is a \"Null\" string");
    // Without a repaired copy the check stops at the first structural fault.
    const std::u16string dots = U16("a..b");
    EXPECT_FALSE(CheckDiscFileName(&dots, nullptr, nullptr, true));
}

TEST(PathOperations, Table)
{
    struct Case {
        const char* path;
        const char* parent;
        const char* name;
        const char* ext;
    } cases[] = {
        {"\\NAME.EXT", "", "NAME.EXT", "EXT"},
        {"\\dir\\sub\\file.tar.gz", "\\dir\\sub", "file.tar.gz", "gz"},
        {"\\dir.d\\noext", "\\dir.d", "noext", ""},
        {"plain", "", "plain", ""},
        {"\\dir\\", "\\dir", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(U8(ParentPath(U16(c.path))), c.parent) << c.path;
        EXPECT_EQ(U8(FileNamePart(U16(c.path))), c.name) << c.path;
        EXPECT_EQ(U8(Extension(U16(c.path))), c.ext) << c.path;
    }
}

TEST(LinuxNameForImage, WindowsForbiddenCharactersBecomeUnderscores)
{
    EXPECT_EQ(U8(LinuxNameForImage("a\\b:c*d?e\"f<g>h|i\tj")), "a_b_c_d_e_f_g_h_i_j");
    EXPECT_EQ(U8(LinuxNameForImage("\xe6\x97\xa5\xe6\x9c\xac.txt")), "\xe6\x97\xa5\xe6\x9c\xac.txt");
    // Bytes that are not UTF-8 still give a name (the source keeps its own bytes).
    EXPECT_EQ(U8(LinuxNameForImage("bad\xff.txt")), "bad\xef\xbf\xbd.txt");
}

TEST(SetNodeFile, ImagePathClashesGetNumbers)
{
    IsoFileList list;
    IsoFileNode* first = Add(list, "\\a.txt");
    IsoFileNode* second = Add(list, "\\A.TXT");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(U8(first->imagePath), "\\a.txt");
    EXPECT_EQ(U8(first->shortName), "A.TXT");
    EXPECT_EQ(U8(second->imagePath), "\\0.TXT");
    EXPECT_EQ(U8(second->shortName), "0.TXT");

    IsoFileNode* r1 = Add(list, "\\readme");
    IsoFileNode* r2 = Add(list, "\\readme");
    EXPECT_EQ(U8(r1->imagePath), "\\readme");
    EXPECT_EQ(U8(r2->imagePath), "\\readm0");

    // Clashes are found on the sanitized form; the stored path is sanitized only when numbered.
    // x@y and x#y do not clash: both stored names keep their characters. An equal name does,
    // and its numbered form is sanitized.
    IsoFileNode* at1 = Add(list, "\\x@y.txt");
    IsoFileNode* at2 = Add(list, "\\x#y.txt");
    IsoFileNode* at3 = Add(list, "\\X@Y.TXT");
    EXPECT_EQ(U8(at1->imagePath), "\\x@y.txt");
    EXPECT_EQ(U8(at2->imagePath), "\\x#y.txt");
    EXPECT_EQ(U8(at3->imagePath), "\\X_0.TXT");

    // Twelve clashes on one name: the numbers 0..11 in turn, two digits overwrite two letters.
    std::vector<std::string> paths;
    for (int i = 0; i < 13; ++i) paths.push_back(U8(Add(list, "\\FILE.TXT")->imagePath));
    EXPECT_EQ(paths[0], "\\FILE.TXT");
    EXPECT_EQ(paths[1], "\\FIL0.TXT");
    EXPECT_EQ(paths[12], "\\FI11.TXT");
}

TEST(SetNodeFile, ClashDigitsStayInTheLastComponent)
{
    IsoFileList list;
    IsoFileNode* album = Add(list, "\\Album", 0, kAttrFolder);
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) paths.push_back(U8(Add(list, "\\Album\\_.mp3", 1, 0, album)->imagePath));
    EXPECT_EQ(paths[1], "\\Album\\0.mp3");
    EXPECT_EQ(paths[10], "\\Album\\9.mp3");
    EXPECT_EQ(paths[11], "\\Album\\10.mp3");  // not "\Album10.mp3" at the top level
    IsoFileNode* last = list.Tail();
    EXPECT_EQ(last->parent, album);
}

TEST(SetNodeFile, NoFreeNumberAfter9996LeavesTheNodeBlank)
{
    IsoFileList list;
    // "\NAME" and its 9,997 numbered forms "\NAM0" .. "\9996" fill every number.
    ASSERT_TRUE(Add(list, "\\NAME"));
    for (int i = 0; i <= kMaxPathNumber; ++i) ASSERT_TRUE(Add(list, "\\NAME")) << i;
    EXPECT_EQ(U8(list.Tail()->imagePath), "\\9996");
    EXPECT_EQ(Add(list, "\\name"), nullptr);
    EXPECT_FALSE(list.Tail()->inUse);
    EXPECT_EQ(list.Tail()->status, kNodeNoFreeName);
    EXPECT_EQ(CountUsedNodes(list.Head()), kMaxPathNumber + 2);
    // The blank node is reused by the next add.
    IsoFileNode* blank = list.Tail();
    EXPECT_EQ(Add(list, "\\other"), blank);
}

TEST(SetNodeFile, ShortNamesAreUniqueAcrossTheList)
{
    IsoFileList list;
    IsoFileNode* dir = Add(list, "\\d", 0, kAttrFolder);
    std::vector<std::string> names;
    names.push_back(U8(Add(list, "\\AB.TXT")->shortName));
    names.push_back(U8(Add(list, "\\d\\ab.txt", 0, 0, dir)->shortName));
    names.push_back(U8(Add(list, "\\d\\Ab.Txt.", 0, 0, dir)->shortName));
    EXPECT_EQ(names, (std::vector<std::string>{"AB.TXT", "AB~1.TXT", "AB~2.TXT"}));

    // A name that leaves frees its short name for the next one.
    IsoFileNode* second = list.Head()->next->next;
    ASSERT_EQ(U8(second->shortName), "AB~1.TXT");
    UnlinkNode(second);
    EXPECT_EQ(U8(Add(list, "\\d\\aB.tXt", 0, 0, dir)->shortName), "AB~1.TXT");
}

TEST(SetNodeFile, ShortNameNumbersStopAt999)
{
    IsoFileList list;
    std::string last;
    for (int i = 0; i < 1002; ++i) {
        const std::string path = "\\d" + std::to_string(i) + "\\longfilename.txt";
        IsoFileNode* dir = Add(list, "\\d" + std::to_string(i), 0, kAttrFolder);
        IsoFileNode* file = Add(list, path, 0, 0, dir);
        ASSERT_TRUE(file);
        last = U8(file->shortName);
        if (i == 999) {
            EXPECT_EQ(last, "LONG~999.TXT");
        }
    }
    EXPECT_EQ(last, "LONG~999.TXT");  // past 999 the last name stays, clash or not
}

TEST(SetNodeFile, ElfSizeRule)
{
    struct Case {
        const char* path;
        std::uint64_t size, recorded;
    } cases[] = {
        {"\\BOOT.ELF", 70000, 131072},
        {"\\boot.elf", 65536, 65536},
        {"\\BOOT.ELF", 0, 0},
        {"\\BOOT.ELF", 1, 65536},
        {"\\elf.bin", 70000, 70000},
        {"\\big.elf", 4294901761ull, 4294967296ull},
    };
    for (const auto& c : cases) {
        IsoFileList list;
        IsoFileNode* n = Add(list, c.path, c.size);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->size, c.recorded) << c.path << " " << c.size;
    }
}

TEST(SetNodeFile, ChildrenFollowTheirFolderNodeNotItsPathText)
{
    IsoFileList list;
    // A folder whose name the image rules repair, and a second folder numbered for a clash.
    IsoFileNode* tagged = Add(list, "\\_2004__Album", 0, kAttrFolder);
    IsoFileNode* one = Add(list, "\\music", 0, kAttrFolder);
    IsoFileNode* two = Add(list, "\\MUSIC", 0, kAttrFolder);
    ASSERT_EQ(U8(two->imagePath), "\\MUSI0");
    IsoFileNode* a = Add(list, "\\[2004] Album\\a.mp3", 1, 0, tagged);
    IsoFileNode* b = Add(list, "\\MUSIC\\b.mp3", 1, 0, two);
    IsoFileNode* c = Add(list, "\\music\\c.mp3", 1);  // found by the folder's requested path
    EXPECT_EQ(U8(a->imagePath), "\\_2004__Album\\a.mp3");
    EXPECT_EQ(U8(b->imagePath), "\\MUSI0\\b.mp3");
    EXPECT_EQ(c->parent, one);
    EXPECT_EQ(U8(c->imagePath), "\\music\\c.mp3");
    // A folder part naming no folder: the node can never be placed.
    IsoFileNode* lost = Add(list, "\\nowhere\\d.mp3", 1);
    EXPECT_TRUE(lost->orphaned);
}

TEST(NodeList, Operations)
{
    IsoFileList list;
    IsoFileNode* head = list.Head();
    EXPECT_EQ(CountUsedNodes(head), 0);
    EXPECT_EQ(head->dataOrder, -1);
    EXPECT_EQ(GetNodeAt(head, 0), head);
    EXPECT_EQ(GetNodeAt(head, 1), nullptr);
    EXPECT_EQ(GetNodeAt(head, -1), nullptr);

    IsoFileNode* a = Add(list, "\\a");
    IsoFileNode* b = Add(list, "\\b");
    IsoFileNode* c = Add(list, "\\c");
    EXPECT_EQ(a, head);
    EXPECT_EQ(GetNodeAt(c, 2), c);  // counted from the head whatever node is given
    EXPECT_EQ(CountUsedNodes(b), 3);

    // Unplaced nodes (data order -1) are never found.
    EXPECT_EQ(FindNodeByDataOrder(head, 0), nullptr);
    ResetLayoutFields(head);
    EXPECT_EQ(FindNodeByDataOrder(head, 0), nullptr);
    EXPECT_EQ(FindNodeByDataOrder(head, -1), nullptr);
    b->dataOrder = 0;
    c->dataOrder = 1;
    EXPECT_EQ(FindNodeByDataOrder(a, 0), b);
    EXPECT_EQ(FindNodeByDataOrder(a, 1), c);
    EXPECT_EQ(FindNodeByDataOrder(a, 4), nullptr);

    UnlinkNode(b);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    EXPECT_EQ(CountUsedNodes(head), 2);

    // Unlinking the head moves the list to its next node.
    UnlinkNode(a);
    EXPECT_EQ(list.Head(), c);
    EXPECT_EQ(c->prev, nullptr);

    Add(list, "\\d");
    ClearNodeList(list.Tail());
    EXPECT_EQ(CountUsedNodes(list.Head()), 0);
    EXPECT_EQ(list.Head()->next, nullptr);
    EXPECT_FALSE(list.Head()->inUse);
    // After clearing, earlier names are free again.
    EXPECT_EQ(U8(Add(list, "\\c")->imagePath), "\\c");
}

TEST(NodeList, UnlinkingAFolderOrphansItsContents)
{
    IsoFileList list;
    IsoFileNode* dir = Add(list, "\\dir", 0, kAttrFolder);
    IsoFileNode* inside = Add(list, "\\dir\\f", 1, 0, dir);
    Add(list, "\\g");
    UnlinkNode(dir);
    EXPECT_EQ(inside->parent, nullptr);
    EXPECT_TRUE(inside->orphaned);
}

}  // namespace
