#include "platform/folder_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/leftovers.h"

namespace orvane::platform {

namespace {

// Opens `name` beside `folderFd` (or a path with AT_FDCWD) to be locked: for writing where this
// user may, read-only where only reading is allowed. Nothing is ever written through it.
UniqueFd OpenForLocking(int folderFd, const char* name, int flags, mode_t mode = 0)
{
    UniqueFd fd(::openat(folderFd, name, O_RDWR | flags, mode));
    if (!fd.Valid() && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
        fd = UniqueFd(::openat(folderFd, name, O_RDONLY | flags, mode));
    return fd;
}

// flock without waiting; a signal that cuts it short is no answer.
int Lock(int fd, int operation)
{
    int r;
    do
        r = ::flock(fd, operation | LOCK_NB);
    while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
}

// Whether `path` names the very file open as `fd`.
bool NamesOpenFile(const std::filesystem::path& path, int fd)
{
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Whether this user may remove `path`, which `file` describes: they may write and search its
// folder and, where the folder is sticky, the folder or the file is theirs.
bool MayRemove(const std::filesystem::path& path, const struct stat& file)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    struct stat st {};
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 || ::stat(folder.c_str(), &st) != 0)
        return false;
    const uid_t me = ::geteuid();
    return (st.st_mode & S_ISVTX) == 0 || me == 0 || st.st_uid == me || file.st_uid == me;
}

FileLock::Obstacle KindOf(mode_t mode)
{
    return S_ISDIR(mode) ? FileLock::Obstacle::kFolder : S_ISLNK(mode) ? FileLock::Obstacle::kLink
                                                                       : FileLock::Obstacle::kOtherKind;
}

}  // namespace

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        Release();
        fd_ = std::move(other.fd_);
        path_ = std::move(other.path_);
        refusal_ = other.refusal_;
        obstacle_ = other.obstacle_;
        error_ = other.error_;
        owner_ = other.owner_;
        leftBehind_ = other.leftBehind_;
    }
    return *this;
}

FileLock FileLock::Take(const std::filesystem::path& path)
{
    FileLock lock;
    lock.Claim(path);
    errno = lock.error_;
    return lock;
}

void FileLock::Refuse(Refusal why, int error, Obstacle obstacle)
{
    refusal_ = why;
    error_ = error;
    obstacle_ = obstacle;
}

void FileLock::Hold(UniqueFd fd, const std::filesystem::path& path, bool leftBehind)
{
    fd_ = std::move(fd);
    path_ = path;
    leftBehind_ = leftBehind;
    refusal_ = Refusal::kNone;
    error_ = 0;
}

void FileLock::Claim(const std::filesystem::path& path)
{
    // A holder that removes the file as it lets go may do so between our look and our lock, and
    // another claimant may make it meanwhile: look again then, a few times.
    for (int attempt = 0; attempt < 16; ++attempt) {
        struct stat named {};
        Step step;
        if (::lstat(path.c_str(), &named) == 0)
            step = ClaimExisting(path, named);
        else if (errno == ENOENT)
            step = ClaimNew(path);
        else
            return Refuse(Refusal::kNoLockFile, errno);  // the folder can't be reached
        if (step == Step::kDone)
            return;
    }
    Refuse(Refusal::kHeld, EWOULDBLOCK);
}

