// engine-cli as a person would run it, with the emulated recorder switched on.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/scsi/emulated_recorder.h"
#include "recording/families/mmc/mmc_models.h"
#include "recording/write/tao_writer.h"
#include "recording/write/track_source.h"
#include "test_util.h"

namespace {

using CliRun = orvane::test::ShellRun;
using orvane::test::Quote;
using orvane::test::Shell;

// Fixture that runs the built engine-cli through the shell in a private work folder, with the
// emulated recorder's disc in one subfolder and XDG_STATE_HOME in another, so no test touches the
// user's own state; tests are skipped when the binary was not built.
class EngineCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The binary is looked up beside the test binaries.
        cli_ = std::filesystem::path(orvane::test::BinDir()) / "engine-cli";
        if (!std::filesystem::exists(cli_)) GTEST_SKIP() << "engine-cli is not built";
        ASSERT_TRUE(dir_.Valid());
        // Both folders must exist before the first run, since Cli points the recorder and the
        // state variable at them.
        std::filesystem::create_directory(dir_.Path() / "disc");
        std::filesystem::create_directory(dir_.Path() / "state");
    }
    // Runs against the default disc folder.
    CliRun Cli(const std::string& args) { return Cli(args, dir_.Path() / "disc"); }
    // The same with the emulated recorder's disc kept in DISC.
    CliRun Cli(const std::string& args, const std::filesystem::path& disc)
    {
        // The variables prefix only this one command; every path is quoted because folder names
        // may hold spaces or control characters. Standard error is discarded, so out holds only
        // standard output.
        return Shell("ORVANE_EMULATED_RECORDER_INSTANT=1 ORVANE_EMULATED_RECORDER=" + Quote(disc) +
                     " XDG_STATE_HOME=" + Quote(dir_.Path() / "state") + " " + Quote(cli_) + " " +
                     args + " 2>/dev/null");
    }

    std::filesystem::path cli_;
    // Created for each test and the root of every path below; SetUp asserts that it is valid.
    orvane::platform::PrivateWorkDir dir_{"engine-cli-test"};
};

TEST_F(EngineCli, ListsTheEmulatedRecorder)
{
    const CliRun run = Cli("list");
    ASSERT_EQ(run.status, 0) << run.out;
    // The emulated recorder's adapter comes after the machine's own, so its number varies.
    const std::string tail = ":0:0 recorder 0x0f07 EMULATED CRD-BP1500P\n";
    const size_t at = run.out.find(tail);
    ASSERT_NE(at, std::string::npos) << run.out;
    // With no newline before the match the line starts at offset 0; otherwise it starts just after
    // that newline.
    const size_t lineStart = run.out.rfind('\n', at) == std::string::npos ? 0 : run.out.rfind('\n', at) + 1;
    const std::string adapter = run.out.substr(lineStart, at - lineStart);
    ASSERT_FALSE(adapter.empty());
    // The adapter must be a non-empty run of digits and nothing else.
    EXPECT_EQ(adapter.find_first_not_of("0123456789"), std::string::npos) << adapter;
    // Below it, the recorder's root: the emulated drive has its disc folder for a device node.
    EXPECT_EQ(run.out.substr(at + tail.size()).rfind("    node " + (dir_.Path() / "disc").string() + "\n", 0), 0u)
        << run.out;

    // The adapter found in the list must address the same drive for status.
    const CliRun status = Cli("status " + adapter + ":0:0");
    EXPECT_EQ(status.status, 0) << status.out;
    EXPECT_NE(status.out.find("media kind: "), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("disc status: "), std::string::npos) << status.out;

    // The command log went to the private state folder.
    EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "state" / "orvane-creator" / "aspi.log"));
}

// A path is printed as it is, in whatever characters its folders are named (a developer's clone in
// a folder of accented or Japanese words); only the control characters that would steer the
// terminal are masked.
TEST_F(EngineCli, PrintsTheNodeAsItsPathIs)
{
    // Each pair holds a folder name and the text the list should show for it: UTF-8 letters stay,
    // while tab, escape, DEL and the two-byte C1 control 0xC2 0x9B each become one question mark.
    // The last literal is split after \x9b because a hex escape would otherwise swallow the
    // following 2.
    const std::pair<const char*, const char*> folders[] = {
        {"Mes projets \u00e9t\u00e9 \u65e5\u672c", "Mes projets \u00e9t\u00e9 \u65e5\u672c"},
        {"tab\there", "tab?here"},
        {"\x1b[2Jclear", "?[2Jclear"},
        {"del\x7f", "del?"},
        {"csi\xc2\x9b"
         "2J",
         "csi?2J"},
    };
    for (const auto& [name, shown] : folders) {
        SCOPED_TRACE(name);
        const std::filesystem::path disc = dir_.Path() / name;
        // create_directory returns false for a folder that already exists, so each name must be
        // new in the work folder.
        ASSERT_TRUE(std::filesystem::create_directory(disc));
        const CliRun run = Cli("list", disc);
        ASSERT_EQ(run.status, 0) << run.out;
        // The shown path is the work folder joined with the masked name, printed on the node line.
        EXPECT_NE(run.out.find("    node " + (dir_.Path() / shown).string() + "\n"), std::string::npos) << run.out;
    }
}

