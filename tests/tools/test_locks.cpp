// Gives flock, in the programs that link this file, the behaviour of other kinds of file system,
// chosen by the variable ORVANE_TEST_LOCKS in the process's environment:
// - "byte-range": as on a network file system, which carries flock out as a byte-range lock on the
//   whole file: an exclusive lock needs a descriptor open for writing, a shared one a descriptor
//   open for reading (EBADF otherwise);
// - "none": as on a file system without locks (ENOLCK);
// - "EIO", "EACCES": as on a network or user-space file system that fails the lock call so;
// - unset (or anything else): the system's own flock.
// The lock itself is always the system's: only the refusals are added.
//
// With ORVANE_TEST_FLUSH_LOG naming a file, every fsync and syncfs of the process is also noted
// there ("fsync" or "syncfs", a line each), so a test can see which flushes a job asked for.
//
// With ORVANE_TEST_INTERRUPT set, each flock and syncfs call is first cut short as by a signal
// (EINTR), and goes through when the same thread asks again.
//
// Moments a test stops or kills the process at, to see what a job does or leaves then:
// - ORVANE_TEST_AT_RENAME="ACTION WHEN NAME": just before or after (WHEN: "before", "after") a
//   renameat onto a name whose last component is NAME, the process kills itself with SIGKILL
//   (ACTION "kill") or stops with SIGSTOP until it is sent SIGCONT (ACTION "stop"); a renameat2
//   too (a sweep exchanges two names with it);
// - ORVANE_TEST_AT_REMOVAL="ACTION WHEN NAME": the same at an unlinkat of a name whose last
//   component is NAME, or a rename of that name to another;
// - ORVANE_TEST_STOP_AT_FUTIMENS set: the process stops (SIGSTOP) before its first futimens (a
//   copy sets a file's times once it has written it, before anything is flushed);
// - ORVANE_TEST_RENAME_AT_FACCESSAT="FROM\nTO": before its first faccessat (which asks whether
//   this user may write a file), the process renames FROM over TO, as another program might at
//   that moment.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void NoteFlush(const char* what)
{
    const char* log = std::getenv("ORVANE_TEST_FLUSH_LOG");
    if (!log)
        return;
    const int saved = errno;
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::size_t length = std::strlen(what);
        if (::write(fd, what, length) == static_cast<ssize_t>(length))
            static_cast<void>(::write(fd, "\n", 1));
        ::close(fd);
    }
    errno = saved;
}

// To the calling thread, which then goes no further: a signal to the process may be taken by
// another thread while this one makes its next call.
void SignalSelf(int signal)
{
    if (signal != 0)
        ::raise(signal);
}

// Whether this call is one ORVANE_TEST_INTERRUPT cuts short: every other one of the thread's.
bool Interrupted()
{
    if (!std::getenv("ORVANE_TEST_INTERRUPT"))
        return false;
    static thread_local bool cut = false;
    cut = !cut;
    if (cut)
        errno = EINTR;
    return cut;
}

}  // namespace

extern "C" int flock(int fd, int operation)
{
    if (Interrupted())
        return -1;
    if (const char* kind = std::getenv("ORVANE_TEST_LOCKS")) {
        if (std::strcmp(kind, "none") == 0) {
            errno = ENOLCK;
            return -1;
        }
        if (std::strcmp(kind, "EIO") == 0 || std::strcmp(kind, "EACCES") == 0) {
            errno = kind[1] == 'I' ? EIO : EACCES;
            return -1;
        }
        if (std::strcmp(kind, "byte-range") == 0) {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags < 0)
                return -1;
            const int access = flags & O_ACCMODE;
            if (((operation & LOCK_EX) != 0 && access == O_RDONLY) || ((operation & LOCK_SH) != 0 && access == O_WRONLY)) {
                errno = EBADF;
                return -1;
            }
        }
    }
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

extern "C" int fsync(int fd)
{
    NoteFlush("fsync");
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int syncfs(int fd)
{
    NoteFlush("syncfs");
    if (Interrupted())
        return -1;
    return static_cast<int>(::syscall(SYS_syncfs, fd));
}

namespace {

// What the variable `moments` (ORVANE_TEST_AT_RENAME or ORVANE_TEST_AT_REMOVAL) asks for at a call
// on `name` at the moment `when`: 0 for nothing, else the signal.
int SignalAt(const char* moments, std::string_view when, const char* name)
{
    const char* setting = std::getenv(moments);
    if (!setting)
        return 0;
    std::string_view wanted(setting);
    const std::size_t space = wanted.find(' ');
    if (space == std::string_view::npos)
        return 0;
    const int signal = wanted.substr(0, space) == "kill" ? SIGKILL : SIGSTOP;
    wanted.remove_prefix(space + 1);
    if (wanted.size() <= when.size() || wanted.substr(0, when.size()) != when || wanted[when.size()] != ' ')
        return 0;
    const char* slash = std::strrchr(name, '/');
    return wanted.substr(when.size() + 1) == (slash ? slash + 1 : name) ? signal : 0;
}

void SignalAtRename(std::string_view when, const char* from, const char* to)
{
    SignalSelf(SignalAt("ORVANE_TEST_AT_RENAME", when, to));
    SignalSelf(SignalAt("ORVANE_TEST_AT_REMOVAL", when, from));
}

}  // namespace

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    SignalAtRename("before", from, to);
    const int r = static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
    const int saved = errno;
    SignalAtRename("after", from, to);
    errno = saved;
    return r;
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    return renameat2(fromFolder, from, toFolder, to, 0);
}

extern "C" int unlinkat(int folder, const char* name, int flags)
{
    SignalSelf(SignalAt("ORVANE_TEST_AT_REMOVAL", "before", name));
    const int r = static_cast<int>(::syscall(SYS_unlinkat, folder, name, flags));
    const int saved = errno;
    SignalSelf(SignalAt("ORVANE_TEST_AT_REMOVAL", "after", name));
    errno = saved;
    return r;
}

extern "C" int faccessat(int folder, const char* path, int mode, int flags)
{
    if (const char* swap = std::getenv("ORVANE_TEST_RENAME_AT_FACCESSAT")) {
        const std::string_view both(swap);
        const std::size_t newline = both.find('\n');
        if (newline != std::string_view::npos) {
            const std::string from(both.substr(0, newline)), to(both.substr(newline + 1));
            ::unsetenv("ORVANE_TEST_RENAME_AT_FACCESSAT");
            static_cast<void>(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0));
        }
    }
    const long r = ::syscall(SYS_faccessat2, folder, path, mode, flags);
    if (r != 0 && errno == ENOSYS && flags == 0)
        return static_cast<int>(::syscall(SYS_faccessat, folder, path, mode));
    return static_cast<int>(r);
}

extern "C" int futimens(int fd, const struct timespec times[2])
{
    static std::atomic<bool> stopped{false};
    if (std::getenv("ORVANE_TEST_STOP_AT_FUTIMENS") && !stopped.exchange(true))
        SignalSelf(SIGSTOP);
    return static_cast<int>(::syscall(SYS_utimensat, fd, nullptr, times, 0));
}
