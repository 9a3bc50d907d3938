// The text table loader on byte-level files: line reading, number parsing, the end-of-file rules
// and the decoding of each text.

#include "ui/message_box_service.h"
#include "ui/string_table.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

using namespace orvane::ui;

namespace {

// The text the loader returns when it cannot open the file. It is compared word for word with what
// Report collects, and each failed open must produce exactly one of it.
const QString kMissing = QStringLiteral("String table not present");
const QString kUnreadable = QStringLiteral("Error reading string table");

// Records the boxes shown instead of showing them.
class RecordingMessageBox : public MessageBoxService {
public:
    // Stores the text and the type together, one element each, so shown and types always keep
    // equal length. Returning IDOK answers every box without anyone clicking.
    int Show(const QString& text, unsigned type) override
    {
        shown.push_back(text);
        types.push_back(type);
        return IDOK;
    }
    // Every test expects this to stay empty: the loader hands its failure text back as a return
    // value and must raise no box through this service.
    std::vector<QString> shown;
    std::vector<unsigned> types;
};

// The cast is needed because a char8_t pointer does not convert to const char* implicitly, and
// fromUtf8 takes plain char bytes.
QString U(const char8_t* utf8)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(utf8));
}

// A zero or negative count gives an empty string, because the loop never runs. Used to build texts
// of exact byte lengths: Repeat("x", 1022) + "y" is 1023 bytes.
std::string Repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

class StringTableLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops the test if no temporary directory could be made, because Load writes every table
        // file into it.
        ASSERT_TRUE(dir_.isValid());
        // Puts the recording service in place before any load and keeps the one it replaces, so
        // TearDown can restore it and no box reaches the screen.
        previous_ = SetMessageBoxService(&boxes_);
        // g_strTable is global and outlives each fixture, so it is emptied here; otherwise texts
        // left by an earlier test could pass as loaded ones.
        ClearTable();
    }
    void TearDown() override
    {
        SetMessageBoxService(previous_);
        ClearTable();
    }
    static void ClearTable()
    {
        // Empties each entry in place, which gives ExpectTable a blank table for its check that
        // unlisted entries are empty.
        for (QString& entry : g_strTable)
            entry.clear();
    }

    // Writes `bytes` as a table file, loads it and returns its path.
    QString Load(const std::string& bytes)
    {
        // Every call uses the same file name. The Truncate flag below drops the previous case's
        // bytes, so a shorter file never inherits a longer file's tail.
        const QString path = dir_.filePath(QStringLiteral("StringTable.dat"));
        QFile file(path);
        // EXPECT is used rather than ASSERT because gtest's fatal assertions only compile in
        // functions that return void, and Load returns the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
        file.close();
        // Each call makes a fresh loader, so no loader state carries from one case to the next.
        // The returned failure text, empty on success, goes to Report.
        Report(CStringTableLoader().LoadStringTable(path));
        return path;
    }
    // What the loader said it had to tell (it shows no box itself).
    void Report(const QString& failure)
    {
        // An empty string means the load succeeded, so only non-empty texts are recorded. A case
        // that lists no messages therefore expects reported_ to stay empty.
        if (!failure.isEmpty())
            reported_.push_back(failure);
    }

    // Every entry of `expected` holds its text and every other entry is empty.
    static void ExpectTable(const std::map<int, QString>& expected)
    {
        // Walks every index below kStringTableSize, not just the expected ones, so a stray text in
        // any other entry also fails, with the entry number in the message.
        for (int n = 0; n < kStringTableSize; ++n) {
            const auto it = expected.find(n);
            // An index missing from the map must hold an empty text.
            const QString want = it == expected.end() ? QString() : it->second;
            EXPECT_EQ(g_strTable[std::size_t(n)], want) << "entry " << n;
        }
    }

    QTemporaryDir dir_;
    RecordingMessageBox boxes_;
    // The service that was in place before SetUp; TearDown restores it.
    MessageBoxService* previous_ = nullptr;
    // Failure texts collected by Report, in the order the loads returned them.
    std::vector<QString> reported_;
};

// One row of the byte-level table: bytes is the whole file, entries lists every index expected to
// be non-empty, and messages lists the failure texts expected from that single load, empty when it
// should succeed.
struct LoaderCase {
    const char* name;
    std::string bytes;
    std::map<int, QString> entries;
    std::vector<QString> messages;
};

