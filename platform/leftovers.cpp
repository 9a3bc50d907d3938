#include "platform/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <vector>

namespace orvane::platform {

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

bool IsTempFileName(std::string_view name) { return TaggedOwner(name, kTempPrefix, kTempSuffix) != 0; }

bool ProcessGone(pid_t pid)
{
    return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool IsWorkFileName(std::string_view name) { return name == kFolderClaimName || IsTempFileName(name); }

std::string TaggedNameStart(std::string_view prefix)
{
    return std::string(prefix) + "-" + std::to_string(::getpid()) + "-";
}

std::string NewTempFileName()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    std::string name = TaggedNameStart(kTempPrefix);
    for (std::size_t i = 0; i < kUniqueLength; ++i)
        name += kLetters[letter(random)];
    return name += kTempSuffix;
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
    // A file is opened for writing where this user may: a file system that locks a whole file as
    // a byte range (a network one) grants the exclusive lock only then.
    const int flags = O_NOFOLLOW | O_CLOEXEC | (folder ? O_RDONLY | O_DIRECTORY : O_NONBLOCK | O_NOCTTY);
    UniqueFd fd(::openat(folderFd, name.c_str(), flags | (folder ? 0 : O_RDWR)));
    if (!folder && !fd.Valid() && (errno == EACCES || errno == EROFS))
        fd = UniqueFd(::openat(folderFd, name.c_str(), flags | O_RDONLY));
    if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0 || !SameInode(named, opened) || !ours(opened))
        return {};
    // On a file system without locks no one can hold it, and its process is gone: such a file
    // system is a stick or a card, written by one machine at a time.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK)
        return {};
    return fd;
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
        if (IsTempFileName(name))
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

// Whether `name` leads into the folder that holds it: never out of it, nor back to it.
bool NamesAFolderIn(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

int RemoveAbandoned(int folderFd)
{
    FolderListing listing;
    return ListFolder(folderFd, listing) ? RemoveListed(folderFd, listing.temporaries) : 0;
}

int RemoveAbandoned(const std::filesystem::path& folder)
{
    const UniqueFd folderFd = OpenFolder(folder);
    return folderFd.Valid() ? RemoveAbandoned(folderFd.Get()) : 0;
}

int RemoveAbandonedIn(int topFd, std::vector<FolderPath> folders, const std::atomic<bool>* stop)
{
    // In order, each folder is reached from the deepest one on the way to it that is still open:
    // every folder is opened once, and no more stay open than the deepest path has names.
    folders.emplace_back();
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::vector<UniqueFd> open;  // open[i]: the folder that the first i + 1 names of `reached` lead to
    FolderPath reached;
    int removed = 0;
    for (const FolderPath& folder : folders) {
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        if (!std::all_of(folder.begin(), folder.end(), NamesAFolderIn))
            continue;
        const auto shared = std::mismatch(reached.begin(), reached.end(), folder.begin(), folder.end()).first;
        reached.erase(shared, reached.end());
        open.resize(reached.size());
        while (reached.size() < folder.size()) {
            const std::string& name = folder[reached.size()];
            UniqueFd next(::openat(open.empty() ? topFd : open.back().Get(), name.c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.Valid())
                break;
            open.push_back(std::move(next));
            reached.push_back(name);
        }
        if (reached.size() == folder.size())
            removed += RemoveAbandoned(open.empty() ? topFd : open.back().Get());
    }
    return removed;
}

}  // namespace orvane::platform
