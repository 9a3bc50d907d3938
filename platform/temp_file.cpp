#include "platform/temp_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/leftovers.h"

namespace orvane::platform {

int MayReplace(int folderFd, const std::string& name, struct stat* found)
{
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (found)
        *found = st;
    if (S_ISLNK(st.st_mode))
        return ELOOP;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return EEXIST;
    // What the user may write, as the kernel decides it for this process (its effective ids): a
    // read-only file, or another user's that is not open to them, is theirs to keep.
    if (::faccessat(folderFd, name.c_str(), W_OK, AT_EACCESS) != 0)
        return errno;
    // In a sticky folder only the file's owner, the folder's owner or root may rename over it.
    struct stat folder {};
    if (::fstat(folderFd, &folder) != 0)
        return errno;
    const uid_t user = ::geteuid();
    if ((folder.st_mode & S_ISVTX) && user != 0 && st.st_uid != user && folder.st_uid != user)
        return EPERM;
    return 0;
}

TempFile::~TempFile() { Discard(); }

TempFile::TempFile(TempFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      folderFd_(std::exchange(other.folderFd_, -1)),
      fd_(std::move(other.fd_)),
      tempName_(std::move(other.tempName_)),
      finalName_(std::move(other.finalName_))
{
    other.tempName_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept
{
    if (this != &other) {
        Discard();
        folder_ = std::move(other.folder_);
        folderFd_ = std::exchange(other.folderFd_, -1);
        fd_ = std::move(other.fd_);
        tempName_ = std::move(other.tempName_);
        finalName_ = std::move(other.finalName_);
        other.tempName_.clear();
    }
    return *this;
}

TempFile TempFile::CreateAt(int folderFd, std::string finalName, mode_t mode)
{
    TempFile file;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = NewTempFileName();
        // O_EXCL with O_NOFOLLOW: only a file this call creates is ever written, never one a
        // link or another program put there. The kernel applies the umask to `mode`.
        UniqueFd fd(::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.Valid()) {
            // Held while it is open, so that no sweep takes it for a left-over (a file system
            // without locks leaves it unheld; the process id in its name still protects it). A
            // signal that cuts the call short is no answer.
            while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {
            }
            file.folderFd_ = folderFd;
            file.fd_ = std::move(fd);
            file.tempName_ = std::move(name);
            file.finalName_ = std::move(finalName);
            return file;
        }
        if (errno != EEXIST)
            return file;
    }
    errno = EEXIST;
    return file;
}

TempFile TempFile::Create(const std::filesystem::path& finalPath, mode_t mode)
{
    UniqueFd folder = OpenFolder(finalPath.parent_path());
    if (!folder.Valid())
        return {};
    TempFile file = CreateAt(folder.Get(), finalPath.filename().native(), mode);
    if (file.Valid())
        file.folder_ = std::move(folder);
    return file;
}

namespace {

// Where a write opening `path` would land: the links at its last component followed, each one
// relative to the folder that holds it (the kernel resolves the folders on the way). The path
// itself when it is no link; empty with errno ELOOP for a chain that never ends.
std::filesystem::path FollowLinks(std::filesystem::path path)
{
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
            return path;
        const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec) {
            errno = ec.value();
            return {};
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    errno = ELOOP;
    return {};
}

// The replacement takes the old file's owner and group where this user may give them: root gives
// both, a user the group when they are in it. Where neither can be given, the replacement is
// this user's, as any file they write anew is; that is no reason to refuse it.
void TakeOwnersOf(int fd, const struct stat& old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) == 0)
        return;
    if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0)
        return;
}

}  // namespace

TempFile TempFile::CreateReplacing(const std::filesystem::path& finalPath)
{
    // Asked through the name as given, so the kernel's own rules for following a link apply.
    struct stat old {};
    const bool replaces = ::stat(finalPath.c_str(), &old) == 0;
    if (!replaces && errno != ENOENT)
        return {};
    const std::filesystem::path real = FollowLinks(finalPath);
    if (real.empty())
        return {};
    UniqueFd folder = OpenFolder(real.parent_path());
    if (!folder.Valid())
        return {};
    const std::string name = real.filename().native();
    // The file checked is the one the rename replaces: the entry in the folder now open, which
    // must still be the file looked at through the name given.
    struct stat there {};
    if (const int refused = MayReplace(folder.Get(), name, &there); refused != 0) {
        errno = refused;
        return {};
    }
    const bool stillThere = ::fstatat(folder.Get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (stillThere != replaces || (replaces && (there.st_dev != old.st_dev || there.st_ino != old.st_ino))) {
        errno = EAGAIN;
        return {};
    }
    TempFile file = CreateAt(folder.Get(), name);
    if (!file.Valid())
        return file;
    file.folder_ = std::move(folder);
    // A conversion killed half way left its temporary file here: the next writer into the folder
    // clears it, as the next job into a folder does. Never this process's, nor one still held.
    RemoveAbandoned(file.folderFd_);
    if (replaces) {
        TakeOwnersOf(file.Fd(), old);
        // The permission bits only: a write into the old file would have cleared its set-id bits.
        if (::fchmod(file.Fd(), old.st_mode & 0777) != 0) {
            const int error = errno;
            file.Discard();
            errno = error;
        }
    }
    return file;
}

bool TempFile::Flush()
{
    if (!fd_.Valid()) {
        errno = EBADF;
        return false;
    }
    return FlushFile(fd_.Get());
}

bool TempFile::Close() { return fd_.Close(); }

bool TempFile::Commit()
{
    if (!Valid()) {
        errno = EBADF;
        return false;
    }
    bool ok = fd_.Close();
    if (ok)
        ok = ::renameat(folderFd_, tempName_.c_str(), folderFd_, finalName_.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        Discard();
        errno = error;
        return false;
    }
    tempName_.clear();
    folder_.Reset();
    return true;
}

std::string TempFile::Release()
{
    fd_.Reset();
    folder_.Reset();
    folderFd_ = -1;
    return std::exchange(tempName_, std::string());
}

void TempFile::Discard()
{
    if (!Valid())
        return;
    const int saved = errno;
    fd_.Reset();
    ::unlinkat(folderFd_, tempName_.c_str(), 0);
    tempName_.clear();
    folder_.Reset();
    errno = saved;
}

}  // namespace orvane::platform