TEST_F(EngineCli, ClassesNamesEveryDriverIdOnce)
{
    const CliRun run = Cli("classes");
    ASSERT_EQ(run.status, 0) << run.out;
    std::map<unsigned, std::string> classes;  // id -> rest of the line
    std::istringstream lines(run.out);
    unsigned previous = 0;
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        // Each line is "0x", four hex digits, a space and the class name, so it is at least 8
        // characters long.
        ASSERT_TRUE(line.size() > 7 && line.compare(0, 2, "0x") == 0 && line[6] == ' ');
        // Exactly four lowercase hex digits fill offsets 2 to 5.
        ASSERT_EQ(line.find_first_not_of("0123456789abcdef", 2), 6u);
        const unsigned id = std::stoul(line.substr(2, 4), nullptr, 16);
        // Requiring each id to exceed the last proves both the ascending order and that no id
        // repeats.
        EXPECT_TRUE(classes.empty() || id > previous) << "ids ascend, each once";
        previous = id;
        const std::string name = line.substr(7);
        // Class names are letters and digits only.
        EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
                  std::string::npos);
        classes[id] = name;
    }
    // 254 ids with a driver and 0x010c, which the recorder table names but no family serves.
    EXPECT_EQ(classes.size(), 255u);
    // A sample of ids with their class names; "none" is what the listing shows for the id no
    // family serves.
    const std::pair<unsigned, const char*> expected[] = {
        // clang-format off
        {0x0000, "ScsiDevice"},       {0x0001, "GenericReader"},
        {0x0404, "MmcRecorder0404"},  {0x0e01, "MmcRecorder0E01"},
        {0x0f07, "MmcRecorder"},  {0x010c, "none"},
        {0x0501, "ScsiDevice"},       {0x0900, "MmcDvdRecorder"},
        {0x0700, "Group07Recorder"},  {0x1004, "Group10Recorder"},  {0x1300, "Group13Recorder"},
        {0x1000, "Group10RecorderA"}, {0x202e, "GenericMmcDevice"},
        // clang-format on
    };
    // operator[] inserts an empty name for an id that was never listed, so a missing id fails as a
    // mismatch against "".
    for (const auto& [id, rest] : expected) EXPECT_EQ(classes[id], rest) << std::hex << id;
    // The subcode and legacy cue recorders, each model class by the lowest id it serves.
    const std::pair<unsigned, const char*> vendorClasses[] = {
        // clang-format off
        {0x0400, "SubcodeRecorder"},       {0x0402, "SubcodeRecorder"},
        {0x0403, "SubcodeRecorder0403"},   {0x1100, "SubcodeRecorder1100"},
        {0x1101, "SubcodeRecorder1101"},   {0x0300, "LegacyCueRecorder"},
        {0x0500, "LegacyCueRecorder0500"}, {0x0a00, "LegacyCueRecorder0A00"},
        {0x0a01, "LegacyCueRecorder0A00"}, {0x0a02, "LegacyCueRecorder0A02"},
        {0x0a03, "LegacyCueRecorder0A03"}, {0x0b00, "LegacyCueRecorder0B00"},
        {0x0e00, "LegacyCueRecorder0E00"},
        // clang-format on
    };
    // Several ids share one class name here, so names are not unique even though ids are.
    for (const auto& [id, rest] : vendorClasses) EXPECT_EQ(classes[id], rest) << std::hex << id;
}

// Exit status 2 marks bad use: no command, a missing or malformed address, a field out of range or
// an extra argument.
TEST_F(EngineCli, RefusesBadUse)
{
    for (const char* args : {"", "burn", "status", "status 1:2", "status a:b:c", "status 1:2:256", "list extra", "classes extra"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Cli(args).status, 2);
    }
    // A well-formed address that the run then fails on exits with 1 instead.
    EXPECT_EQ(Cli("status 200:0:0").status, 1);
}

}  // namespace

namespace {

// A WAVE file whose sample bytes are a pattern that starts at `seed`.
std::vector<uint8_t> WaveFile(uint32_t dataBytes, uint8_t seed)
{
    // A 44-byte WAVE header whose RIFF and data sizes are left zero and filled in below; samples
    // follow offset 44, which is why the tests skip 44 bytes to reach the audio.
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                              16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0,
                              'd', 'a', 't', 'a', 0, 0, 0, 0};
    // Writes v little-endian into the four header bytes starting at at.
    auto le32 = [&](uint32_t v, size_t at) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // The RIFF size counts everything after its own 8 bytes: the other 36 header bytes plus the
    // samples.
    le32(dataBytes + 36, 4);
    le32(dataBytes, 40);
    // The i >> 9 term shifts the pattern every 512 bytes; without it 13 × 512 is a multiple of 256
    // and byte 512 would repeat byte 0 (seed 1: byte 0 is 1, byte 512 is 2).
    for (uint32_t i = 0; i < dataBytes; ++i) f.push_back(static_cast<uint8_t>(seed + i * 13 + (i >> 9)));
    return f;
}

// ASSERT_* in a void helper returns only from the helper; the calling test goes on with the
// failure recorded.
void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& p)
{
    // std::filesystem::file_size throws when the file is missing, so a missing file surfaces as an
    // exception, not an empty vector.
    std::vector<uint8_t> bytes(std::filesystem::file_size(p));
    FILE* f = std::fopen(p.c_str(), "rb");
    if (f == nullptr) return {};
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // A short read trims the vector to the bytes actually read.
    bytes.resize(n);
    return bytes;
}

// The INDEX 01 positions of the tracks of a cue sheet, in sectors.
std::vector<long> TrackStarts(const std::string& cue)
{
    std::vector<long> starts;
    size_t at = 0;
    while ((at = cue.find("INDEX 01 ", at)) != std::string::npos) {
        int m = 0, s = 0, fr = 0;
        // Each position is minutes:seconds:frames at 75 frames a second; a field that fails to
        // parse stays 0.
        std::sscanf(cue.c_str() + at + 9, "%d:%d:%d", &m, &s, &fr);
        // E.g. 00:04:00 gives (0 × 60 + 4) × 75 + 0 = 300.
        starts.push_back((m * 60L + s) * 75 + fr);
        // Steps past the matched text so the next search finds the next track's index.
        at += 9;
    }
    return starts;
}

