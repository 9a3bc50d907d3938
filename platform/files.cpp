#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace orvane::platform {

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other) {
        Reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int UniqueFd::Release() { return std::exchange(fd_, -1); }

bool UniqueFd::Close()
{
    if (fd_ < 0)
        return true;
    // Linux frees the descriptor even when close is interrupted: never retry it.
    return ::close(std::exchange(fd_, -1)) == 0;
}

void UniqueFd::Reset()
{
    if (fd_ >= 0) {
        const int saved = errno;
        ::close(std::exchange(fd_, -1));
        errno = saved;
    }
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, p, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        p += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

ssize_t ReadFull(int fd, void* data, std::size_t size)
{
    auto* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t r = ::read(fd, p + got, size - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code ec;
    return a == b || std::filesystem::equivalent(a, b, ec);
}

bool FlushFileSystem(int fd)
{
    // syncfs reports a write-back failure the file system met since `fd` was opened, whoever
    // wrote, and it also writes out the block device under a file system run in user space.
    return ::syncfs(fd) == 0;
}

bool FlushFile(int fd) { return ::fsync(fd) == 0; }

bool WholeFlushReachesEveryFile(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    // The kinds whose syncfs writes out all their dirty data and metadata and then the device's
    // cache. A file system in user space (whatever its device) or a network one is not among
    // them: its syncfs asks the file system for nothing.
    // clang-format off
    constexpr unsigned long kLocal[] = {
        0xEF53,      // ext2, ext3, ext4
        0x58465342,  // xfs
        0x9123683E,  // btrfs
        0xF2F52010,  // f2fs
        0x4d44,      // vfat
        0x2011BAB0,  // exfat
        0x7366746e,  // ntfs3
        0x15013346,  // udf
        0x482b,      // hfs+
        0x01021994,  // tmpfs: nothing to write out
    };
    // clang-format on
    const auto type = static_cast<unsigned long>(fs.f_type);
    for (unsigned long local : kLocal)
        if (type == local)
            return true;
    return false;
}

bool FlushFolder(int folderFd) { return ::fsync(folderFd) == 0 || errno == EINVAL; }

// ---- tagged names -------------------------------------------------------------------------------

namespace {

// The unique part of a tagged name (mkdtemp's, for folders).
constexpr std::size_t kUniqueLength = 6;
// The name of a temporary file: ".orvane-<pid>-<unique>.tmp".
constexpr std::string_view kTempPrefix = ".orvane";
constexpr std::string_view kTempSuffix = ".tmp";

// The process id in a tagged name of `prefix` and `suffix`; 0 when it is no such name.
pid_t TaggedOwner(std::string_view name, std::string_view prefix, std::string_view suffix)
{
    if (name.size() < suffix.size() || name.substr(name.size() - suffix.size()) != suffix)
        return 0;
    name.remove_suffix(suffix.size());
    if (name.size() <= prefix.size() + 1 || name.substr(0, prefix.size()) != prefix || name[prefix.size()] != '-')
        return 0;
    name.remove_prefix(prefix.size() + 1);
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || name.size() - dash - 1 != kUniqueLength)
        return 0;
    pid_t pid = 0;
    for (char c : name.substr(0, dash)) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

bool ProcessGone(pid_t pid)
{
    return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens `name` (beside `folderFd`, or a path with AT_FDCWD) to be locked: for writing where this
// user may, read-only where only reading is allowed. File systems that lock a whole file as a
// byte range (network file systems) grant an exclusive lock only on a descriptor open for
// writing; local ones grant it on either. Nothing is ever written through it.
UniqueFd OpenForLocking(int folderFd, const char* name, int flags, mode_t mode = 0)
{
    UniqueFd fd(::openat(folderFd, name, O_RDWR | flags, mode));
    if (!fd.Valid() && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
        fd = UniqueFd(::openat(folderFd, name, O_RDONLY | flags, mode));
    return fd;
}

}  // namespace

std::string TaggedNameStart(std::string_view prefix)
{
    return std::string(prefix) + "-" + std::to_string(::getpid()) + "-";
}

UniqueFd OpenAbandoned(int folderFd, const std::string& name, std::string_view prefix, std::string_view suffix,
                       bool folder)
{
    if (!ProcessGone(TaggedOwner(name, prefix, suffix)))
        return {};
    // Looked at before it is opened, so nothing but a file or folder of ours is ever opened; and
    // after, so that it is still the same one.
    const auto ours = [folder](const struct stat& st) {
        return (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) && st.st_uid == ::getuid();
    };
    struct stat named {
    }, opened{};
    if (::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !ours(named))
        return {};
    UniqueFd fd = folder ? UniqueFd(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC))
                         : OpenForLocking(folderFd, name.c_str(), O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0 || !SameInode(named, opened) || !ours(opened))
        return {};
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return {};
    return fd;
}

// ---- TempFile -----------------------------------------------------------------------------------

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
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    TempFile file;
    const std::string start = TaggedNameStart(kTempPrefix);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = start;
        for (std::size_t i = 0; i < kUniqueLength; ++i)
            name += kLetters[letter(random)];
        name += kTempSuffix;
        // O_EXCL with O_NOFOLLOW: only a file this call creates is ever written, never one a
        // link or another program put there. The kernel applies the umask to `mode`.
        UniqueFd fd(::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.Valid()) {
            // Held while it is open, so that no sweep takes it for a left-over (a file system
            // without locks leaves it unheld; the process id in its name still protects it).
            ::flock(fd.Get(), LOCK_EX | LOCK_NB);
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
    std::filesystem::path folder = finalPath.parent_path();
    if (folder.empty())
        folder = ".";
    UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.Valid())
        return {};
    TempFile file = CreateAt(folderFd.Get(), finalPath.filename().native(), mode);
    if (file.Valid())
        file.folder_ = std::move(folderFd);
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

}  // namespace

TempFile TempFile::CreateReplacing(const std::filesystem::path& finalPath)
{
    // Asked through the name as given, so the kernel's own rules for following a link apply (a
    // link another user planted in a shared sticky folder is refused as an open would refuse it).
    struct stat old {};
    const bool replaces = ::stat(finalPath.c_str(), &old) == 0;
    if (!replaces && errno != ENOENT)
        return {};
    if (replaces && ::faccessat(AT_FDCWD, finalPath.c_str(), W_OK, AT_EACCESS) != 0)
        return {};
    const std::filesystem::path real = FollowLinks(finalPath);
    if (real.empty())
        return {};
    TempFile file = Create(real);
    if (!file.Valid())
        return file;
    // A conversion killed half way left its temporary file here: the next writer into the folder
    // clears it, as the next job into a folder does. Never this process's, nor one still held.
    RemoveAbandoned(file.folderFd_);
    if (replaces) {
        // Giving the file away works for root, and for a group this user is in; otherwise the
        // new file is this user's, as any file the user makes.
        if (::fchown(file.Fd(), old.st_uid, old.st_gid) != 0 &&
            ::fchown(file.Fd(), static_cast<uid_t>(-1), old.st_gid) != 0) {
        }
        // The permission bits only: a write into the old file would have cleared its set-id bits.
        if (::fchmod(file.Fd(), old.st_mode & 0777) != 0) {
            const int error = errno;
            file.Discard();
            errno = error;
        }
    }
    return file;
}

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

bool TempFile::Flush()
{
    if (!fd_.Valid()) {
        errno = EBADF;
        return false;
    }
    return FlushFile(fd_.Get());
}

std::string TempFile::Release()
{
    if (!Valid()) {
        errno = EBADF;
        return {};
    }
    if (!fd_.Close()) {
        const int error = errno;
        Discard();
        errno = error;
        return {};
    }
    folder_.Reset();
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

namespace {

// What a sweep looks at in one folder: the names of tagged temporary files, and of the entries
// that may be folders.
struct FolderListing {
    std::vector<std::string> temporaries;
    std::vector<std::string> folders;
};

bool ListFolder(int folderFd, FolderListing& listing)
{
    // A listing of its own: the caller's descriptor keeps its position.
    const int listingFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr;
    if (!dir) {
        if (listingFd >= 0)
            ::close(listingFd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (name.substr(0, kTempPrefix.size()) == kTempPrefix && TaggedOwner(name, kTempPrefix, kTempSuffix) != 0)
            listing.temporaries.emplace_back(name);
        else if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN)
            listing.folders.emplace_back(name);
    }
    ::closedir(dir);
    return true;
}

int RemoveListed(int folderFd, const std::vector<std::string>& names)
{
    int removed = 0;
    for (const std::string& name : names) {
        UniqueFd held = OpenAbandoned(folderFd, name, kTempPrefix, kTempSuffix, false);
        // Removed while held, and only while the name still leads to the file held.
        struct stat open {
        }, named{};
        if (held.Valid() && ::fstat(held.Get(), &open) == 0 &&
            ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(open, named) &&
            ::unlinkat(folderFd, name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

// Where a file or folder lies: its file system and the mount it is reached through (a bind mount
// of the same file system is another mount), and what it is.
struct Place {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t mount = 0;  // 0 where the system does not tell
    mode_t mode = 0;
};

// The place of `name` in the folder open as `folderFd` ("" for that folder itself), never following
// a link or triggering an automount.
bool Locate(int folderFd, const char* name, Place& place)
{
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    struct statx x {};
    if (::statx(folderFd, name, flags, STATX_TYPE | STATX_INO | STATX_MNT_ID, &x) == 0) {
        place = {makedev(x.stx_dev_major, x.stx_dev_minor), x.stx_ino, (x.stx_mask & STATX_MNT_ID) ? x.stx_mnt_id : 0,
                 x.stx_mode};
        return true;
    }
    // A system without statx (or a sandbox that refuses it) still has fstatat.
    struct stat st {};
    if ((errno != ENOSYS && errno != EPERM) || ::fstatat(folderFd, name, &st, flags) != 0)
        return false;
    place = {st.st_dev, st.st_ino, 0, st.st_mode};
    return true;
}

bool SameMount(const Place& a, const Place& b)
{
    return a.device == b.device && (a.mount == 0 || b.mount == 0 || a.mount == b.mount);
}

}  // namespace

int TempFile::RemoveAbandoned(int folderFd)
{
    FolderListing listing;
    return ListFolder(folderFd, listing) ? RemoveListed(folderFd, listing.temporaries) : 0;
}

int TempFile::RemoveAbandoned(const std::filesystem::path& folder)
{
    const UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folderFd.Valid() ? RemoveAbandoned(folderFd.Get()) : 0;
}

int TempFile::RemoveAbandonedBelow(int folderFd, int maxDepth, int maxFolders)
{
    Place top;
    if (!Locate(folderFd, "", top))
        return 0;
    // Depth first, each folder opened through the one that holds it, which stays open while any
    // of its folders waits: as many descriptors as levels, whatever the width.
    struct Pending {
        std::shared_ptr<const UniqueFd> parent;
        std::string name;
        int depth;
    };
    std::vector<Pending> pending;
    auto here = std::make_shared<const UniqueFd>(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    int depth = 0;
    int removed = 0;
    for (int visited = 0; here && here->Valid() && visited < maxFolders; ++visited) {
        FolderListing listing;
        if (ListFolder(here->Get(), listing)) {
            removed += RemoveListed(here->Get(), listing.temporaries);
            if (depth < maxDepth)
                for (auto name = listing.folders.rbegin(); name != listing.folders.rend(); ++name)
                    pending.push_back({here, std::move(*name), depth + 1});
        }
        here.reset();
        // The next folder: a real folder (never a link) of the same mount, looked at before it is
        // opened (a mount point is never entered, an automount never triggered) and after, so
        // that it is still the one looked at.
        while (!here && !pending.empty()) {
            const Pending next = std::move(pending.back());
            pending.pop_back();
            Place named, opened;
            if (!Locate(next.parent->Get(), next.name.c_str(), named) || !S_ISDIR(named.mode) || !SameMount(named, top))
                continue;
            auto folder = std::make_shared<const UniqueFd>(
                ::openat(next.parent->Get(), next.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (folder->Valid() && Locate(folder->Get(), "", opened) && SameMount(opened, top) &&
                opened.inode == named.inode) {
                here = std::move(folder);
                depth = next.depth;
            }
        }
    }
    return removed;
}

// ---- FileLock -----------------------------------------------------------------------------------

namespace {

// Whether `path` names the very file open as `fd`.
bool NamesOpenFile(const std::filesystem::path& path, int fd)
{
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

}  // namespace

FileLock& FileLock::operator=(FileLock&& other) noexcept
{
    if (this != &other) {
        Release();
        fd_ = std::move(other.fd_);
        path_ = std::move(other.path_);
        obstacle_ = other.obstacle_;
        leftBehind_ = other.leftBehind_;
        error_ = other.error_;
    }
    return *this;
}

FileLock FileLock::Take(const std::filesystem::path& path)
{
    FileLock lock;
    lock.Claim(path);
    lock.error_ = lock.Held() ? 0 : errno;
    return lock;
}

void FileLock::Claim(const std::filesystem::path& path)
{
    // What stands at the name can't be used to check the claim: one that can't be checked is not
    // free.
    const auto refused = [this](Obstacle obstacle) {
        obstacle_ = obstacle;
        errno = EWOULDBLOCK;
    };
    const auto kind = [](mode_t mode) {
        return S_ISDIR(mode) ? Obstacle::kFolder : S_ISLNK(mode) ? Obstacle::kLink
                                                                 : Obstacle::kOtherKind;
    };
    // A holder that removes the file as it lets go may do so between our open and our lock: the
    // claim counts only on the file the path names afterwards, so look again when they differ.
    for (int attempt = 0; attempt < 16; ++attempt) {
        bool created = false;
        UniqueFd fd;
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0) {
            // Only a regular file is ever opened: a FIFO, a device, a folder or a link at the name
            // is named, not opened.
            if (!S_ISREG(named.st_mode)) {
                refused(kind(named.st_mode));
                return;
            }
            // O_NONBLOCK: a FIFO put there since must not hang the claim.
            fd = OpenForLocking(AT_FDCWD, path.c_str(), O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (!fd.Valid()) {
                if (errno == ENOENT)
                    continue;  // gone since: look again
                // A file this user can't open (another user's private file), or something else
                // put there since.
                refused(::lstat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) ? kind(named.st_mode)
                                                                                      : Obstacle::kUnopenable);
                return;
            }
        } else if (errno == ENOENT) {
            fd = OpenForLocking(AT_FDCWD, path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
            if (!fd.Valid() && errno == EEXIST)
                continue;  // another claimant made it just now
            if (!fd.Valid())
                return;  // no lock file can be made here
            created = true;
            // Every user must be able to open it to see the claim, whatever our umask; it holds
            // nothing.
            ::fchmod(fd.Get(), 0644);
        } else {
            return;  // the folder can't be reached
        }
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            refused(kind(st.st_mode));
            return;
        }
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK)
                return;  // `fd` keeps errno as it closes
            if (error == ENOLCK) {
                // No locks on this file system: no claim can exist there, and a lock file of ours
                // would only look like a killed job's.
                if (created && NamesOpenFile(path, fd.Get()))
                    ::unlink(path.c_str());
                errno = ENOLCK;
                return;
            }
            // A file system that locks only files open for writing, and a lock file this user may
            // only read: whether someone holds it still shows through a shared lock, which the
            // holder's exclusive one excludes. Either way this user can't take the claim here.
            if (error == EBADF && (::fcntl(fd.Get(), F_GETFL) & O_ACCMODE) == O_RDONLY &&
                ::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
                return;
            refused(Obstacle::kUnlockable);
            return;
        }
        if (NamesOpenFile(path, fd.Get())) {
            fd_ = std::move(fd);
            path_ = path;
            leftBehind_ = !created;
            return;
        }
    }
    errno = EWOULDBLOCK;
}

void FileLock::Release(bool removeFile)
{
    if (!fd_.Valid())
        return;
    const int saved = errno;
    // Removed while still held, and only when the path still names our file; and its going is
    // put on the device, so that a drive taken away next holds no lock file.
    if (removeFile && NamesOpenFile(path_, fd_.Get()) && ::unlink(path_.c_str()) == 0) {
        std::filesystem::path folder = path_.parent_path();
        const UniqueFd folderFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folderFd.Valid())
            ::fsync(folderFd.Get());
    }
    fd_.Reset();
    path_.clear();
    errno = saved;
}

// ---- the program's own files among the user's ---------------------------------------------------

bool IsWorkFileName(std::string_view name)
{
    return name == kFolderClaimName || TaggedOwner(name, kTempPrefix, kTempSuffix) != 0;
}

}  // namespace orvane::platform
