// The clearing of what killed jobs left where a job writes: it touches only what a job of this
// user that has ended made and left, once the folder is claimed; and it stops when asked, between
// one read of a folder's entries and the next.

#include "authoring/output_claim.h"
#include "fault_fs_run.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvane::test::DeadTemporary;
using orvane::test::Quote;
using orvane::test::Shell;

constexpr uid_t kUser = 65534;   // whose jobs run
constexpr uid_t kOther = 65533;  // another user, who shares folders with them

bool Mounted(const fs::path& folder)
{
    struct stat here {
    }, above{};
    return ::stat(folder.c_str(), &here) == 0 && ::stat(folder.parent_path().c_str(), &above) == 0 &&
           here.st_dev != above.st_dev;
}

// Waits until `ready` holds, for 30 s at most: whether it does.
template <typename Ready>
bool AwaitCondition(Ready ready)
{
    for (int i = 0; i < 3000; ++i) {
        if (ready())
            return true;
        ::usleep(10000);
    }
    return ready();
}

TEST(LeftoverSweep, StopsBeforeTheNextFolderOnceAsked)
{
    // A folder on a file system whose listings stall (fault-fs) is being opened when the stop
    // comes: nothing of it is read, and no folder after it is looked in. It is opened once.
    REQUIRE_FAULT_FS();
    const orvane::test::TempDir dir("orvane-sweep-stop");
    ASSERT_TRUE(dir.Valid());
    const fs::path out = dir / "out";
    const fs::path top = DeadTemporary(out, "Top000");
    const fs::path before = DeadTemporary(out / "a", "Before");
    const fs::path after = DeadTemporary(out / "c", "After0");
    const fs::path inB = DeadTemporary(dir / "back", "Stalls");
    fs::create_directories(out / "b");
    // b is fault-fs, in a mount namespace of a process of the test's own; its listings wait for the
    // gate. The stop comes while b's listing waits.
    constexpr int kNoMount = 77;
    const int status = orvane::test::InProcess(std::nullopt, [&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return kNoMount;
        const std::string tool = orvane::test::BinDir() + "/fault-fs";
        const pid_t daemon = ::fork();
        if (daemon == 0) {
            ::execl(tool.c_str(), tool.c_str(), (dir / "back").c_str(), (out / "b").c_str(), "--log",
                    (dir / "log").c_str(), "--list-gate", (dir / "gate").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (daemon < 0 || !AwaitCondition([&] { return Mounted(out / "b"); })) {
            ::kill(daemon, SIGTERM);
            return kNoMount;
        }
        std::atomic<bool> stop{false};
        std::thread sweep([&] { orvane::authoring::ClearOutputFolder(out, {{"a"}, {"b"}, {"c"}}, &stop); });
        const bool stalled =
            AwaitCondition([&] { return orvane::test::FileText(dir / "log").find("opendir /\n") != std::string::npos; });
        stop = true;
        std::ofstream(dir / "gate").flush();
        sweep.join();
        ::umount2((out / "b").c_str(), MNT_DETACH);
        ::waitpid(daemon, nullptr, 0);
        // Bits: b was never opened; what lay before it stayed; what lay after it went; b was read
        // after the stop; b was opened more than once.
        std::string log = orvane::test::FileText(dir / "log");
        int opened = 0;
        for (std::size_t at = 0; (at = log.find("opendir /\n", at)) != std::string::npos; at += 1)
            ++opened;
        return (stalled ? 0 : 1) | (fs::exists(top) || fs::exists(before) ? 2 : 0) | (!fs::exists(after) ? 4 : 0) |
               (!fs::exists(inB) ? 8 : 0) | (opened != 1 ? 16 : 0);
    });
    if (status == kNoMount)
        GTEST_SKIP() << "fault-fs could not be mounted here";
    EXPECT_EQ(status, 0);
}

TEST(LeftoverSweep, TouchesOnlyWhatADeadJobOfThisUserMadeAndLeft)
{
    // The cases a user meets, each ending with the next job into the folder (a copy of another
    // file, or a second copy meanwhile): another user's names that look like what a job keeps
    // aside, planted in a sticky folder every user may write and in a folder of the user's every
    // user may write; the user's edit, or pair of their own, after an image job was killed
    // between its renames; and a job stopped before its renames in another process namespace,
    // whose process id no process has here. What each folder holds after, and whose, is read
    // from the file system.
    if (::geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";  // CI's run as root does
    ORVANE_REQUIRE_TOOL("setpriv", "util-linux");
    ORVANE_REQUIRE_TOOL("unshare", "util-linux");
    const orvane::test::OpenTempDir dir("orvane-sweep-users", kUser);
    if (!dir.Valid())
        GTEST_SKIP() << dir.Why();
    ASSERT_TRUE(orvane::test::UserReaches(kOther, dir.Path()));
    const fs::path driver = dir.Program("disc-job");
    ASSERT_FALSE(driver.empty());
    const fs::path src = dir / "src";
    fs::create_directories(src / "img");
    fs::create_directories(src / "sub");
    std::ofstream(src / "other.txt") << "another file\n";
    std::ofstream(src / "sub" / "inner.txt") << "inner\n";
    std::ofstream(src / "img" / "clip.dat", std::ios::binary) << orvane::test::Contents(40000, 57);
    std::ofstream(src / "picture.bmp", std::ios::binary) << orvane::test::NoisePicture(64, 48);
    for (const fs::path& path : {src, src / "img", src / "img" / "clip.dat", src / "other.txt", src / "sub",
                                 src / "sub" / "inner.txt", src / "picture.bmp"})
        fs::permissions(path, fs::perms(fs::is_directory(path) ? 0755 : 0644));
    const std::string gone = std::to_string(orvane::test::EndedProcess());
    const std::string dead = ".orvane-" + gone + "-l9riRY";
    const auto asUser = [&](uid_t user) {
        const std::string id = std::to_string(user);
        return "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups env HOME=/nonexistent LC_ALL=C.UTF-8 ";
    };
    const std::string job = Quote(driver) + " ";
    const std::string image = asUser(kUser) + "ORVANE_TEST_AT_RENAME='kill before KOL9_DATA.bin' " + job +
                              "image --compat 0 . " + Quote(src / "img") + " >/dev/null 2>&1\n";
    const std::string copyOther = job + "copy . " + Quote(src / "other.txt") + " >/dev/null 2>&1; echo $?\n";
    const std::string next = asUser(kUser) + copyOther;
    // The next job, stopped at `moment` (as the test's tools read it) in its sweep, while the user
    // saves a file as an editor does (`save`, run in the folder); then let go on.
    const auto savedMeanwhile = [&](const std::string& moment, const std::string& save) {
        return asUser(kUser) + moment + " " + job + "copy . " + Quote(src / "other.txt") +
               " >/dev/null 2>&1 &\n"
               "sweep=$!\n"
               "for i in $(seq 3000); do\n"
               "  kill -0 $sweep 2>/dev/null || break\n"
               "  grep -q '^State:[[:space:]]*T' /proc/$sweep/status 2>/dev/null && break\n"
               "  sleep 0.01\n"
               "done\n" +
               asUser(kUser) + "sh -c " + Quote(save) + "\nkill -CONT $sweep; wait $sweep; echo $?\n";
    };

    // A copy of `source` into the folder, run in another process namespace where its process id
    // is one that has ended here, stopped before `name` takes its name; meanwhile `second` runs
    // here, then the first is let go on and its status printed.
    const auto whileStoppedInANamespace = [&](const fs::path& source, const std::string& name,
                                              const std::string& second) {
        return "unshare -p -f --mount-proc sh -c 'echo " + std::to_string(std::stoi(gone) - 1) +
               " >/proc/sys/kernel/ns_last_pid || exit 99; ORVANE_TEST_AT_RENAME=\"stop before " + name + "\" " + job +
               "copy . " + Quote(source) +
               " >first.log 2>&1; echo $? >first.status' &\n"
               "namespace=$!\n"
               "for i in $(seq 3000); do\n"
               "  kill -0 $namespace 2>/dev/null || break\n"
               "  first=$(grep -l \"^NSpid:.*[[:space:]]" +
               gone +
               "\\$\" /proc/[0-9]*/status 2>/dev/null | head -n 1)\n"
               "  [ -n \"$first\" ] && grep -q '^State:[[:space:]]*T' \"$first\" && break\n"
               "  sleep 0.01\n"
               "done\n"
               "[ -n \"$first\" ] || { wait; exit 99; }\n"
               "kill -0 " +
               gone + " 2>/dev/null && { kill -KILL $(basename $(dirname \"$first\")); wait; exit 99; }\n" + second +
               "kill -CONT $(basename $(dirname \"$first\")); wait\n"
               "cat first.status; rm -f first.log first.status\n";
    };

    // The new cue sheet, as the image job writes it into that folder.
    const fs::path reference = dir / "reference";
    fs::create_directories(reference);
    ASSERT_EQ(Shell("cd " + Quote(reference) + " && " + job + "image --compat 0 . " + Quote(src / "img") +
                    " >/dev/null 2>&1")
                  .status,
              0);
    const std::string newCue = orvane::test::ReadFile(reference / "KOL9_DATA.cue");

    struct Stands {
        std::string contents;
        uid_t owner;
    };
    struct Case {
        const char* what;
        mode_t mode;        // the folder's
        uid_t owner;        // and its owner
        std::string steps;  // run in the folder, as root; what they print ends with the next job's status
        std::string printed;
        std::map<std::string, Stands> after;  // every name in the folder then
    };
    const std::string earlierPair = asUser(kUser) + "sh -c 'printf \"earlier image\\n\" >KOL9_DATA.bin; "
                                                    "printf \"earlier cue\\n\" >KOL9_DATA.cue'\n";
    const Stands copied{"another file\n", kUser};
    const std::vector<Case> cases = {
        {"another user's name for nothing standing, in a sticky folder",
         01777,
         0,
         asUser(kUser) + "sh -c 'printf \"thesis\\n\" >thesis.pdf; printf \"left\\n\" >" + dead + ".tmp'\n" +
             asUser(kOther) + "touch " + dead + ".absent-thesis.pdf\n" + next,
         "0\n",
         {{"thesis.pdf", {"thesis\n", kUser}}, {dead + ".absent-thesis.pdf", {"", kOther}}, {"other.txt", copied}}},
        {"another user's name for a file kept aside, in a folder of the user's",
         0777,
         kUser,
         asUser(kUser) + "sh -c 'printf \"notes\\n\" >notes.txt; printf \"left\\n\" >" + dead + ".tmp'\n" +
             asUser(kOther) + "sh -c 'printf \"theirs\\n\" >" + dead + ".aside-notes.txt'\n" + next,
         "0\n",
         {{"notes.txt", {"notes\n", kUser}}, {dead + ".aside-notes.txt", {"theirs\n", kOther}}, {"other.txt", copied}}},
        {"the user's edit of the cue sheet after a kill between the renames",
         0755,
         kUser,
         earlierPair + image + asUser(kUser) + "sh -c 'printf \"REM mine\\n\" >>KOL9_DATA.cue'\n" + next,
         "0\n",
         {{"KOL9_DATA.bin", {"earlier image\n", kUser}},
          {"KOL9_DATA.cue", {newCue + "REM mine\n", kUser}},
          {"other.txt", copied}}},
        {"the user's own pair after a kill between the renames, where nothing stood",
         0755,
         kUser,
         image + asUser(kUser) + "sh -c 'printf \"my image\\n\" >KOL9_DATA.bin; printf \"my cue\\n\" >KOL9_DATA.cue'\n" +
             next,
         "0\n",
         {{"KOL9_DATA.bin", {"my image\n", kUser}}, {"KOL9_DATA.cue", {"my cue\n", kUser}}, {"other.txt", copied}}},
        {"nothing changed since a kill between the renames: the earlier pair back",
         0755,
         kUser,
         earlierPair + image + next,
         "0\n",
         {{"KOL9_DATA.bin", {"earlier image\n", kUser}}, {"KOL9_DATA.cue", {"earlier cue\n", kUser}}, {"other.txt", copied}}},
        {"the user saves the cue sheet as the sweep is about to put the earlier one back",
         0755,
         kUser,
         earlierPair + image +
             savedMeanwhile("ORVANE_TEST_AT_RENAME='stop before KOL9_DATA.cue'",
                            "printf 'saved cue\\n' >.save && mv .save KOL9_DATA.cue"),
         "0\n",
         {{"KOL9_DATA.bin", {"earlier image\n", kUser}},
          {"KOL9_DATA.cue", {"saved cue\n", kUser}},
          {"other.txt", copied}}},
        {"the user saves a cue sheet of their own as the sweep is about to remove the job's, where nothing stood",
         0755,
         kUser,
         image + savedMeanwhile("ORVANE_TEST_AT_REMOVAL='stop before KOL9_DATA.cue'",
                                "printf 'my cue\\n' >.save && mv .save KOL9_DATA.cue"),
         "0\n",
         {{"KOL9_DATA.cue", {"my cue\n", kUser}}, {"other.txt", copied}}},
        {"another user's file where the job's would be moved to as it is removed, in a sticky folder",
         01777,
         0,
         image + asUser(kOther) + "sh -c 'record=$(ls .orvane-*.placing) && touch ${record%.placing}.aside-KOL9_DATA.cue'\n" +
             next + "stat -c %u .orvane-*.aside-KOL9_DATA.cue && rm .orvane-*.aside-KOL9_DATA.cue\n",
         "0\n" + std::to_string(kOther) + "\n",
         {{"other.txt", copied}}},
        {"a sweep that can't hold the killed job's record, a lock call cut short by a signal, then one that can",
         0755,
         kUser,
         earlierPair + image + asUser(kUser) + "ORVANE_TEST_INTERRUPT=1 " + copyOther + next,
         "0\n0\n",
         {{"KOL9_DATA.bin", {"earlier image\n", kUser}}, {"KOL9_DATA.cue", {"earlier cue\n", kUser}}, {"other.txt", copied}}},
        // A job stopped before its renames in another process namespace, whose process id no
        // process has here, and what comes meanwhile: a second job into its folder is refused
        // (193); a conversion into it, and a copy into a folder below it, leave its files alone.
        // The first, let go on, ends done.
        {"a second job into the folder of a job stopped before its renames in another process namespace",
         0755,
         0,
         whileStoppedInANamespace(src / "other.txt", "other.txt",
                                  job + "copy . " + Quote(src / "other.txt") + " 2>/dev/null; echo $?\n"),
         "box 193\n1\n0\n",
         {{"other.txt", {"another file\n", 0}}}},
        {"a conversion into the folder of a job stopped before its renames in another process namespace",
         0755,
         0,
         whileStoppedInANamespace(src / "other.txt", "other.txt",
                                  Quote(dir.Program("conv-run")) + " picture " + Quote(src / "picture.bmp") +
                                      " picture.jpg >/dev/null 2>&1; echo $?\n") +
             "[ -s picture.jpg ] && rm picture.jpg && echo converted\n",
         "0\n0\nconverted\n",
         {{"other.txt", {"another file\n", 0}}}},
        {"a copy into a folder below the folder of a job stopped before its renames in another process namespace",
         0755,
         0,
         whileStoppedInANamespace(src / "sub", "inner.txt",
                                  "mkdir -p sub && " + job + "copy sub " + Quote(src / "other.txt") +
                                      " >/dev/null 2>&1; echo $?\n") +
             "cat sub/inner.txt sub/other.txt && rm -r sub\n",
         "0\n0\ninner\nanother file\n",
         {}},
    };
    const fs::path out = dir / "out";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orvane::test::RemoveTree(out);
        fs::create_directories(out);
        ASSERT_EQ(::chown(out.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(out.c_str(), c.mode), 0);
        const orvane::test::ShellRun run = Shell("cd " + Quote(out) + " && sh -c " + Quote(c.steps));
        if (run.status == 99)
            GTEST_SKIP() << "no process namespace with a chosen process id can be made here";
        EXPECT_EQ(run.out, c.printed);
        std::map<std::string, Stands> after;
        for (const auto& entry : fs::directory_iterator(out)) {
            struct stat st {};
            ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
            after[entry.path().filename().string()] = {orvane::test::ReadFile(entry.path()), st.st_uid};
        }
        EXPECT_EQ(after.size(), c.after.size());
        for (const auto& [name, stands] : after) {
            const auto expected = c.after.find(name);
            if (expected == c.after.end()) {
                ADD_FAILURE() << name << " stands there";
                continue;
            }
            EXPECT_EQ(stands.contents, expected->second.contents) << name;
            EXPECT_EQ(stands.owner, expected->second.owner) << name;
        }
        for (const auto& [name, stands] : c.after)
            EXPECT_TRUE(after.count(name)) << name << " is gone";
    }
}

}  // namespace