TEST_F(EngineCli, BurnsTwoWaveFilesAsAudioTracksOfAClosedDisc)
{
    // The adapter is read from the list line as in ListsTheEmulatedRecorder; an empty result means
    // the emulated drive was not listed.
    const std::string adapter = [&] {
        const CliRun list = Cli("list");
        const size_t at = list.out.find(":0:0 recorder 0x0f07");
        const size_t start = list.out.rfind('\n', at) == std::string::npos ? 0 : list.out.rfind('\n', at) + 1;
        return list.out.substr(start, at - start);
    }();
    ASSERT_FALSE(adapter.empty());

    // 100.5 sectors (padded to 300) and 350 sectors (no padding).
    const auto first = WaveFile(100 * 2352 + 1176, 1);
    const auto second = WaveFile(350 * 2352, 77);
    WriteFile(dir_.Path() / "one.wav", first);
    WriteFile(dir_.Path() / "two.wav", second);
    // --close finalises the disc, which the refused second burn at the end relies on.
    const CliRun burn = Cli("burn " + adapter + ":0:0 --speed 255 --close --eject " +
                            Quote(dir_.Path() / "one.wav") + " " + Quote(dir_.Path() / "two.wav"));
    ASSERT_EQ(burn.status, 0) << burn.out;

    // The progress reports of each track in order: chunk and gap reports may repeat.
    std::vector<std::string> codes;
    std::istringstream lines(burn.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("progress ", 0) != 0) continue;
        // The code is the token between "progress " and the next space.
        std::string code = line.substr(9, line.find(' ', 9) - 9);
        // Only consecutive 26 and 21 lines are folded into one; every other report is kept each
        // time it appears, so its count is checked too.
        if (codes.empty() || codes.back() != code || (code != "26" && code != "21")) codes.push_back(code);
    }
    // One group of reports per track, then the closing reports; the second track's group lacks the
    // 20, 21, 22 run of the first.
    const std::vector<std::string> expected = {"23", "25", "26", "20", "21", "22", "27", "24",
                                               "23", "25", "26", "27", "24", "2", "3"};
    EXPECT_EQ(codes, expected) << burn.out;

    // The exported disc: two audio tracks at the positions the drive's table of contents gives.
    const std::string cue = [&] {
        const auto bytes = ReadFile(dir_.Path() / "disc" / "disc.cue");
        return std::string(bytes.begin(), bytes.end());
    }();
    const std::vector<long> starts = TrackStarts(cue);
    ASSERT_EQ(starts.size(), 2u) << cue;
    EXPECT_NE(cue.find("TRACK 01 AUDIO"), std::string::npos) << cue;
    EXPECT_NE(cue.find("TRACK 02 AUDIO"), std::string::npos) << cue;
    const auto disc = ReadFile(dir_.Path() / "disc" / "disc.bin");
    // Returns the given number of sectors from a track's start, or an empty vector when they run
    // past the end of disc.bin, so a short image fails the comparison instead of reading out of
    // bounds.
    auto track = [&](long start, size_t sectors) {
        const size_t from = static_cast<size_t>(start) * 2352;
        return from + sectors * 2352 <= disc.size()
                   ? std::vector<uint8_t>(disc.begin() + from, disc.begin() + from + sectors * 2352)
                   : std::vector<uint8_t>{};
    };
    // The expected audio is the file after its 44-byte header: 236376 bytes (100 × 2352 + 1176),
    // zero-extended to 300 × 2352 = 705600.
    std::vector<uint8_t> want1(first.begin() + 44, first.end());
    want1.resize(300 * 2352, 0);  // the last partial sector and the padding are silence
    EXPECT_TRUE(track(starts[0], 300) == want1);
    EXPECT_TRUE(track(starts[1], 350) == std::vector<uint8_t>(second.begin() + 44, second.end()));
    // Track 2 may not overlap track 1's 300 sectors; any gap between them is allowed.
    EXPECT_GE(starts[1], starts[0] + 300);

    // The command log shows what was sent.
    const auto log = ReadFile(dir_.Path() / "state" / "orvane-creator" / "aspi.log");
    const std::string logText(log.begin(), log.end());
    for (const char* name : {"WRITE 10", "SYNCHRONIZE CACHE", "CLOSE TRACK/SESSION", "MODE SELECT 10"})
        EXPECT_NE(logText.find(name), std::string::npos) << name;

    // The disc is closed: a further burn is refused with the engine's text.
    const CliRun again = Shell("ORVANE_EMULATED_RECORDER_INSTANT=1 ORVANE_EMULATED_RECORDER=" + Quote(dir_.Path() / "disc") +
                               " XDG_STATE_HOME=" + Quote(dir_.Path() / "state") + " " + Quote(cli_) + " burn " +
                               adapter + ":0:0 --speed 255 " + Quote(dir_.Path() / "one.wav") + " 2>&1 >/dev/null");
    // The order 2>&1 >/dev/null sends standard error to where standard output first pointed, which
    // Shell reads, and standard output to nothing, so out holds only the error text. Exit status 1
    // marks a run the engine refused, as against 2 for bad use.
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "engine-cli: 'START TAO RECORDING' command failed on device " + adapter +
                             ":0:0\nDisc is not writable\n");
}

