// The error texts and the error record: table order and first-match look-up, and the typed
// formatting that fills a text with a record's arguments.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "recording/scsi/error_table.h"
#include "recording/scsi/msgvec.h"

namespace orvane::recording {
namespace {

// Each case pairs a code with the exact text expected for it, including codes for which the empty
// text is expected.
TEST(ErrorTable, LooksUpTextsByCode)
{
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {1, "Success!"},
        {0, "Failure!"},
        {-100, "User aborted operation!"},
        {-1, "Unable to initialize the ASPI manager"},
        {-5, "ASPI request aborted (%02lXh %02lXh %02lXh)"},
        {-39, "Device contains no disc or is not ready (%02lXh %02lXh %02lXh %02lXh %02lXh %02lXh)"},
        {-49, "Unexpected SENSE error"},
        {-105, "'%s' command failed on device %lu:%lu:%lu"},
        {-108, "Unable to open file \"%s\""},
        {-110, "Unable to find or open file"},
        {-112, "Unexpected failure reading file (end-of-file?)"},
        {-120, "Unexpected jitter correction failure"},
        {-143, "Bugcheck - Invalid block length specified"},  // the first of its two rows
        {-155, "Image files larger than 4 gigabytes are not supported!"},
        {-220, "Unable to open disc transporter communications port"},
        {-319, "Unable to reserve track"},
        {-426, "No starting INDEX was defined for the last track in the cuesheet"},
        // Codes no row holds give the empty text, never a null pointer.
        {-134, ""},
        {-137, ""},
        {-999, ""},
        {2, ""},
    };
    for (const Case& c : cases) {
        const char* text = GetEngineErrorText(c.code);
        // Checked first, because comparing a null pointer as a string would not report the code.
        ASSERT_NE(text, nullptr) << c.code;
        EXPECT_STREQ(text, c.text) << c.code;
    }
}

// The table has 166 rows. It starts with 1, 0 and -100 and ends with -426, so it is not sorted by
// code.
TEST(ErrorTable, KeepsItsOwnOrderWithTheDuplicateRowAfterTheFirst)
{
    ASSERT_EQ(ErrorTextTable.size(), 166u);
    EXPECT_EQ(ErrorTextTable.front().code, 1);
    EXPECT_EQ(ErrorTextTable[1].code, 0);
    EXPECT_EQ(ErrorTextTable[2].code, -100);
    EXPECT_EQ(ErrorTextTable.back().code, -426);

    // Finds the row holding both this code and this text, or returns -1.
    auto index = [](int code, const char* text) {
        for (size_t i = 0; i < ErrorTextTable.size(); ++i)
            if (ErrorTextTable[i].code == code && std::string(ErrorTextTable[i].text) == text)
                return static_cast<long>(i);
        return -1L;
    };
    // -112 comes before -110, another sign that the rows keep their own order.
    EXPECT_LT(index(-112, "Unexpected failure reading file (end-of-file?)"),
              index(-110, "Unable to find or open file"));
    const long first = index(-143, "Bugcheck - Invalid block length specified");
    const long second = index(-143, "Cuesheet contains an illegal block length");
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_LT(first, second);
    // The second -143 row sits directly after the -314 row.
    EXPECT_EQ(index(-314, "Cuesheet was rejected by the CDROM recorder") + 1, second);
    // The look-up stops at the first matching row, so -143 resolves to its first text.
    EXPECT_EQ(FindErrorEntry(-143), &ErrorTextTable[first]);

    // Every other code has exactly one row.
    std::multiset<int> codes;
    for (const ErrorTextEntry& row : ErrorTextTable)
        codes.insert(row.code);
    for (int code : codes)
        EXPECT_EQ(codes.count(code), code == -143 ? 2u : 1u) << code;
}

// Only the codes listed below take main arguments. -105 takes four: a text and three numbers.
TEST(ErrorTable, ArgumentCountsDescribeTheMainArguments)
{
    for (const ErrorTextEntry& row : ErrorTextTable) {
        int expected = 0;
        switch (row.code) {
        // clang-format off
        case -101: case -108: case -109: case -114: case -116: expected = 1; break;
        // clang-format on
        case -105: expected = 4; break;
        // clang-format off
        case -106: case -107: expected = 5; break;
            // clang-format on
        }
        EXPECT_EQ(row.argCount, expected) << row.code;
    }
}

// MakeError takes the main code and arguments, then the second code and its arguments. Here -105
// is filled as "'%s' ... %lu:%lu:%lu", and -42's six values print as two-digit hex.
TEST(ErrorRecord, CommandFailureReadsAsTheClientShowsIt)
{
    const MSGVEC e = MakeError(-105, {"MODE SELECT", 0, 1, 0}, -42,
                               {0x04, 0x00, 0x02, 0x05, 0x26, 0x00});
    EXPECT_EQ(e.argCount, 4);
    EXPECT_EQ(e.secondArgCount, 6);
    EXPECT_EQ(e.MainText(), "'MODE SELECT' command failed on device 0:1:0");
    EXPECT_EQ(e.SecondText(), "Illegal command request (04h 00h 02h 05h 26h 00h)");
    // what() gives the unformatted table text, not the filled-in one.
    EXPECT_STREQ(e.what(), "'%s' command failed on device %lu:%lu:%lu");
}

TEST(ErrorRecord, ThrowsByValueWithUnusedEntriesZero)
{
    try {
        // Only the first argument is given; every other slot must come out as 0.
        ThrowError(-108, {std::string("/tmp/a b/%s%n.wav")}, 0);
        FAIL() << "nothing thrown";
    } catch (const MSGVEC& e) {
        EXPECT_EQ(e.code, -108);
        EXPECT_EQ(e.secondCode, 0);
        EXPECT_EQ(e.secondArgCount, 0);
        // A path is text, never a format: its own '%' signs are printed as they stand.
        EXPECT_EQ(e.MainText(), "Unable to open file \"/tmp/a b/%s%n.wav\"");
        // A second code of 0 reads as the failure text.
        EXPECT_EQ(e.SecondText(), "Failure!");
        for (int i = 1; i < MSGVEC::kMaxArgs; ++i)
            EXPECT_EQ(e.args[i], MsgArg(0));
        for (const MsgArg& a : e.secondArgs)
            EXPECT_EQ(a, MsgArg(0));
    }
    // A record without a cause carries 1 as its second code.
    const MSGVEC plain = MakeError(-111);
    EXPECT_EQ(plain.secondCode, 1);
    EXPECT_EQ(plain.SecondText(), "Success!");
}

TEST(ErrorRecord, KeepsAtMostEightArguments)
{
    // Ten arguments are given, but only eight are kept.
    const MSGVEC e = MakeError(-101, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(e.argCount, 8);
    EXPECT_EQ(e.args[7], MsgArg(8));
}

// The cases cover how each conversion is filled. %02lX pads to two uppercase hex digits, so 0x4
// prints "04" and 0xAB prints "AB", and %lu prints the full unsigned value 4294967295. "%%"
// becomes "%", while a lone trailing "%" or an unknown conversion such as "%q" is kept as written.
TEST(ErrorFormatting, FillsConversionsByKindAndNeverMisreads)
{
    struct Case {
        const char* format;
        std::vector<MsgArg> args;
        const char* expected;
    } cases[] = {
        {"%s", {"hello"}, "hello"},
        {"sectors %lu to %lu", {150u, 4294967295u}, "sectors 150 to 4294967295"},
        {"(%02lXh %02lXh)", {0x4, 0xAB}, "(04h ABh)"},
        // A number where a text belongs, or the other way round, shows as "?".
        {"'%s' on %lu", {7, "x"}, "'?' on ?"},
        // Missing arguments count as zero / empty.
        {"%lu:%lu [%s]", {3}, "3:0 []"},
        {"100%% done", {}, "100% done"},
        {"trailing %", {}, "trailing %"},
        {"odd %q conversion", {}, "odd %q conversion"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatEngineText(c.format, c.args), c.expected) << c.format;
}

}  // namespace
}  // namespace orvane::recording
