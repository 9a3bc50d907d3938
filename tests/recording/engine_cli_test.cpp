// engine-cli as a person would run it, with the emulated recorder switched on.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "test_util.h"

namespace {

using CliRun = orvane::test::ShellRun;
using orvane::test::Quote;
using orvane::test::Shell;

class EngineCli : public ::testing::Test {
protected:
    void SetUp() override {
        cli_ = std::filesystem::path(ORVANE_BIN_DIR) / "engine-cli";
        if (!std::filesystem::exists(cli_)) GTEST_SKIP() << "engine-cli is not built";
        ASSERT_TRUE(dir_.Valid());
        std::filesystem::create_directory(dir_.Path() / "disc");
        std::filesystem::create_directory(dir_.Path() / "state");
    }
    CliRun Cli(const std::string& args) {
        return Shell("ORVANE_EMULATED_RECORDER_INSTANT=1 ORVANE_EMULATED_RECORDER=" + Quote(dir_.Path() / "disc") +
                     " XDG_STATE_HOME=" + Quote(dir_.Path() / "state") + " " + Quote(cli_) + " " +
                     args + " 2>/dev/null");
    }

    std::filesystem::path cli_;
    orvane::platform::PrivateWorkDir dir_{"engine-cli-test"};
};

TEST_F(EngineCli, ListsTheEmulatedRecorder) {
    const CliRun run = Cli("list");
    ASSERT_EQ(run.status, 0) << run.out;
    // The emulated recorder's adapter comes after the machine's own, so its number varies.
    const std::string tail = ":0:0 recorder 0x0f07 EMULATED CRD-BP1500P\n";
    const size_t at = run.out.find(tail);
    ASSERT_NE(at, std::string::npos) << run.out;
    const size_t lineStart = run.out.rfind('\n', at) == std::string::npos ? 0 : run.out.rfind('\n', at) + 1;
    const std::string adapter = run.out.substr(lineStart, at - lineStart);
    ASSERT_FALSE(adapter.empty());
    EXPECT_EQ(adapter.find_first_not_of("0123456789"), std::string::npos) << adapter;
    // Below it, the recorder's root: the emulated drive has its disc folder for a device node.
    EXPECT_EQ(run.out.substr(at + tail.size()).rfind("    node " + (dir_.Path() / "disc").string() + "\n", 0), 0u)
        << run.out;

    const CliRun status = Cli("status " + adapter + ":0:0");
    EXPECT_EQ(status.status, 0) << status.out;
    EXPECT_NE(status.out.find("media kind: "), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("disc status: "), std::string::npos) << status.out;

    // The command log went to the private state folder.
    EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "state" / "orvane-creator" / "aspi.log"));
}

TEST_F(EngineCli, ClassesNamesEveryDriverIdOnce) {
    const CliRun run = Cli("classes");
    ASSERT_EQ(run.status, 0) << run.out;
    std::map<unsigned, std::string> classes;  // id -> rest of the line
    std::istringstream lines(run.out);
    unsigned previous = 0;
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(line.size() > 7 && line.compare(0, 2, "0x") == 0 && line[6] == ' ');
        ASSERT_EQ(line.find_first_not_of("0123456789abcdef", 2), 6u);
        const unsigned id = std::stoul(line.substr(2, 4), nullptr, 16);
        EXPECT_TRUE(classes.empty() || id > previous) << "ids ascend, each once";
        previous = id;
        const std::string rest = line.substr(7);
        const std::string name = rest.substr(0, rest.find(' '));
        EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
                  std::string::npos);
        EXPECT_TRUE(rest == name || rest == name + " interim");
        classes[id] = rest;
    }
    // 254 ids with a driver and 0x010c, which the recorder table names but no family serves.
    EXPECT_EQ(classes.size(), 255u);
    const std::pair<unsigned, const char*> expected[] = {
        {0x0000, "ScsiDevice"},       {0x0001, "GenericReader interim"},
        {0x0404, "MmcRecorder0404"},  {0x0e01, "MmcRecorder0E01"},
        {0x0f07, "MmcRecorder"},  {0x010c, "none"},
        {0x0501, "ScsiDevice"},       {0x0900, "MmcDvdRecorder interim"},
        {0x1000, "Group10Recorder interim"}, {0x202e, "GenericMmcDevice interim"},
    };
    for (const auto& [id, rest] : expected) EXPECT_EQ(classes[id], rest) << std::hex << id;
}

TEST_F(EngineCli, RefusesBadUse) {
    for (const char* args : {"", "burn", "status", "status 1:2", "status a:b:c", "status 1:2:256", "list extra", "classes extra"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Cli(args).status, 2);
    }
    EXPECT_EQ(Cli("status 200:0:0").status, 1);
}

} // namespace

