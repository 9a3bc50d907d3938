#pragma once
// Helpers every test folder uses: private scratch folders, shell commands, and the outside tools
// some tests read the program's output with.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvane::test {

// Removes `path` and everything in it, giving back the write rights a test or a tool took away
// (a test provoking a failure, osirrox extracting a volume's folders read-only): an ordinary user
// can't remove what is in a folder it may not write. Returns whether it is gone.
inline bool RemoveTree(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (!ec)
        return true;
    ::chmod(path.c_str(), 0700);
    for (auto it = std::filesystem::recursive_directory_iterator(
             path, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            ::chmod(it->path().c_str(), 0700);
    }
    ec.clear();
    std::filesystem::remove_all(path, ec);
    return !ec;
}

// A private folder (mode 0700, unique name) in the temporary folder, removed with everything in it
// when the object dies. `name` starts the folder's name, so a leftover tells whose it was.
class TempDir {
public:
    explicit TempDir(std::string_view name = "orvane-test")
    {
        std::error_code ec;
        const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        if (ec)
            return;
        std::string pattern = (tmp / (std::string(name) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TempDir()
    {
        if (!path_.empty())
            RemoveTree(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool Valid() const { return !path_.empty(); }
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

protected:
    struct Unmade {};
    explicit TempDir(Unmade) {}

    std::filesystem::path path_;
};

// The id of a process that has ended (and been reaped): no process has it now.
inline pid_t EndedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A temporary file as a process that has ended left it in `folder` (made as needed), its unique
// part `unique` (6 characters).
inline std::filesystem::path DeadTemporary(const std::filesystem::path& folder, const std::string& unique)
{
    static const std::string gone = std::to_string(EndedProcess());
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / (".orvane-" + gone + "-" + unique + ".tmp");
    std::ofstream(path) << "left over";
    return path;
}

// Runs `body` in a process of its own, as user `uid` (with that user's id as its group and no
// other groups) when one is given (only root can change user), and returns its exit status; -1
// when it did not exit.
inline int InProcess(std::optional<uid_t> uid, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0))
            ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The whole of the file at `path` (empty when it can't be read).
inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// `size` bytes that look random, the same for the same seed: file contents in which any byte out of
// place shows.
inline std::string Contents(std::size_t size, unsigned seed)
{
    std::string s(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// A 24-bit BMP of noise.
inline std::string NoisePicture(unsigned width, unsigned height)
{
    const std::uint32_t row = (width * 3 + 3) / 4 * 4;
    const std::uint32_t data = row * height;
    std::string bmp = "BM";
    const auto put = [&bmp](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(54 + data, 4), put(0, 4), put(54, 4);                          // file header
    put(40, 4), put(width, 4), put(height, 4), put(1, 2), put(24, 2);  // info header
    put(0, 4), put(data, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    return bmp + Contents(data, 17);
}

// The names in `folder`, sorted.
inline std::vector<std::string> SortedNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(folder))
        names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A path as one word for the shell.
inline std::string Quote(const std::filesystem::path& p)
{
    std::string q = "'";
    for (char c : p.string())
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// What a shell command wrote on its standard output, and its exit status (-1 when it did not exit
// normally or could not be started).
struct ShellRun {
    int status = -1;
    std::string out;
};

// Runs `command` with /bin/sh. Its standard error stays the test's own unless the command sends
// it elsewhere.
inline ShellRun Shell(const std::string& command)
{
    ShellRun run;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    const int raw = ::pclose(pipe);
    run.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// Runs a program (looked up in PATH) with its arguments, no shell between: nothing in a path,
// spaces or quotes alike, is taken as syntax. Its standard output is returned; its standard error
// is dropped. The status is -1 when the program could not be started or did not exit normally.
inline ShellRun RunArgs(const std::vector<std::string>& argv)
{
    ShellRun run;
    if (argv.empty())
        return run;
    // Close-on-exec: a program another thread starts meanwhile must not hold the pipe open.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return run;
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            run.out.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    if (spawned != 0)
        return run;
    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    run.status = waited == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The standard output of a shell command without its trailing line ends.
inline std::string ShellOutput(const std::string& command)
{
    std::string out = Shell(command).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

inline bool HaveTool(const std::string& name)
{
    return Shell("command -v " + Quote(name) + " >/dev/null 2>&1").status == 0;
}

// CI sets the variable CI: there a test whose outside tool is missing fails, so that a run never
// passes on tests it did not run.
inline bool InCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

// The folder the environment variable `name` names. The checkout's and the build's folders reach
// the test programs through their environment (ctest gives it, tests/CMakeLists.txt), not compiled
// in: a path on the compiler's command line would make every clone's compilations its own, and a
// clone in another folder would reuse nothing of the compiler cache.
inline std::string FolderFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        std::fprintf(stderr, "%s is not set: run the tests through ctest (ctest --test-dir build)\n", name);
        std::abort();
    }
    return value;
}

// The checkout.
inline std::string SourceDir() { return FolderFromEnvironment("ORVANE_SOURCE_DIR"); }
// The build folder.
inline std::string BinaryDir() { return FolderFromEnvironment("ORVANE_BINARY_DIR"); }
// The folder of the built programs (the program folder of the build tree).
inline std::string BinDir() { return FolderFromEnvironment("ORVANE_BIN_DIR"); }
// The media clips the conversion tests' fixture makes.
inline std::string TestMediaDir() { return FolderFromEnvironment("ORVANE_TEST_MEDIA_DIR"); }

// Whether user `uid` can get to `path`: through every folder on the way, and into `path` itself
// when it is a folder. Asking as another user needs root.
inline bool UserReaches(uid_t uid, const std::filesystem::path& path)
{
    return InProcess(uid, [&] { return ::access(path.c_str(), X_OK) == 0 ? 0 : 1; }) == 0;
}

// A TempDir for a test that acts as another user (which only root can): that user may enter it and
// list it (mode 0755, whatever the umask), and it lies where they can get to it: in the temporary
// folder when they can get there, else in /tmp. A temporary folder of one's own (as PAM gives each
// user, or a test's scratch in a checkout others can't enter) is closed to other users. In /tmp
// it is named after the test's scratch folder (tests/in_scratch.sh), which takes it along when a
// killed test leaves it. Invalid when the user can get to neither place; Why() then says so, for
// the test to skip with. What the test makes in it for the user is the test's to open to them.
class OpenTempDir : public TempDir {
public:
    OpenTempDir(std::string_view name, uid_t user) : TempDir(Unmade{})
    {
        std::vector<std::pair<std::filesystem::path, std::string>> places;  // folder, name
        std::error_code ec;
        if (const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec); !ec)
            places.emplace_back(tmp, name);
        std::string inTmp(name);
        if (const char* scratch = std::getenv("ORVANE_TEST_SCRATCH"))
            inTmp = "orvane-test-" + std::filesystem::path(scratch).filename().string() + "-" + inTmp;
        places.emplace_back("/tmp", inTmp);
        for (const auto& [place, folder] : places) {
            std::string pattern = (place / (folder + "-XXXXXX")).string();
            if (::mkdtemp(pattern.data()) == nullptr)
                continue;
            if (::chmod(pattern.c_str(), 0755) == 0 && (::geteuid() != 0 || UserReaches(user, pattern))) {
                path_ = pattern;
                return;
            }
            ::rmdir(pattern.c_str());
        }
        why_ = "no temporary folder here lets user " + std::to_string(user) + " in";
    }
    const std::string& Why() const { return why_; }

    // A copy of the built program `name` (a test driver) in the folder, mode 0755, for the user to
    // run: the build folder may be closed to them as well. Empty when it can't be made.
    std::filesystem::path Program(const std::string& name) const
    {
        const std::filesystem::path copy = Path() / name;
        std::error_code ec;
        std::filesystem::copy_file(std::filesystem::path(BinDir()) / name, copy,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        return !ec && ::chmod(copy.c_str(), 0755) == 0 ? copy : std::filesystem::path();
    }

private:
    std::string why_;
};

// The signals given set to their default action, as a normal start leaves them whatever the test
// program was started with (a background command of a shell without job control ignores SIGINT,
// nohup SIGHUP), until the object goes.
class DefaultSignals {
public:
    explicit DefaultSignals(std::vector<int> numbers) : numbers_(std::move(numbers)), before_(numbers_.size())
    {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (std::size_t i = 0; i < numbers_.size(); ++i)
            ::sigaction(numbers_[i], &standard, &before_[i]);
    }
    ~DefaultSignals()
    {
        for (std::size_t i = 0; i < numbers_.size(); ++i)
            ::sigaction(numbers_[i], &before_[i], nullptr);
    }
    DefaultSignals(const DefaultSignals&) = delete;
    DefaultSignals& operator=(const DefaultSignals&) = delete;

private:
    std::vector<int> numbers_;
    std::vector<struct sigaction> before_;
};

// While the object lives, every write of this process past `bytes` into a file fails (EFBIG), as
// a full disk makes it fail; the signal such a write raises is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore {
        };
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &oldAction_);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, &oldAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    struct sigaction oldAction_ {
    };
};

}  // namespace orvane::test

// Skips the test when the outside tool `name` (from the package `package`) is missing, or fails it
// when the variable CI is set. Use it at the top of a test body or SetUp().
#define ORVANE_REQUIRE_TOOL(name, package)                                                        \
    do {                                                                                          \
        if (!::orvane::test::HaveTool(name)) {                                                    \
            if (::orvane::test::InCi())                                                           \
                GTEST_FAIL() << (name) << " (package " << (package) << ") is needed and missing"; \
            GTEST_SKIP() << (name) << " (package " << (package) << ") is needed";                 \
        }                                                                                         \
    } while (0)
