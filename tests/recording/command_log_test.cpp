// The command log: its exact lines, where it lives and how it is opened.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "recording/scsi/command_log.h"
#include "scsi_fixture.h"
#include "test_util.h"

namespace orvane::recording {
namespace {

namespace fs = std::filesystem;
using testing::Reply;

class CommandLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Asserting here ends the test before the environment variable is pointed at a directory
        // that does not exist.
        ASSERT_TRUE(tmp_.Valid());
        root_ = tmp_.Path();
        ::setenv("XDG_STATE_HOME", root_.c_str(), 1);
        logPath_ = root_ / "orvane-creator" / "aspi.log";
    }

    std::string ReadLog() const
    {
        // Binary mode keeps the bytes exactly as written, so the expected text is compared newline
        // for newline.
        std::ifstream in(logPath_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    orvane::test::TempDir tmp_{"scsi-log"};
    fs::path root_;
    fs::path logPath_;
};

// Each entry is the a:t:l address and opcode name, then the CDB bytes each followed by a space
// (hence the trailing space), then six status bytes without one, then a blank line.
TEST_F(CommandLogTest, WritesEachCommandWithItsCdbAndStatus)
{
    CommandLog log;
    ASSERT_TRUE(log.Open());
    platform::FakeClock clock;
    testing::ScriptedTransport transport(&clock);
    testing::PlainRecorder device({&transport, &clock, &log}, testing::Description(1, 2, 0));

    device.TestUnitReady();
    // A queued reply answers the next command; here the check condition shows up in the MODE
    // SELECT status line as 04h 00h 02h followed by the sense bytes 05h 26h 00h.
    transport.Queue(Reply::Check(0x05, 0x26, 0x00));
    uint8_t page[16] = {};
    // The 16-byte page appears as 10h in the last length byte of the CDB, and the true flag as 10h
    // in byte 1.
    device.ModeSelect10(page, sizeof page, true);
    const uint8_t vendor[10] = {0xE6, 0, 0, 4};
    // A vendor opcode is still logged with all ten CDB bytes, under the name UNKNOWN.
    device.ExecuteCommand(0, vendor, 10, nullptr, 0);
    transport.Queue(Reply::Status(0x04, 0, 0x08));  // busy once: one entry all the same
    device.SetCdSpeed(255, 10);
    // Closing before ReadLog makes sure every entry has reached the file.
    log.Close();

    EXPECT_EQ(ReadLog(),
              "1:2:0 - TEST UNIT READY\n"
              "  CDB Contents: 00h 00h 00h 00h 00h 00h \n"
              "  ASPI Status : 01h 00h 00h 00h 00h 00h\n"
              "\n"
              "1:2:0 - MODE SELECT 10\n"
              "  CDB Contents: 55h 10h 00h 00h 00h 00h 00h 00h 10h 00h \n"
              "  ASPI Status : 04h 00h 02h 05h 26h 00h\n"
              "\n"
              "1:2:0 - UNKNOWN\n"
              "  CDB Contents: E6h 00h 00h 04h 00h 00h 00h 00h 00h 00h \n"
              "  ASPI Status : 01h 00h 00h 00h 00h 00h\n"
              "\n"
              "1:2:0 - SET CD SPEED\n"
              "  CDB Contents: BBh 00h FFh FFh 0Dh C8h 00h 00h 00h 00h 00h 00h \n"
              "  ASPI Status : 01h 00h 00h 00h 00h 00h\n"
              "\n");
}

TEST_F(CommandLogTest, IsPrivateAndEmptiedAtEachStart)
{
    {
        CommandLog log;
        ASSERT_TRUE(log.Open());
        // No Close here: leaving the scope destroys the log, and the next line checks that what
        // was written is in the file.
        log.LogStatus(StatusBytes{1, 2, 3, 4, 5, 6});
    }
    EXPECT_FALSE(ReadLog().empty());
    struct stat st {};
    ASSERT_EQ(::stat(logPath_.c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits; the file must be readable and writable by
    // its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CommandLog again;
    ASSERT_TRUE(again.Open());
    again.Close();
    // Opening a second time truncates the file, so a start with no commands leaves it empty.
    EXPECT_EQ(ReadLog(), "");
}

TEST_F(CommandLogTest, RefusesASymlinkInItsPlace)
{
    fs::create_directories(logPath_.parent_path());
    const fs::path victim = root_ / "victim";
    std::ofstream(victim) << "keep me";
    // The link named by logPath_ points at victim; Open must fail rather than write through the
    // link, and victim keeps its text.
    fs::create_symlink(victim, logPath_);

    CommandLog log;
    EXPECT_FALSE(log.Open());
    std::ifstream in(victim);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");

    // Without a log the engine simply runs on.
    platform::FakeClock clock;
    testing::ScriptedTransport transport(&clock);
    testing::PlainRecorder device({&transport, &clock, &log}, testing::Description());
    EXPECT_EQ(device.TestUnitReady(), 1);
}

// Listed standard opcodes get their names; unlisted standard ones and every vendor opcode get
// UNKNOWN.
TEST(OpcodeNames, NamesStandardOpcodesAndNoVendorOnes)
{
    struct {
        uint8_t opcode;
        const char* name;
    } cases[] = {
        // clang-format off
        {0x00, "TEST UNIT READY"},  {0x03, "REQUEST SENSE"},
        {0x1E, "PREVENT/ALLOW MEDIUM REMOVAL"},
        {0x2A, "WRITE 10"},         {0x35, "SYNCHRONIZE CACHE"},
        {0x43, "READ TOC"},         {0x51, "READ DISC INFORMATION"},
        {0x5B, "CLOSE TRACK/SESSION"}, {0x5D, "SEND CUE SHEET"},
        {0xA1, "BLANK"},            {0xBB, "SET CD SPEED"},
        {0xBE, "READ CD"},          {0xD8, "READ CDDA"},
        {0xD9, "READ CDDA MSF"},    {0x02, "UNKNOWN"},
        {0x5E, "UNKNOWN"},          {0xFF, "UNKNOWN"},
        // clang-format on
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ScsiOpcodeName(c.opcode), c.name) << int{c.opcode};
    for (int op = 0xE0; op <= 0xF5; ++op)
        EXPECT_STREQ(ScsiOpcodeName(static_cast<uint8_t>(op)), "UNKNOWN") << op;
}

}  // namespace
}  // namespace orvane::recording