FileLock::Step FileLock::ClaimExisting(const std::filesystem::path& path, const struct stat& named)
{
    const auto inTheWay = [this](Obstacle what) {
        Refuse(Refusal::kInTheWay, EWOULDBLOCK, what);
        return Step::kDone;
    };
    // Only a regular file is ever opened: a FIFO, a device, a folder or a link at the name is
    // named, not opened. O_NONBLOCK: a FIFO put there since must not hang the claim.
    if (!S_ISREG(named.st_mode))
        return inTheWay(KindOf(named.st_mode));
    UniqueFd fd = OpenForLocking(AT_FDCWD, path.c_str(), O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!fd.Valid()) {
        if (errno == ENOENT)
            return Step::kAgain;
        // Another user's private file, or something else put there since.
        struct stat now {};
        return inTheWay(::lstat(path.c_str(), &now) == 0 && !S_ISREG(now.st_mode) ? KindOf(now.st_mode)
                                                                                  : Obstacle::kUnopenable);
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return inTheWay(KindOf(st.st_mode));
    switch (const int error = Lock(fd.Get(), LOCK_EX)) {
    case 0:
        if (!NamesOpenFile(path, fd.Get()))
            return Step::kAgain;  // removed or replaced by its last holder as we locked it
        Hold(std::move(fd), path, true);
        return Step::kDone;
    case EWOULDBLOCK:
        Refuse(Refusal::kHeld, EWOULDBLOCK);
        return Step::kDone;
    case ENOLCK:
        Refuse(Refusal::kNoLocks, ENOLCK);
        return Step::kDone;
    case EBADF:
        // A file system that locks only files open for writing, and a lock file this user may
        // only read: whether someone holds it still shows through a shared lock, which a holder's
        // exclusive one excludes. No one holds it: it is another user's, left by a job that ended,
        // which this user may remove only where the folder lets them.
        if ((::fcntl(fd.Get(), F_GETFL) & O_ACCMODE) == O_RDONLY) {
            if (Lock(fd.Get(), LOCK_SH) == EWOULDBLOCK) {
                Refuse(Refusal::kHeld, EWOULDBLOCK);
                return Step::kDone;
            }
            owner_ = st.st_uid;
            if (st.st_uid == ::geteuid())
                return inTheWay(Obstacle::kUnlockable);
            return inTheWay(MayRemove(path, st) ? Obstacle::kOthersLeftBehindRemovable : Obstacle::kOthersLeftBehind);
        }
        return inTheWay(Obstacle::kUnlockable);
    default:
        // The file system failed the lock call (a network or user-space file system in trouble,
        // or one that refuses this user): the claim can't be checked, and the file is not ours.
        Refuse(Refusal::kLockFailed, error);
        return Step::kDone;
    }
}

FileLock::Step FileLock::ClaimNew(const std::filesystem::path& path)
{
    std::filesystem::path folderPath = path.parent_path();
    const UniqueFd folder = OpenFolder(folderPath);
    if (!folder.Valid()) {
        Refuse(Refusal::kNoLockFile, errno);
        return Step::kDone;
    }
    // Made and locked under a name of its own first: until it is linked to the lock's name, no one
    // else can open it, so a refused lock leaves nothing behind and removing it harms no one.
    const std::string temporary = NewTempFileName();
    UniqueFd fd = OpenForLocking(folder.Get(), temporary.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                                 0644);
    if (!fd.Valid()) {
        Refuse(Refusal::kNoLockFile, errno);
        return Step::kDone;
    }
    const auto dropTemporary = [&] { ::unlinkat(folder.Get(), temporary.c_str(), 0); };
    // Every user must be able to open it to see the claim, whatever our umask; it holds nothing.
    ::fchmod(fd.Get(), 0644);
    if (const int error = Lock(fd.Get(), LOCK_EX); error != 0) {
        dropTemporary();
        Refuse(error == ENOLCK ? Refusal::kNoLocks : Refusal::kLockFailed, error);
        return Step::kDone;
    }
    const std::string name = path.filename().native();
    // Published in one step that fails when a lock file appeared meanwhile: a link, or where the
    // file system has no links (FAT), a rename that never replaces.
    int published = ::linkat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str(), 0) == 0 ? 0 : errno;
    if (published != 0 && published != EEXIST)
        published = ::renameat2(folder.Get(), temporary.c_str(), folder.Get(), name.c_str(), RENAME_NOREPLACE) == 0
                        ? 0
                        : errno;
    dropTemporary();  // a link leaves it beside the lock file; a rename took it away already
    if (published == EEXIST)
        return Step::kAgain;  // another claimant was first: take it as theirs
    if (published != 0)
        return ClaimAtTheName(folder.Get(), path, published);
    if (!NamesOpenFile(path, fd.Get()))
        return Step::kAgain;
    Hold(std::move(fd), path, false);
    return Step::kDone;
}

FileLock::Step FileLock::ClaimAtTheName(int folderFd, const std::filesystem::path& path, int publishError)
{
    // A file system that can neither link nor rename without replacing: the lock file is made at
    // its name and locked there. Its locks worked on the temporary file, so they work here; should
    // the lock fail after all, the file stays, as removing it could take a claim someone holds by
    // then.
    if (publishError != ENOSYS && publishError != EPERM && publishError != EINVAL && publishError != EOPNOTSUPP) {
        Refuse(Refusal::kNoLockFile, publishError);
        return Step::kDone;
    }
    const std::string name = path.filename().native();
    UniqueFd fd = OpenForLocking(folderFd, name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    if (!fd.Valid()) {
        if (errno == EEXIST)
            return Step::kAgain;
        Refuse(Refusal::kNoLockFile, errno);
        return Step::kDone;
    }
    ::fchmod(fd.Get(), 0644);
    if (const int error = Lock(fd.Get(), LOCK_EX); error != 0) {
        Refuse(error == EWOULDBLOCK ? Refusal::kHeld : error == ENOLCK ? Refusal::kNoLocks
                                                                       : Refusal::kLockFailed,
               error);
        return Step::kDone;
    }
    if (!NamesOpenFile(path, fd.Get()))
        return Step::kAgain;
    Hold(std::move(fd), path, false);
    return Step::kDone;
}

void FileLock::Release(bool removeFile)
{
    if (!fd_.Valid())
        return;
    const int saved = errno;
    // Removed while still held, only when the path still names our file and the file is this
    // user's; and its going is put on the device, so that a drive taken away next holds no lock
    // file.
    struct stat st {};
    if (removeFile && NamesOpenFile(path_, fd_.Get()) && ::fstat(fd_.Get(), &st) == 0 && st.st_uid == ::geteuid() &&
        ::unlink(path_.c_str()) == 0) {
        if (const UniqueFd folder = OpenFolder(path_.parent_path()); folder.Valid())
            FlushFolder(folder.Get());
    }
    fd_.Reset();
    path_.clear();
    errno = saved;
}

}  // namespace orvane::platform
