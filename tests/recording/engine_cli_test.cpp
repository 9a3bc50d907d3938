// engine-cli as a person would run it, with the emulated recorder switched on.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/paths.h"

namespace {

struct CliRun {
    int status = -1;
    std::string out;
};

CliRun Shell(const std::string& command) {
    CliRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
    const int raw = ::pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

std::string Quote(const std::filesystem::path& p) {
    std::string q = "'";
    for (char c : p.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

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
        return Shell("ORVANE_EMULATED_RECORDER=" + Quote(dir_.Path() / "disc") +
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

    const CliRun status = Cli("status " + adapter + ":0:0");
    EXPECT_EQ(status.status, 0) << status.out;
    EXPECT_NE(status.out.find("media kind: "), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("disc status: "), std::string::npos) << status.out;

    // The command log went to the private state folder.
    EXPECT_TRUE(std::filesystem::exists(dir_.Path() / "state" / "orvane-creator" / "aspi.log"));
}

TEST_F(EngineCli, RefusesBadUse) {
    for (const char* args : {"", "burn", "status", "status 1:2", "status a:b:c", "status 1:2:256", "list extra"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Cli(args).status, 2);
    }
    EXPECT_EQ(Cli("status 200:0:0").status, 1);
}

} // namespace