TEST_F(StringTableLoaderTest, LoadsByteLevelCases)
{
    // The two texts differ only in their final byte and length, so a cut at 1023 bytes shows in
    // whether the trailing z survives.
    const std::string text1023 = Repeat("x", 1022) + "y";
    const std::string text1024 = Repeat("x", 1023) + "z";
    // 512 two-byte characters: the 1023-byte cut falls between a lead byte and its trail byte.
    const std::string hiragana1024 = Repeat("\x82\xa0", 512);

    const LoaderCase cases[] = {
        {"plain file", "3\r\n1\r\none\r\n3\r\nthree\r\n", {{1, "one"}, {3, "three"}}, {}},
        {"pairs in any order, a later pair replaces",
         "9\r\n5\r\nfirst\r\n2\r\ntwo\r\n5\r\nsecond\r\n9\r\nnine\r\n",
         {{2, "two"}, {5, "second"}, {9, "nine"}},
         {}},
        {"pair L in the middle ends loading",
         "2\r\n1\r\none\r\n2\r\ntwo\r\n3\r\nthree\r\n",
         {{1, "one"}, {2, "two"}},
         {}},
        {"line 1 without digits: L is 0 and pair 0 ends loading",
         "none\r\n4\r\nfour\r\n0\r\nzero\r\n6\r\nsix\r\n",
         {{4, "four"}, {0, "zero"}},
         {}},
        {"L of 0 and no pair 0: the end of the file is no error",
         "\r\n4\r\nfour\r\n6\r\nsix\r\n",
         {{4, "four"}, {6, "six"}},
         {}},
        {"last pair without its line end is still complete when it is L",
         "2\r\n1\r\none\r\n2\r\ntwo",
         {{1, "one"}, {2, "two"}},
         {}},
        {"file ends before L: earlier pairs stay, the cut-off pair is lost",
         "5\r\n1\r\none\r\n2\r\ntwo",
         {{1, "one"}},
         {kUnreadable}},
        {"file ends on a line end before L", "5\r\n1\r\none\r\n2\r\ntwo\r\n",
         // clang-format off
         {{1, "one"}, {2, "two"}}, {kUnreadable}},
        // clang-format on
        {"empty file", "", {}, {kUnreadable}},
        {"line 1 only, without its line end", "177", {}, {kUnreadable}},
        {"line 1 only", "177\r\n", {}, {kUnreadable}},
        {"numbers outside the table are skipped, later pairs still load",
         "7\r\n1000\r\nX\r\n-1\r\nY\r\n99999999999\r\nZ\r\n999\r\nlast\r\n7\r\nseven\r\n",
         {{7, "seven"}, {999, "last"}},
         {}},
        {"an L beyond the table is never reached", "99999999999\r\n3\r\nthree\r\n", {{3, "three"}}, {kUnreadable}},
        {"a negative L is never reached; entry 0 is not blanked at the end",
         "-1\r\n0\r\nzero\r\n",
         {{0, "zero"}},
         {}},
        {"numbers read like atoi", "12\r\n +12abc\r\ntwelve\r\n", {{12, "twelve"}}, {}},
        {"a text of exactly 1023 bytes stays whole and in step",
         "2\r\n1\r\n" + text1023 + "\r\n2\r\ntwo\r\n",
         {{1, QString::fromLatin1(text1023)}, {2, "two"}},
         {}},
        {"a longer text keeps 1023 bytes and the pairs after it stay in step",
         "2\r\n1\r\n" + text1024 + Repeat("w", 3000) + "\r\n2\r\ntwo\r\n",
         {{1, QString::fromLatin1(text1024.substr(0, 1023))}, {2, "two"}},
         {}},
        {"a long text is cut between characters, never inside one",
         "2\r\n1\r\n" + hiragana1024 + "\r\n2\r\ntwo\r\n",
         {{1, QString(511, QChar(0x3042))}, {2, "two"}},
         {}},
        {"a CR inside a text keeps the CR and drops the byte after it",
         "1\r\n1\r\nab\rXcd\r\n",
         {{1, "ab\rcd"}},
         {}},
        {"a file ending right after a CR keeps the CR", "1\r\n1\r\nab\r", {{1, "ab\r"}}, {}},
        {"LF-only line ends make one long line 1: nothing loads",
         "2\n1\none\n2\ntwo\n" + Repeat("filler\n", 300),
         {},
         {kUnreadable}},
        {"code page 932: wave dash, backslash, tilde, circled one, half-width katakana",
         "1\r\n1\r\n\x81\x60|\\|~|\x87\x40|\xb1\r\n",
         {{1, U(u8"～|\\|~|①|ｱ")}},
         {}},
        {"invalid bytes become U+FFFD and the rest of the text stays",
         "1\r\n1\r\na\x81 b\x85\x40"
         "c\x80"
         "d\xff"
         "e\x82\r\n",
         {{1, U(u8"a\uFFFD b\uFFFDc\uFFFDd\uFFFDe\uFFFD")}},
         {}},
        {"a zero byte ends a text", std::string("2\r\n1\r\nab\0cd\r\n2\r\ntwo\r\n", 21),
         // clang-format off
         {{1, "ab"}, {2, "two"}}, {}},
        // clang-format on
        {"control bytes keep their ASCII meaning", "1\r\n1\r\n\x1a\x1c\x7f\r\n", {{1, "\x1a\x1c\x7f"}}, {}},
    };

    // All cases share one fixture, so the table and reported_ are cleared before each load.
    // SCOPED_TRACE puts the case's name on any failure.
    for (const LoaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClearTable();
        reported_.clear();
        Load(c.bytes);
        ExpectTable(c.entries);
        EXPECT_EQ(reported_, c.messages);
        EXPECT_TRUE(boxes_.shown.empty());
    }
}

