// Gives flock, in the programs that link this file, the behaviour of other kinds of file system,
// chosen by the variable ORVANE_TEST_LOCKS in the process's environment:
// - "byte-range": as on a network file system, which carries flock out as a byte-range lock on the
//   whole file: an exclusive lock needs a descriptor open for writing, a shared one a descriptor
//   open for reading (EBADF otherwise);
// - "none": as on a file system without locks (ENOLCK);
// - unset (or anything else): the system's own flock.
// The lock itself is always the system's: only the refusals are added.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int flock(int fd, int operation)
{
    if (const char* kind = std::getenv("ORVANE_TEST_LOCKS")) {
        if (std::strcmp(kind, "none") == 0) {
            errno = ENOLCK;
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