namespace {

// A WAVE file whose sample bytes are a pattern that starts at `seed`.
std::vector<uint8_t> WaveFile(uint32_t dataBytes, uint8_t seed) {
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                              16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0,
                              'd', 'a', 't', 'a', 0, 0, 0, 0};
    auto le32 = [&](uint32_t v, size_t at) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    le32(dataBytes + 36, 4);
    le32(dataBytes, 40);
    for (uint32_t i = 0; i < dataBytes; ++i) f.push_back(static_cast<uint8_t>(seed + i * 13 + (i >> 9)));
    return f;
}

void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
    std::vector<uint8_t> bytes(std::filesystem::file_size(p));
    FILE* f = std::fopen(p.c_str(), "rb");
    if (f == nullptr) return {};
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    bytes.resize(n);
    return bytes;
}

// The INDEX 01 positions of the tracks of a cue sheet, in sectors.
std::vector<long> TrackStarts(const std::string& cue) {
    std::vector<long> starts;
    size_t at = 0;
    while ((at = cue.find("INDEX 01 ", at)) != std::string::npos) {
        int m = 0, s = 0, fr = 0;
        std::sscanf(cue.c_str() + at + 9, "%d:%d:%d", &m, &s, &fr);
        starts.push_back((m * 60L + s) * 75 + fr);
        at += 9;
    }
    return starts;
}

TEST_F(EngineCli, BurnsTwoWaveFilesAsAudioTracksOfAClosedDisc) {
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
    const CliRun burn = Cli("burn " + adapter + ":0:0 --speed 255 --close --eject " +
                            Quote(dir_.Path() / "one.wav") + " " + Quote(dir_.Path() / "two.wav"));
    ASSERT_EQ(burn.status, 0) << burn.out;

    // The progress reports of each track in order: chunk and gap reports may repeat.
    std::vector<std::string> codes;
    std::istringstream lines(burn.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("progress ", 0) != 0) continue;
        std::string code = line.substr(9, line.find(' ', 9) - 9);
        if (codes.empty() || codes.back() != code || (code != "26" && code != "21")) codes.push_back(code);
    }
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
    auto track = [&](long start, size_t sectors) {
        const size_t from = static_cast<size_t>(start) * 2352;
        return from + sectors * 2352 <= disc.size()
                   ? std::vector<uint8_t>(disc.begin() + from, disc.begin() + from + sectors * 2352)
                   : std::vector<uint8_t>{};
    };
    std::vector<uint8_t> want1(first.begin() + 44, first.end());
    want1.resize(300 * 2352, 0);  // the last partial sector and the padding are silence
    EXPECT_TRUE(track(starts[0], 300) == want1);
    EXPECT_TRUE(track(starts[1], 350) == std::vector<uint8_t>(second.begin() + 44, second.end()));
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
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "engine-cli: 'START TAO RECORDING' command failed on device " + adapter +
                             ":0:0\nDisc is not writable\n");

}

TEST_F(EngineCli, BurnFailuresExitWithTheEnginesText) {
    const CliRun list = Cli("list");
    const size_t at = list.out.find(":0:0 recorder 0x0f07");
    ASSERT_NE(at, std::string::npos);
    const size_t start = list.out.rfind('\n', at) == std::string::npos ? 0 : list.out.rfind('\n', at) + 1;
    const std::string address = list.out.substr(start, at - start) + ":0:0";
    WriteFile(dir_.Path() / "empty.wav", WaveFile(0, 0));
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
    EXPECT_EQ(Cli("burn " + address + " --speed 255").status, 2);       // no file
    EXPECT_EQ(Cli("burn " + address + " --speed 300 x.wav").status, 2);  // no such speed index
}

} // namespace

namespace {

TEST_F(EngineCli, ABurnThroughTheReadCacheLeavesTheSameDisc) {
    const CliRun list = Cli("list");
    const size_t at = list.out.find(":0:0 recorder 0x0f07");
    ASSERT_NE(at, std::string::npos);
    const size_t start = list.out.rfind('\n', at) == std::string::npos ? 0 : list.out.rfind('\n', at) + 1;
    const std::string address = list.out.substr(start, at - start) + ":0:0";
    // More than one megabyte of the cache, with a partial last sector.
    WriteFile(dir_.Path() / "long.wav", WaveFile(700 * 2352 + 100, 5));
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
    ASSERT_GE(one.size(), 700u * 2352);
    EXPECT_TRUE(one == two);
    EXPECT_TRUE(ReadFile(dir_.Path() / "direct" / "medium.layout") == ReadFile(dir_.Path() / "cached" / "medium.layout"));
    EXPECT_EQ(Cli("burn " + address + " --speed 255 --cache 0 x.wav").status, 2);
}

} // namespace