TEST_F(StringTableLoaderTest, MissingOrUnopenableFileSaysSoOnceAndLoadsNothing)
{
    // A path that does not exist and a directory, which cannot be opened as a file; both must give
    // the same single message.
    const QString paths[] = {
        dir_.filePath(QStringLiteral("absent.dat")),
        dir_.path(),  // a folder, not a file
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        reported_.clear();
        Report(CStringTableLoader().LoadStringTable(path));
        // Exactly one kMissing and nothing else; no unreadable message may follow it.
        EXPECT_EQ(reported_, std::vector<QString>{kMissing});
        EXPECT_TRUE(boxes_.shown.empty());
        // An empty map means the failed load must leave every entry empty.
        ExpectTable({});
    }
}

// The line reader on its own: what each call returns and when it reports the end of the file.
TEST(ReadTextLine, SplitsLinesByTheByteRules)
{
    struct Line {
        std::string text;
        bool endOfFile;
    };
    const struct {
        const char* name;
        std::string bytes;
        // The most bytes one call may keep; the buffer gets one more for the terminating zero.
        int capacity;
        std::vector<Line> lines;
    } cases[] = {
        {"CR LF lines", "ab\r\n\r\ncd\r\n", 8, {{"ab", false}, {"", false}, {"cd", false}, {"", true}}},
        {"last line without its end", "ab\r\ncd", 8, {{"ab", false}, {"cd", true}}},
        {"lone LF is ordinary", "a\nb\r\n", 8, {{"a\nb", false}, {"", true}}},
        {"CR then another byte", "a\rbc\r\n", 8, {{"a\rc", false}, {"", true}}},
        {"CR CR LF: the second CR is dropped, the LF is ordinary", "a\r\r\nb\r\n", 8, {{"a\r\nb", false}, {"", true}}},
        {"CR at the end", "a\r", 8, {{"a\r", true}}},
        {"line of exactly the capacity", "abcd\r\nef\r\n", 4, {{"abcd", false}, {"ef", false}, {"", true}}},
        {"longer line: the rest is skipped", "abcdefg\r\nh\r\n", 4, {{"abcd", false}, {"h", false}, {"", true}}},
        {"skipping follows the CR rule", "abcde\r\r\nf\r\ng\r\n", 4, {{"abcd", false}, {"g", false}, {"", true}}},
        {"longer last line", "abcdefg", 4, {{"abcd", true}}},
        {"cut inside a two-byte character", "a\x82\xa0\x82\xa0\r\n", 4, {{"a\x82\xa0", false}, {"", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A QBuffer over memory gives each case a fresh device that starts at position zero.
        QByteArray data(c.bytes.data(), qsizetype(c.bytes.size()));
        QBuffer file(&data);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Declared once per case and passed to every call, so each expected flag is checked
        // against the value left by that call.
        bool endOfFile = false;
        for (const Line& want : c.lines) {
            // Filled with '#' so that a missing terminator or a write past the returned length
            // shows up. For example, "abcdefg\r\nh\r\n" at capacity 4 must give "abcd" and then
            // "h".
            std::vector<char> buffer(std::size_t(c.capacity) + 1, '#');
            const int length = ReadTextLine(&file, buffer.data(), c.capacity, endOfFile);
            EXPECT_EQ(std::string(buffer.data(), std::size_t(length)), want.text);
            // The zero must sit right after the returned length, even when the line filled the
            // whole capacity.
            EXPECT_EQ(buffer[std::size_t(length)], '\0');
            EXPECT_EQ(endOfFile, want.endOfFile);
        }
    }
}

TEST(ReadTextLine, IgnoresMissingArguments)
{
    QByteArray data("abc\r\n");
    QBuffer file(&data);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Pre-filled text: a null device, a null buffer or a zero capacity must return 0 and leave the
    // buffer, the flag and the device position untouched.
    char buffer[8] = "unset";
    bool endOfFile = false;
    EXPECT_EQ(ReadTextLine(nullptr, buffer, 7, endOfFile), 0);
    EXPECT_EQ(ReadTextLine(&file, nullptr, 7, endOfFile), 0);
    EXPECT_EQ(ReadTextLine(&file, buffer, 0, endOfFile), 0);
    EXPECT_STREQ(buffer, "unset");
    EXPECT_FALSE(endOfFile);
    // Still at position 0, which proves the call with a valid device returned before reading any
    // byte.
    EXPECT_EQ(file.pos(), 0);
}

// Values beyond int clamp to INT_MAX or INT_MIN instead of wrapping. Leading whitespace and one
// sign are accepted; a second sign, or a space after the sign, gives 0.
TEST(ParseEntryNumber, ReadsLikeAtoiAndSaturates)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"177", 177},
        {" +12abc", 12},
        {"\t\v\f-7 8", -7},
        {"0012", 12},
        {"- 5", 0},
        {"+-5", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-99999999999999999999999", INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseEntryNumber(c.text), c.value) << '"' << c.text << '"';
    // A null pointer reads as 0, the same as an empty string.
    EXPECT_EQ(ParseEntryNumber(nullptr), 0);
}

TEST(DialogFont, IsTheRestOfTheCommandLineOrTheDefault)
{
    // With only the program name, or no arguments at all, the default face is returned.
    EXPECT_EQ(DialogFontFromArguments({QStringLiteral("orvane-creator")}), QStringLiteral("MS Shell Dlg"));
    EXPECT_EQ(DialogFontFromArguments({}), QStringLiteral("MS Shell Dlg"));
    EXPECT_EQ(DialogFontFromArguments({QStringLiteral("prog"), QStringLiteral("IPAGothic")}),
              QStringLiteral("IPAGothic"));
    // Arguments after the first are joined with single spaces, so a face name that contains spaces
    // can be given unquoted.
    EXPECT_EQ(DialogFontFromArguments(
                  {QStringLiteral("prog"), QStringLiteral("IPA"), QStringLiteral("P"), QStringLiteral("Gothic")}),
              QStringLiteral("IPA P Gothic"));
}

TEST(TableText, IsEmptyOutsideTheTable)
{
    // Writes the global table directly, without the loader, and clears both entries at the end so
    // later tests start from a blank table.
    g_strTable[0] = QStringLiteral("zero");
    g_strTable[999] = QStringLiteral("last");
    EXPECT_EQ(TableText(0), QStringLiteral("zero"));
    EXPECT_EQ(TableText(999), QStringLiteral("last"));
    // Indices outside the table, down to INT_MIN, give an empty text.
    EXPECT_TRUE(TableText(-1).isEmpty());
    EXPECT_TRUE(TableText(1000).isEmpty());
    EXPECT_TRUE(TableText(INT_MIN).isEmpty());
    g_strTable[0].clear();
    g_strTable[999].clear();
}

}  // namespace
