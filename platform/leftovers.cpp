#include "platform/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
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

// What a result placed together keeps aside while it takes its names (SetAsideName).
constexpr std::string_view kAsideTag = ".aside-";
constexpr std::string_view kAbsentTag = ".absent-";

// A name SetAsideName made, read back: the process, the temporary file whose name ends the
// result, what stood at which name.
struct SetAside {
    std::string name;
    pid_t pid = 0;
    std::string lastTemp;
    std::string finalName;
    bool absent = false;
};

bool ReadSetAside(std::string_view name, SetAside& aside)
{
    // ".orvane-<pid>-<unique>" then the tag and the final name.
    const std::size_t dash = name.find('-', kTempPrefix.size() + 1);
    if (dash == std::string_view::npos || dash + 1 + kUniqueLength >= name.size())
        return false;
    std::string_view rest = name.substr(dash + 1 + kUniqueLength);
    const bool absent = rest.substr(0, kAbsentTag.size()) == kAbsentTag;
    const std::string_view tag = absent ? kAbsentTag : kAsideTag;
    if (rest.size() <= tag.size() || rest.substr(0, tag.size()) != tag)
        return false;
    std::string lastTemp(name.substr(0, dash + 1 + kUniqueLength));
    lastTemp += kTempSuffix;
    const pid_t pid = TaggedOwner(lastTemp, kTempPrefix, kTempSuffix);
    if (pid == 0)
        return false;
    aside = {std::string(name), pid, std::move(lastTemp), std::string(rest.substr(tag.size())), absent};
    return aside.finalName != "." && aside.finalName != "..";
}

// This process's id, asked of the system once (a name is made for every file a job writes); a
// child made by fork asks again.
pid_t OwnPid()
{
    static std::atomic<pid_t> cached{0};
    [[maybe_unused]] static const int forgotten = ::pthread_atfork(nullptr, nullptr, [] { cached = 0; });
    pid_t pid = cached.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = ::getpid();
        cached.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

bool ProcessGone(pid_t pid)
{
    return pid > 0 && pid != OwnPid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool IsWorkFileName(std::string_view name)
{
    SetAside aside;
    return name == kFolderClaimName || IsTempFileName(name) || ReadSetAside(name, aside);
}

std::string TaggedNameStart(std::string_view prefix)
{
    return std::string(prefix) + "-" + std::to_string(OwnPid()) + "-";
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

std::string SetAsideName(const std::string& lastTemp, const std::string& finalName, bool absent)
{
    if (!IsTempFileName(lastTemp))
        return {};
    std::string name = lastTemp.substr(0, lastTemp.size() - kTempSuffix.size());
    name += absent ? kAbsentTag : kAsideTag;
    name += finalName;
    return name.size() <= NAME_MAX ? name : std::string();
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

// What a sweep looks at in one folder: the tagged temporary files, and what jobs kept aside.
struct FolderListing {
    std::vector<std::string> temporaries;
    std::vector<SetAside> setAside;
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
        SetAside aside;
        if (IsTempFileName(name))
            listing.temporaries.emplace_back(name);
        else if (ReadSetAside(name, aside))
            listing.setAside.push_back(std::move(aside));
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

// What a killed job kept aside for a result: put back where the result was not complete (its
// last file still waits under its temporary file's name, which no one holds), else removed.
// Another user's job's, or one whose process may still run, stays. False when putting it back
// failed: the last file's temporary file then stays too, so that a later sweep tries again.
bool PutBack(int folderFd, const SetAside& aside)
{
    struct stat kept {};
    if (!ProcessGone(aside.pid) || ::fstatat(folderFd, aside.name.c_str(), &kept, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(kept.st_mode))
        return true;
    struct stat last {};
    if (::fstatat(folderFd, aside.lastTemp.c_str(), &last, AT_SYMLINK_NOFOLLOW) == 0) {
        // Held while the result is rolled back, so that a second sweep meanwhile leaves it.
        const UniqueFd held = OpenAbandoned(folderFd, aside.lastTemp, kTempPrefix, kTempSuffix, false);
        if (!held.Valid())
            return true;
        struct stat named {};
        const bool stands = ::fstatat(folderFd, aside.finalName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
        if (aside.absent) {
            // What the job placed at a name where nothing stood goes; a folder made there since stays.
            if (stands && !S_ISDIR(named.st_mode) && ::unlinkat(folderFd, aside.finalName.c_str(), 0) != 0 &&
                errno != ENOENT)
                return false;
        } else if (!stands || !SameInode(kept, named)) {
            // The earlier file back at its name, in one rename. (A second name of the very file
            // that stands there, as before the first rename, is only removed below.)
            return ::renameat(folderFd, aside.name.c_str(), folderFd, aside.finalName.c_str()) == 0;
        }
    } else if (errno != ENOENT) {
        return true;
    }
    ::unlinkat(folderFd, aside.name.c_str(), 0);
    return true;
}

// One folder's part of a sweep: what killed jobs set aside goes back first, as that needs their
// temporary files to tell whether their result was complete; then those are removed.
int ClearListed(int folderFd, FolderListing& listing)
{
    for (const SetAside& aside : listing.setAside)
        if (!PutBack(folderFd, aside))
            listing.temporaries.erase(std::remove(listing.temporaries.begin(), listing.temporaries.end(), aside.lastTemp),
                                      listing.temporaries.end());
    return RemoveListed(folderFd, listing.temporaries);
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
    return ListFolder(folderFd, listing) ? ClearListed(folderFd, listing) : 0;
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
