#pragma once
// Running a job's driver onto fault-fs (tests/tools/fault-fs.cpp), a file system in user space
// that fails on request, and reading what it logged: what the jobs' tests that try a failing
// target share.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace orvane::test {

// The lines of a program's output.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::string FileText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A command run while fault-fs passes `dev`/back through, mounted on `dev`/`mountAt`, in a mount
// namespace of its own: what it printed, its status, and the file system's log of flushes,
// renames and the calls it failed. Status -1 where no such file system can be mounted.
struct FaultFsRun {
    int status = -1;
    std::vector<std::string> out;
    std::string err;
    std::vector<std::string> log;
};

// `command` runs in `dev`, with the system's words for a failure in English whatever the
// developer's language; `whileRunning` runs beside it, the command's process id in $job.
inline FaultFsRun RunCommandOnFaultFs(const std::filesystem::path& dev, const std::string& mountAt,
                                      const std::string& options, const std::string& command,
                                      const std::string& whileRunning = "")
{
    const std::string script =
        "cd " + Quote(dev) + " || exit 99\n" +
        Quote(BinDir() + "/fault-fs") + " back " + Quote(mountAt) + " --log log " + options +
        " >fault-fs.out 2>&1 &\n"
        "fs=$!\n"
        // Given up on when the file system ends without mounting, or does not mount in 30 s.
        "n=0; until mountpoint -q " +
        Quote(mountAt) +
        "; do\n"
        "  n=$((n+1)); if [ $n -gt 3000 ] || ! kill -0 $fs 2>/dev/null; then kill $fs 2>/dev/null; wait; exit 99; fi\n"
        "  sleep 0.01\n"
        "done\n"
        "LC_ALL=C.UTF-8 " +
        command + " >out 2>err &\n" + "job=$!\n" + whileRunning + "\n" +
        "wait $job; echo $? >status\n"
        "umount " +
        Quote(mountAt) + "; wait\n";
    const ShellRun run = Shell("unshare -m sh -c " + Quote(script) + " 2>&1");
    FaultFsRun result;
    if (run.status == 99) return result;
    std::ifstream status(dev / "status");
    status >> result.status;
    result.out = Lines(FileText(dev / "out"));
    result.err = FileText(dev / "err");
    result.log = Lines(FileText(dev / "log"));
    return result;
}

// A job of the disc-job driver (`job`: its command and options) into the file system, mounted on
// `dev`/mnt.
inline FaultFsRun RunOnFaultFs(const std::filesystem::path& dev, const std::string& options, const std::string& job,
                               const std::filesystem::path& source, const std::string& whileRunning = "")
{
    return RunCommandOnFaultFs(dev, "mnt", options,
                               Quote(BinDir() + "/disc-job") + " " + job + " mnt " + Quote(source), whileRunning);
}

// The regular files below `folder`, by their paths from it ("/a/b").
inline std::vector<std::string> FilesBelow(const std::filesystem::path& folder)
{
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files.push_back("/" + std::filesystem::relative(e.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

// That the log shows `file` (its path from the mount's top) flushed under its temporary name
// before it took its name, and its folder flushed after.
inline void ExpectFlushedBeforeNamed(const std::vector<std::string>& log, const std::string& file)
{
    SCOPED_TRACE(file);
    const auto renamed = std::find_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.size() > file.size() && line.rfind("rename ", 0) == 0 &&
               line.compare(line.size() - file.size() - 1, std::string::npos, " " + file) == 0;
    });
    ASSERT_TRUE(renamed != log.end()) << "nothing was renamed onto " << file;
    const std::string temporary = renamed->substr(7, renamed->size() - 7 - file.size() - 1);
    EXPECT_TRUE(std::find(log.begin(), renamed, "fsync " + temporary) != renamed)
        << "no \"fsync " << temporary << "\" before \"" << *renamed << "\"";
    const std::string folder = std::filesystem::path(file).parent_path().string();
    EXPECT_TRUE(std::find(renamed, log.end(), "fsyncdir " + folder) != log.end())
        << "no \"fsyncdir " << folder << "\" after \"" << *renamed << "\"";
}

}  // namespace orvane::test

// What the tests that mount fault-fs need: root, file systems in user space, the tool built, and
// util-linux's unshare and mountpoint.
#define REQUIRE_FAULT_FS()                                                                                                \
    do {                                                                                                                  \
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system in user space needs root";                          \
        if (!std::filesystem::exists("/dev/fuse")) GTEST_SKIP() << "no file systems in user space here";                  \
        if (!std::filesystem::exists(::orvane::test::BinDir() + "/fault-fs")) {                                           \
            if (::orvane::test::InCi()) GTEST_FAIL() << "fault-fs was not built (scripts/deps.sh installs libfuse3-dev)"; \
            GTEST_SKIP() << "fault-fs was not built (no libfuse3)";                                                       \
        }                                                                                                                 \
        ORVANE_REQUIRE_TOOL("unshare", "util-linux");                                                                     \
        ORVANE_REQUIRE_TOOL("mountpoint", "util-linux");                                                                  \
    } while (0)
