#include "platform/descriptors.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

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

UniqueFd Duplicate(int fd) { return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

UniqueFd OpenFolder(const std::filesystem::path& path)
{
    return UniqueFd(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

UniqueFd OpenFolderBelow(int root, const std::vector<std::string>& parts, std::size_t count, std::size_t* failedAt)
{
    UniqueFd current = Duplicate(root);
    for (std::size_t i = 0; current.Valid() && i < count; ++i) {
        current = UniqueFd(::openat(current.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!current.Valid() && failedAt)
            *failedAt = i;
    }
    return current;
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

FlushRule FlushRuleOf(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return FlushRule::kEachFile;
    // The kinds whose syncfs writes out all their dirty data and metadata and then the device's
    // cache. A file system in user space (whatever its device) or a network one is not among
    // them: its syncfs asks the file system for nothing.
    // clang-format off
    constexpr unsigned long kWhole[] = {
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
    for (unsigned long whole : kWhole)
        if (type == whole)
            return FlushRule::kWholeFileSystem;
    return FlushRule::kEachFile;
}

bool FlushFileSystem(int fd)
{
    // syncfs reports a write-back failure the file system met since `fd` was opened, whoever
    // wrote, and it also writes out the block device under a file system run in user space. One
    // a signal cut short may not have finished: asking again is harmless, and an error met
    // meanwhile is still told, as it is kept for `fd`.
    int r;
    do
        r = ::syncfs(fd);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

bool FlushFile(int fd)
{
    // EINTR: a flush that a signal cut short may not have finished; asking again is harmless.
    int r;
    do
        r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

bool FlushFolder(int folderFd) { return FlushFile(folderFd) || errno == EINVAL; }

}  // namespace orvane::platform