TEST_F(EngineCli, BurnFailuresExitWithTheEnginesText)
{
    const CliRun list = Cli("list");
    const size_t at = list.out.find(":0:0 recorder 0x0f07");
    ASSERT_NE(at, std::string::npos);
    const size_t start = list.out.rfind('\n', at) == std::string::npos ? 0 : list.out.rfind('\n', at) + 1;
    // The full address, adapter plus ":0:0", is built once for all cases.
    const std::string address = list.out.substr(start, at - start) + ":0:0";
    // A valid header with no samples, which the engine reports as holding no data.
    WriteFile(dir_.Path() / "empty.wav", WaveFile(0, 0));
    // Never created, so opening it fails.
    const std::string missing = (dir_.Path() / "missing.wav").string();
    // Each failure's text, and its cause on a line of its own only when it has one.
    const struct {
        std::string args;
        std::string text;
    } cases[] = {
        {"burn " + address + " --speed 255 " + Quote(missing), "engine-cli: Unable to open file \"" + missing + "\"\n"},
        {"burn " + address + " --speed 255 " + Quote(dir_.Path() / "empty.wav"), "engine-cli: File contains no data\n"},
        {"burn " + address + " --speed 99 " + Quote(dir_.Path() / "empty.wav"), "engine-cli: File contains no data\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun run = Shell("ORVANE_EMULATED_RECORDER_INSTANT=1 ORVANE_EMULATED_RECORDER=" + Quote(dir_.Path() / "disc") +
                                 " XDG_STATE_HOME=" + Quote(dir_.Path() / "state") + " " + Quote(cli_) + " " +
                                 c.args + " 2>&1 >/dev/null");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.text);
    }
    // Both runs are refused as bad use: no input file, and a speed index of 300.
    EXPECT_EQ(Cli("burn " + address + " --speed 255").status, 2);        // no file
    EXPECT_EQ(Cli("burn " + address + " --speed 300 x.wav").status, 2);  // no such speed index
}

}  // namespace

namespace {

TEST_F(EngineCli, ABurnThroughTheReadCacheLeavesTheSameDisc)
{
    const CliRun list = Cli("list");
    const size_t at = list.out.find(":0:0 recorder 0x0f07");
    ASSERT_NE(at, std::string::npos);
    const size_t start = list.out.rfind('\n', at) == std::string::npos ? 0 : list.out.rfind('\n', at) + 1;
    const std::string address = list.out.substr(start, at - start) + ":0:0";
    // More than one megabyte of the cache, with a partial last sector.
    WriteFile(dir_.Path() / "long.wav", WaveFile(700 * 2352 + 100, 5));
    // Each burn gets its own disc folder so the two media can be compared; the cache argument
    // carries its own trailing space.
    auto burn = [&](const std::string& disc, const std::string& cache) {
        std::filesystem::create_directory(dir_.Path() / disc);
        return Shell("ORVANE_EMULATED_RECORDER_INSTANT=1 ORVANE_EMULATED_RECORDER=" + Quote(dir_.Path() / disc) +
                     " XDG_STATE_HOME=" + Quote(dir_.Path() / "state") + " " + Quote(cli_) + " burn " + address +
                     " --speed 255 " + cache + Quote(dir_.Path() / "long.wav") + " 2>&1");
    };
    const CliRun direct = burn("direct", "");
    ASSERT_EQ(direct.status, 0) << direct.out;
    const CliRun cached = burn("cached", "--cache 1 ");
    ASSERT_EQ(cached.status, 0) << cached.out;
    // The drive's medium as it stands (the session is left open: closing adds only time).
    const auto one = ReadFile(dir_.Path() / "direct" / "medium.raw");
    const auto two = ReadFile(dir_.Path() / "cached" / "medium.raw");
    // The medium holds at least the 700 whole sectors written.
    ASSERT_GE(one.size(), 700u * 2352);
    EXPECT_TRUE(one == two);
    // The layout files must match as well, so the cache changes neither the sectors nor where they
    // sit.
    EXPECT_TRUE(ReadFile(dir_.Path() / "direct" / "medium.layout") == ReadFile(dir_.Path() / "cached" / "medium.layout"));
    // A cache size of 0 is bad use.
    EXPECT_EQ(Cli("burn " + address + " --speed 255 --cache 0 x.wav").status, 2);
}

// The emulated drive identifying as a combined CD and DVD recorder: it records the program's
// two-track CD, and the medium named in the environment or the disc folder is what the recorder
// reports.
TEST_F(EngineCli, ADvdRecorderIdBurnsTheSameCdAndTellsDvdMedia)
{
    // The same two files as the track-at-once test, so the disc can be checked against the same
    // expectations.
    const auto first = WaveFile(100 * 2352 + 1176, 1);
    const auto second = WaveFile(350 * 2352, 77);
    WriteFile(dir_.Path() / "one.wav", first);
    WriteFile(dir_.Path() / "two.wav", second);

    // Each run gets its own disc folder under the work folder; env goes between the state variable
    // and the binary so it applies to this command only.
    auto run = [&](const std::string& folder, const std::string& env, const std::string& args) {
        std::filesystem::create_directories(dir_.Path() / folder);
        return Shell("ORVANE_EMULATED_RECORDER_INSTANT=1 ORVANE_EMULATED_RECORDER=" + Quote(dir_.Path() / folder) +
                     " XDG_STATE_HOME=" + Quote(dir_.Path() / "state") + " " + env + " " + Quote(cli_) + " " +
                     args + " 2>/dev/null");
    };
    // Returns the text before tail on its line, or "" when the tail is not in the list.
    auto adapterOf = [](const std::string& list, const std::string& tail) {
        const size_t at = list.find(tail);
        if (at == std::string::npos) return std::string();
        const size_t start = list.rfind('\n', at) == std::string::npos ? 0 : list.rfind('\n', at) + 1;
        return list.substr(start, at - start);
    };
    // Lists the drive under the given identity, burns and closes both files, then returns the
    // exported cue sheet and image.
    auto burn = [&](const std::string& folder, const std::string& env, const std::string& tail) {
        const std::string adapter = adapterOf(run(folder, env, "list").out, tail);
        EXPECT_FALSE(adapter.empty()) << tail;
        const CliRun b = run(folder, env, "burn " + adapter + ":0:0 --speed 255 --close " + Quote(dir_.Path() / "one.wav") + " " + Quote(dir_.Path() / "two.wav"));
        EXPECT_EQ(b.status, 0) << b.out;
        return std::make_pair(ReadFile(dir_.Path() / folder / "disc.cue"), ReadFile(dir_.Path() / folder / "disc.bin"));
    };

    // With the id variable set, the drive lists under id 0x1015 with its own model text.
    const auto dvd = burn("dvd", "ORVANE_EMULATED_RECORDER_ID=0x1015", ":0:0 recorder 0x1015 EMULATED DVD RW DRU-510A\n");
    const std::vector<long> starts = TrackStarts(std::string(dvd.first.begin(), dvd.first.end()));
    ASSERT_EQ(starts.size(), 2u);
    const auto& disc = dvd.second;
    // The image must be long enough for both tracks first, since std::equal with three iterators
    // reads as many bytes as the first range holds.
    ASSERT_GE(disc.size(), static_cast<size_t>(starts[1] + 350) * 2352);
    std::vector<uint8_t> want1(first.begin() + 44, first.end());
    want1.resize(300 * 2352, 0);
    // Track 1's audio, padded with silence to 300 sectors, must sit at its cue position.
    EXPECT_TRUE(std::equal(want1.begin(), want1.end(), disc.begin() + starts[0] * 2352));
    EXPECT_TRUE(std::equal(second.begin() + 44, second.end(), disc.begin() + starts[1] * 2352));
    const std::string dvdId = "ORVANE_EMULATED_RECORDER_ID=0x1015";

    // The medium: by the variable, else by the folder's media file.
    const std::string adapter = adapterOf(run("media", "", "list").out, ":0:0 recorder 0x0f07");
    ASSERT_FALSE(adapter.empty());
    // Each medium name for the variable, paired with the status line it must produce.
    const std::pair<std::string, std::string> media[] = {
        // clang-format off
        {"dvd-r", "media kind: 4 (DVD-R)"},   {"dvd-rw", "media kind: 5 (DVD-RW)"},
        {"dvd+r", "media kind: 6 (DVD+R)"},   {"dvd+rw", "media kind: 7 (DVD+RW)"},
        {"dvd-rom", "media kind: 11 (read-only DVD)"}, {"cdrw", "media kind: 1 (CD-RW)"},
        // clang-format on
    };
    for (const auto& [name, line] : media) {
        SCOPED_TRACE(name);
        // The id variable is set alongside the medium name in each run.
        const CliRun status = run("media", dvdId + " ORVANE_EMULATED_RECORDER_MEDIA=" + name, "status " + adapter + ":0:0");
        EXPECT_NE(status.out.find(line), std::string::npos) << status.out;
    }
    // The media file holds a name followed by a newline.
    WriteFile(dir_.Path() / "media" / "media", {'d', 'v', 'd', '+', 'r', 'w', '\n'});
    // Without the medium variable, the name in the folder's media file decides the reported
    // medium.
    EXPECT_NE(run("media", dvdId, "status " + adapter + ":0:0").out.find("media kind: 7 (DVD+RW)"), std::string::npos);
}

}  // namespace

