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
// With ORVANE_TEST_KILL_AT_RENAME set to "before NAME" or "after NAME", the process kills itself
// with SIGKILL just before or just after its first renameat onto a name whose last component is
// NAME, so that a test can see what a job killed at that moment leaves.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// Whether a rename onto `to` is the one ORVANE_TEST_KILL_AT_RENAME names for the moment `when`.
bool KillsAt(std::string_view when, const char* to)
{
    const char* setting = std::getenv("ORVANE_TEST_KILL_AT_RENAME");
    if (!setting)
        return false;
    const std::string_view wanted(setting);
    if (wanted.size() <= when.size() || wanted.substr(0, when.size()) != when || wanted[when.size()] != ' ')
        return false;
    const char* slash = std::strrchr(to, '/');
    return wanted.substr(when.size() + 1) == (slash ? slash + 1 : to);
}

}  // namespace

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (KillsAt("before", to))
        ::kill(::getpid(), SIGKILL);
    const int r = static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, 0));
    if (KillsAt("after", to))
        ::kill(::getpid(), SIGKILL);
    return r;
}