namespace {

// CRC-16 with the CCITT polynomial from 0 (the CRC of CD-TEXT packs is its complement).
uint16_t Crc16Ccitt(const uint8_t* data, size_t size)
{
    // CRC-16 taking bits most significant first, polynomial 0x1021, start value 0 and no final
    // inversion; the test below checks it against 0x31C3 for "123456789".
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        // Each byte enters the top 8 bits of the register.
        crc ^= static_cast<uint16_t>(data[i] << 8);
        // Shifts once per bit, folding in the polynomial when the bit shifted out was set.
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// The disc's own text of a pack type (track 0's), from CD-TEXT packs of 18 bytes.
std::string DiscText(const std::vector<uint8_t>& packs, uint8_t type)
{
    // Packs are 18 bytes: type at byte 0 and 12 text bytes at 4 to 15. Text of every pack of the
    // type is joined until the first zero byte, which ends the first string; a trailing partial
    // pack is ignored, and with no zero all text of the type is returned.
    std::string text;
    for (size_t at = 0; at + 18 <= packs.size(); at += 18) {
        if (packs[at] != type) continue;
        for (size_t k = 4; k < 16; ++k) {
            if (packs[at + k] == 0) return text;
            text += static_cast<char>(packs[at + k]);
        }
    }
    return text;
}

// The ISRC of a track as libcdio's own cue reader (the one cd-info uses) finds it in a cue file, ""
// when the track has none. cd-info itself reads ISRCs from drives only. Nothing when the library
// is not there.
std::optional<std::string> LibcdioIsrc(const std::filesystem::path& cue, int track)
{
    // The library is opened at run time, so the test builds and runs where libcdio is absent; then
    // nullopt is returned.
    void* library = ::dlopen("libcdio.so.19", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::nullopt;
    using Open = void* (*)(const char*);
    using GetIsrc = char* (*)(const void*, uint8_t);
    using Release = void (*)(void*);
    // Each function is looked up by name and cast to the signature it is called with here.
    const auto open = reinterpret_cast<Open>(::dlsym(library, "cdio_open_cue"));
    const auto getIsrc = reinterpret_cast<GetIsrc>(::dlsym(library, "cdio_get_track_isrc"));
    const auto freeText = reinterpret_cast<Release>(::dlsym(library, "cdio_free"));
    const auto destroy = reinterpret_cast<Release>(::dlsym(library, "cdio_destroy"));
    std::optional<std::string> isrc;
    // All four must resolve; otherwise, or when the cue can't be opened, the result stays nullopt.
    if (open != nullptr && getIsrc != nullptr && freeText != nullptr && destroy != nullptr) {
        if (void* image = open(cue.c_str())) {
            char* text = getIsrc(image, static_cast<uint8_t>(track));
            // A null ISRC means the track has none, reported as "".
            isrc = text != nullptr ? text : "";
            if (text != nullptr) freeText(text);
            destroy(image);
        }
    }
    ::dlclose(library);
    return isrc;
}

TEST_F(EngineCli, BurnsTwoWaveFilesAsAWholeDiscAtOnce)
{
    // Checks the CRC helper before it is used to check the packs.
    ASSERT_EQ(Crc16Ccitt(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x31C3);  // the check value
    const bool haveCdInfo = orvane::test::HaveTool("cd-info");
    // In CI the tool is required; elsewhere its checks are only skipped.
    if (!haveCdInfo && std::getenv("CI") != nullptr) FAIL() << "cd-info is not installed";
    const CliRun list = Cli("list");
    const size_t at = list.out.find(":0:0 recorder 0x0f07");
    ASSERT_NE(at, std::string::npos);
    const size_t start = list.out.rfind('\n', at) == std::string::npos ? 0 : list.out.rfind('\n', at) + 1;
    const std::string address = list.out.substr(start, at - start) + ":0:0";
    // 100.5 sectors (padded to 300) and 350 sectors (no padding).
    const auto first = WaveFile(100 * 2352 + 1176, 1);
    const auto second = WaveFile(350 * 2352, 77);
    WriteFile(dir_.Path() / "one.wav", first);
    WriteFile(dir_.Path() / "two.wav", second);

    // Each mode's flags and what its burn must leave behind.
    const struct {
        const char* mode;
        const char* options;
        std::vector<std::string> progress;  // repeated chunk reports (21, 26) counted once
        const char* trackLines;             // the lines of the tracks in disc.cue
        bool cdText;
        const char* catalog;  // the media catalogue number cd-info finds
        const char* isrc;     // track 1's ISRC
    } cases[] = {
        // CD-TEXT into the lead-in, the first pregap, the tracks, the flush that closes the disc;
        // the cue sheet carries the catalogue number and track 1's ISRC.
        {"dao",
         "--title 'Songs of the Test' --performer 'The Emulators' --catalog 4006381333931 --isrc 1=JPABC0100001",
         {"20", "21", "22", "20", "21", "22", "25", "26", "20", "21", "22", "27", "25", "26", "27", "30", "31"},
         "  TRACK 01 AUDIO\n    ISRC JPABC0100001\n    INDEX 01 00:00:00\n"
         "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n",
         true,
         "4006381333931",
         "JPABC0100001"},
        // The lead-in with its table of contents, the first pregap, the tracks, the lead-out. The
        // drive takes the track layout from the subcode: the last two seconds before track 2 are
        // its pause.
        {"raw",
         "",
         {"20", "21", "22", "20", "21", "22", "25", "26", "20", "21", "22", "27", "25", "26", "27", "20", "21", "22"},
         "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
         "  TRACK 02 AUDIO\n    INDEX 00 00:02:00\n    INDEX 01 00:04:00\n",
         false,
         "not available",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each mode has its own disc and state folders, so the log checked below holds only that
        // mode's commands.
        const std::filesystem::path folder = dir_.Path() / c.mode;
        const std::filesystem::path state = dir_.Path() / (std::string(c.mode) + "-state");
        std::filesystem::create_directory(folder);
        const CliRun burn = Shell("ORVANE_EMULATED_RECORDER_INSTANT=1 ORVANE_EMULATED_RECORDER=" + Quote(folder) +
                                  " XDG_STATE_HOME=" + Quote(state) + " " + Quote(cli_) + " burn " + address +
                                  " --speed 255 --mode " + c.mode + " " + c.options + " --close " +
                                  Quote(dir_.Path() / "one.wav") + " " + Quote(dir_.Path() / "two.wav") + " 2>&1");
        ASSERT_EQ(burn.status, 0) << burn.out;
        std::vector<std::string> codes;
        std::istringstream lines(burn.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("progress ", 0) != 0) continue;
            std::string code = line.substr(9, line.find(' ', 9) - 9);
            if (codes.empty() || codes.back() != code || (code != "26" && code != "21")) codes.push_back(code);
        }
        EXPECT_EQ(codes, c.progress) << burn.out;

        // The tracks at the cue's places: track 1 from LBA 0 for 300 sectors, track 2 after it.
        const auto cueBytes = ReadFile(folder / "disc.cue");
        const std::string cue(cueBytes.begin(), cueBytes.end());
        // The whole track layout: track 1 at 0 and track 2 at 300 sectors.
        EXPECT_EQ(TrackStarts(cue), (std::vector<long>{0, 300})) << cue;
        EXPECT_NE(cue.find(c.trackLines), std::string::npos) << cue;
        const auto disc = ReadFile(folder / "disc.bin");
        // 300 + 350 = 650 sectors: the image holds the two tracks and nothing else.
        ASSERT_EQ(disc.size(), 650u * 2352);
        std::vector<uint8_t> want(first.begin() + 44, first.end());
        want.resize(300 * 2352, 0);  // the partial last sector and the padding are silence
        want.insert(want.end(), second.begin() + 44, second.end());
        // The image must be track 1's audio with silence to 300 sectors, then track 2's audio
        // exactly.
        EXPECT_TRUE(disc == want);

        const auto log = ReadFile(state / "orvane-creator" / "aspi.log");
        const std::string logText(log.begin(), log.end());
        // Only the dao mode sends a cue sheet.
        EXPECT_EQ(logText.find("SEND CUE SHEET") != std::string::npos, std::string(c.mode) == "dao");
        EXPECT_EQ(logText.find("CLOSE TRACK/SESSION"), std::string::npos) << "the drive closes the session itself";

        // The CD-TEXT the lead-in carried: whole packs with their CRCs.
        ASSERT_EQ(std::filesystem::exists(folder / "disc.cdt"), c.cdText);
        if (c.cdText) {
            const auto packs = ReadFile(folder / "disc.cdt");
            // The file holds whole packs only, and at least five of them.
            ASSERT_EQ(packs.size() % 18, 0u);
            ASSERT_GE(packs.size(), 5u * 18);
            for (size_t p = 0; p < packs.size(); p += 18) {
                // The CRC covers bytes 0 to 15 and is stored complemented, high byte first, in
                // bytes 16 and 17.
                const uint16_t crc = static_cast<uint16_t>(~Crc16Ccitt(&packs[p], 16));
                EXPECT_EQ(packs[p + 16], crc >> 8) << "pack " << p / 18;
                EXPECT_EQ(packs[p + 17], crc & 0xFF) << "pack " << p / 18;
                // Byte 2 numbers the packs from 0 in file order.
                EXPECT_EQ(packs[p + 2], p / 18) << "sequence number";
            }
            // The disc strings of types 0x80 and 0x81 must be the --title and --performer values.
            EXPECT_EQ(DiscText(packs, 0x80), "Songs of the Test");
            EXPECT_EQ(DiscText(packs, 0x81), "The Emulators");
        }
        if (haveCdInfo) {
            const CliRun info = Shell("cd-info --no-device-info --no-cddb --cue-file " + Quote(folder / "disc.cue") + " 2>&1");
            // cd-info prints times 150 sectors past the LBA: LBA 0 at 00:02:00, LBA 300 (450
            // sectors) at 00:06:00, and the lead-out at LBA 650 (800 sectors) at 00:10:50.
            EXPECT_NE(info.out.find("1: 00:02:00  000000 audio"), std::string::npos) << info.out;
            EXPECT_NE(info.out.find("2: 00:06:00  000300 audio"), std::string::npos) << info.out;
            EXPECT_NE(info.out.find("170: 00:10:50  000650 leadout"), std::string::npos) << info.out;
            // The CD-TEXT lines appear only for the mode that wrote disc.cdt.
            EXPECT_EQ(info.out.find("TITLE: Songs of the Test") != std::string::npos, c.cdText) << info.out;
            EXPECT_EQ(info.out.find("PERFORMER: The Emulators") != std::string::npos, c.cdText) << info.out;
            // The raw mode's cue has no catalogue number, which cd-info reports as "not
            // available".
            EXPECT_NE(info.out.find(std::string("Media Catalog Number (MCN): ") + c.catalog + "\n"), std::string::npos)
                << info.out;
        }
        const std::optional<std::string> isrc = LibcdioIsrc(folder / "disc.cue", 1);
        // In CI the library is required; elsewhere its checks are skipped.
        if (!isrc && std::getenv("CI") != nullptr) ADD_FAILURE() << "libcdio can't be loaded";
        if (isrc) {
            EXPECT_EQ(*isrc, c.isrc);
            // Track 2 was given no ISRC in either mode.
            EXPECT_EQ(LibcdioIsrc(folder / "disc.cue", 2), "");
        }
    }
    // Bad use: the usage, or what is wrong with it when that is more than the usage tells.
    const std::string wave = " " + Quote(dir_.Path() / "one.wav");
    const std::string noText =
        "engine-cli: --title and --performer need --mode dao: only the lead-in of a disc written from a cue sheet "
        "carries CD-TEXT\n";
    const std::string noCodes =
        "engine-cli: --catalog and --isrc need --mode dao: only the cue sheet of a disc written at once carries them\n";
    // Every case exits with 2: flags that need dao, a track past the last, and malformed catalogue
    // numbers and ISRCs (wrong length, a letter, lowercase, no track, track 0, a repeated track).
    const struct {
        std::string args;
        std::string text;  // "" for the usage
    } badUse[] = {
        {"--mode sao x.wav", ""},
        {"--title", ""},
        {"--title T" + wave, noText},  // track at once
        {"--mode raw --performer P" + wave, noText},
        {"--catalog 4006381333931" + wave, noCodes},
        {"--mode raw --isrc 1=JPABC0100001" + wave, noCodes},
        {"--mode dao --isrc 2=JPABC0100001" + wave, "engine-cli: --isrc names track 2, past the last track (1)\n"},
        {"--mode dao --catalog 400638133393" + wave, ""},
        {"--mode dao --catalog 400638133393X" + wave, ""},
        {"--mode dao --isrc JPABC0100001" + wave, ""},
        {"--mode dao --isrc 0=JPABC0100001" + wave, ""},
        {"--mode dao --isrc 1=jpabc0100001" + wave, ""},
        {"--mode dao --isrc 1=JPABC010000" + wave, ""},
        {"--mode dao --isrc 1=JPABC01000X1" + wave, ""},
        {"--mode dao --isrc 1=JPABC0100001 --isrc 1=JPABC0100002" + wave, ""},
    };
    for (const auto& c : badUse) {
        SCOPED_TRACE(c.args);
        const CliRun run = Shell("ORVANE_EMULATED_RECORDER_INSTANT=1 ORVANE_EMULATED_RECORDER=" + Quote(dir_.Path() / "disc") +
                                 " XDG_STATE_HOME=" + Quote(dir_.Path() / "state") + " " + Quote(cli_) + " burn " +
                                 address + " --speed 255 " + c.args + " 2>&1 >/dev/null");
        EXPECT_EQ(run.status, 2);
        if (c.text.empty()) {
            // The usage must start the output.
            EXPECT_EQ(run.out.rfind("usage: engine-cli", 0), 0u) << run.out;
        } else {
            EXPECT_EQ(run.out, c.text);
        }
    }
    // A 3100-character title passes the argument checks and is refused by the engine, so it exits
    // with 1 and the engine's text, not the usage.
    const CliRun tooLong = Shell("ORVANE_EMULATED_RECORDER_INSTANT=1 ORVANE_EMULATED_RECORDER=" + Quote(dir_.Path() / "disc") +
                                 " XDG_STATE_HOME=" + Quote(dir_.Path() / "state") + " " + Quote(cli_) + " burn " + address +
                                 " --speed 255 --mode dao --title " + std::string(3100, 'x') + " " +
                                 Quote(dir_.Path() / "one.wav") + " 2>&1 >/dev/null");
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_EQ(tooLong.out, "engine-cli: Too much CD-TEXT information has been specified\n");
}

// A disc burnt through the default identity, read back with the drive identifying as readers of
// other families: the sectors come back as they were written.
TEST_F(EngineCli, ReadsABurntDiscBackThroughReaderFamilies)
{
    // A whole number of sectors, 320 of them.
    const auto wave = WaveFile(320 * 2352, 9);
    WriteFile(dir_.Path() / "one.wav", wave);
    // Standard output and standard error are both captured, merged.
    auto run = [&](const std::string& env, const std::string& args) {
        return Shell("ORVANE_EMULATED_RECORDER_INSTANT=1 ORVANE_EMULATED_RECORDER=" + Quote(dir_.Path() / "disc") +
                     " XDG_STATE_HOME=" + Quote(dir_.Path() / "state") + " " + env + " " + Quote(cli_) + " " + args +
                     " 2>&1");
    };
    auto adapterOf = [](const std::string& list, const std::string& tail) {
        const size_t at = list.find(tail);
        if (at == std::string::npos) return std::string();
        const size_t start = list.rfind('\n', at) == std::string::npos ? 0 : list.rfind('\n', at) + 1;
        return list.substr(start, at - start);
    };
    const std::string adapter = adapterOf(run("", "list").out, ":0:0 recorder 0x0f07");
    ASSERT_FALSE(adapter.empty());
    const std::string address = adapter + ":0:0";
    {
        // Burnt in this process, on the drive's own time.
        using namespace orvane::recording;
        orvane::platform::FakeClock clock;
        orvane::platform::EmulatedRecorderOptions options;
        options.folder = dir_.Path() / "disc";
        // The drive writes into the same disc folder the CLI reads below; the block ends its
        // lifetime before the CLI runs.
        orvane::platform::EmulatedRecorder drive(options, clock);
        DeviceDescription d;
        d.deviceClass = kDeviceClassRecorder;
        d.driverId = 0x0F07;
        // The recorder comes from the MMC model table for driver id 0x0F07, working on the
        // in-process drive and fake clock.
        auto recorder = MmcModels.Create(DeviceContext{&drive, &clock, nullptr}, d);
        ASSERT_NE(recorder, nullptr);
        recorder->WaitUntilReady(5);
        TrackOptions closing;
        closing.closeSession = 1;
        // The track is written with its session closed; any exception fails the test.
        ASSERT_NO_THROW(WriteTrackFromFile(*recorder, (dir_.Path() / "one.wav").string(), kTrackFileWave, 0, 2352, closing));
    }
    const auto cue = ReadFile(dir_.Path() / "disc" / "disc.cue");
    const std::vector<long> starts = TrackStarts(std::string(cue.begin(), cue.end()));
    // The burn left exactly one track.
    ASSERT_EQ(starts.size(), 1u);

    const struct {
        const char* id;
        const char* line;  // what the list shows
    } readers[] = {
        {"0x2003", ":0:0 reader 0x2003 EMULATED "},
        {"2026", ":0:0 reader 0x2026 EMULATED "},
        {"0x2017", ":0:0 reader 0x2017 EMULATED "},
    };
    for (const auto& r : readers) {
        SCOPED_TRACE(r.id);
        const std::string env = std::string("ORVANE_EMULATED_RECORDER_ID=") + r.id;
        // Changing the id keeps the adapter number: the same drive, listed as a reader. "2026"
        // without 0x is read as hex too, since it lists as 0x2026.
        EXPECT_EQ(adapterOf(run(env, "list").out, r.line), adapter);
        const auto out = dir_.Path() / (std::string("read-") + r.id);
        // Reads 40 raw sectors of 2352 bytes starting 10 sectors into the track.
        const CliRun read = run(env, "read " + address + " " + std::to_string(starts[0] + 10) + " 40 --block 2352 " + Quote(out));
        ASSERT_EQ(read.status, 0) << read.out;
        const auto sectors = ReadFile(out);
        ASSERT_EQ(sectors.size(), 40u * 2352);
        // They must equal the file's samples from 10 sectors past its 44-byte header.
        EXPECT_TRUE(std::equal(sectors.begin(), sectors.end(), wave.begin() + 44 + 10 * 2352));
    }

    // An id that names no drive gives no emulated drive.
    EXPECT_EQ(run("ORVANE_EMULATED_RECORDER_ID=0x2002", "list").out.find(" EMULATED "), std::string::npos);
    // A non-numeric id lists no emulated drive either.
    EXPECT_EQ(run("ORVANE_EMULATED_RECORDER_ID=twenty", "list").out.find(" EMULATED "), std::string::npos);

    // A block length the family can't read is refused with the engine's text; bad use is told.
    const CliRun refused = Shell("ORVANE_EMULATED_RECORDER_INSTANT=1 ORVANE_EMULATED_RECORDER=" + Quote(dir_.Path() / "disc") +
                                 " XDG_STATE_HOME=" + Quote(dir_.Path() / "state") + " ORVANE_EMULATED_RECORDER_ID=0x2003 " +
                                 Quote(cli_) + " read " + address + " 0 1 --block 2368 " + Quote(dir_.Path() / "q.bin") +
                                 " 2>&1 >/dev/null");
    // The 0x2003 identity refuses a 2368-byte block with exit 1 and the engine's text.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "engine-cli: Bugcheck - Invalid block length specified\n");
    // Each is bad use: a block length without --block, a count of 0, a non-numeric start and a
    // block length of 0.
    for (const std::string& args : {"read " + address + " 0 1 2352 out", "read " + address + " 0 0 --block 2352 out",
                                    "read " + address + " x 1 --block 2352 out", "read " + address + " 0 1 --block 0 out"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Cli(args).status, 2);
    }
}

}  // namespace
