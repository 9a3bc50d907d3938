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
#include <charconv>
#include <climits>
#include <memory>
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

// What a result placed together keeps aside while it takes its names (SetAsideName), and the
// record of what it placed (RecordPlacing).
constexpr std::string_view kAsideTag = ".aside-";
constexpr std::string_view kRecordSuffix = ".placing";

// Whether `name` is one SetAsideName makes: ".orvane-<pid>-<unique>" then the tag and a name.
bool IsAsideName(std::string_view name)
{
    const std::size_t dash = name.find('-', kTempPrefix.size() + 1);
    if (dash == std::string_view::npos || dash + 1 + kUniqueLength >= name.size())
        return false;
    const std::string_view rest = name.substr(dash + 1 + kUniqueLength);
    std::string lastTemp(name.substr(0, dash + 1 + kUniqueLength));
    return rest.size() > kAsideTag.size() && rest.substr(0, kAsideTag.size()) == kAsideTag &&
           TaggedOwner(lastTemp += kTempSuffix, kTempPrefix, kTempSuffix) != 0;
}

// The temporary file whose name ends the result a record `name` (RecordPlacing) is of.
std::string LastTempOf(std::string_view name)
{
    name.remove_suffix(kRecordSuffix.size());
    return std::string(name) += kTempSuffix;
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

// Whether `st` is a real folder or regular file (as `folder` says, never a link) of this user.
bool Ours(const struct stat& st, bool folder)
{
    return (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) && st.st_uid == ::getuid();
}

// Whether a job may be writing into the folder open as `folderFd` (a path descriptor will do) under
// a claim on it: its lock file (FileLock) is held by someone, or can't be looked at. A job's
// temporary files are closed, so no longer held, well before they take their names, and its
// process may run where this one can't see it (another process namespace, another machine): only
// its claim then tells that it runs. A shared lock, let go at once, is how the claim is tried.
bool ClaimHeldIn(int folderFd)
{
    struct stat st {};
    if (::fstatat(folderFd, kFolderClaimName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno != ENOENT;
    // Nothing but a lock file carries a claim: a job that finds anything else there is refused.
    if (!S_ISREG(st.st_mode))
        return false;
    const UniqueFd lock(::openat(folderFd, kFolderClaimName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!lock.Valid())
        return true;
    // Where the file system has no locks, no one can hold a claim.
    return ::flock(lock.Get(), LOCK_SH | LOCK_NB) != 0 && errno != ENOLCK;
}

// Whether a folder above the one open as `folderFd`, up to the root, is claimed (ClaimHeldIn): a
// job writes into the folders below the one it claims too. Each is reached through "..", which
// needs no more than the right to pass through it.
bool ClaimedAbove(int folderFd)
{
    struct stat here {};
    if (::fstat(folderFd, &here) != 0)
        return true;
    UniqueFd current;
    for (;;) {
        UniqueFd parent(::openat(current.Valid() ? current.Get() : folderFd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above {};
        if (!parent.Valid() || ::fstat(parent.Get(), &above) != 0)
            return true;
        if (SameInode(above, here))
            return false;
        if (ClaimHeldIn(parent.Get()))
            return true;
        here = above;
        current = std::move(parent);
    }
}

}  // namespace

bool IsWorkFileName(std::string_view name)
{
    return name == kFolderClaimName || IsTempFileName(name) || IsAsideName(name) ||
           TaggedOwner(name, kTempPrefix, kRecordSuffix) != 0;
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

std::string SetAsideName(const std::string& lastTemp, const std::string& finalName)
{
    if (!IsTempFileName(lastTemp))
        return {};
    std::string name = lastTemp.substr(0, lastTemp.size() - kTempSuffix.size());
    name += kAsideTag;
    name += finalName;
    return name.size() <= NAME_MAX ? name : std::string();
}

FileIdentity FileIdentity::Of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }

bool FileIdentity::operator==(const FileIdentity& other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

namespace {

// A record (RecordPlacing): a tag, then for each name its fields, each ended by a NUL (which no
// name holds): the name, the name kept aside under, and the two files' identities as numbers.
constexpr std::string_view kRecordTag = "orvane placing 1";
constexpr std::size_t kRecordMax = 64 * 1024;

void PutField(std::string& record, std::string_view field) { (record += field) += '\0'; }

void PutIdentity(std::string& record, const FileIdentity& id)
{
    for (const long long n : {static_cast<long long>(id.device), static_cast<long long>(id.inode),
                              static_cast<long long>(id.size), static_cast<long long>(id.modified.tv_sec),
                              static_cast<long long>(id.modified.tv_nsec)})
        PutField(record, std::to_string(n));
}

// Reads the fields of a record back, one at a time: false when none is left whole.
class RecordReader {
public:
    explicit RecordReader(std::string_view text) : text_(text) {}
    bool Field(std::string& field)
    {
        const std::size_t end = text_.find('\0');
        if (end == std::string_view::npos)
            return false;
        field = text_.substr(0, end);
        text_.remove_prefix(end + 1);
        return true;
    }
    bool Identity(FileIdentity& id)
    {
        long long n[5];
        std::string field;
        for (long long& value : n) {
            if (!Field(field))
                return false;
            const char* end = field.data() + field.size();
            const auto [stop, error] = std::from_chars(field.data(), end, value);
            if (field.empty() || error != std::errc() || stop != end)
                return false;
        }
        id = {static_cast<dev_t>(n[0]), static_cast<ino_t>(n[1]), static_cast<off_t>(n[2]), {}};
        id.modified.tv_sec = static_cast<time_t>(n[3]);
        id.modified.tv_nsec = static_cast<long>(n[4]);
        return true;
    }
    bool AtEnd() const { return text_.empty(); }

private:
    std::string_view text_;
};

// The names a record lists; false when it is not one whole.
bool ReadRecord(int fd, std::vector<PlacedName>& names)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno != EINTR)
            return false;
        text.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (text.size() > kRecordMax)
            return false;
    }
    RecordReader reader(text);
    std::string tag;
    if (!reader.Field(tag) || tag != kRecordTag)
        return false;
    while (!reader.AtEnd()) {
        PlacedName placed;
        if (!reader.Field(placed.name) || !reader.Field(placed.aside) || !reader.Identity(placed.placed) ||
            !reader.Identity(placed.kept))
            return false;
        names.push_back(std::move(placed));
    }
    return true;
}

}  // namespace

std::string PlacingRecordName(const std::string& lastTemp)
{
    if (!IsTempFileName(lastTemp))
        return {};
    return lastTemp.substr(0, lastTemp.size() - kTempSuffix.size()) += kRecordSuffix;
}

UniqueFd RecordPlacing(int folderFd, const std::string& lastTemp, const std::vector<PlacedName>& names)
{
    std::string record;
    PutField(record, kRecordTag);
    for (const PlacedName& placed : names) {
        PutField(record, placed.name);
        PutField(record, placed.aside);
        PutIdentity(record, placed.placed);
        PutIdentity(record, placed.kept);
    }
    const std::string name = PlacingRecordName(lastTemp);
    UniqueFd fd(name.empty() ? -1
                             : ::openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid())
        return {};
    // Held while the job places its result, where the file system has locks, so that no sweep
    // meanwhile takes it for a dead job's (the folder's claim keeps sweeps out as well).
    static_cast<void>(::flock(fd.Get(), LOCK_EX | LOCK_NB));
    if (!WriteAll(fd.Get(), record.data(), record.size()) || !FlushFile(fd.Get())) {
        const int error = errno;
        ::unlinkat(folderFd, name.c_str(), 0);
        errno = error;
        return {};
    }
    return fd;
}

UniqueFd OpenAbandoned(int folderFd, const std::string& name, std::string_view prefix, std::string_view suffix,
                       bool folder)
{
    if (!ProcessGone(TaggedOwner(name, prefix, suffix)))
        return {};
    // Looked at before it is opened, so nothing but a file or folder of ours is ever opened; and
    // after, so that it is still the same one.
    struct stat named {
    }, opened{};
    if (::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !Ours(named, folder))
        return {};
    // A file is opened for writing where this user may: a file system that locks a whole file as
    // a byte range (a network one) grants the exclusive lock only then.
    const int flags = O_NOFOLLOW | O_CLOEXEC | (folder ? O_RDONLY | O_DIRECTORY : O_NONBLOCK | O_NOCTTY);
    UniqueFd fd(::openat(folderFd, name.c_str(), flags | (folder ? 0 : O_RDWR)));
    if (!folder && !fd.Valid() && (errno == EACCES || errno == EROFS))
        fd = UniqueFd(::openat(folderFd, name.c_str(), flags | O_RDONLY));
    if (!fd.Valid() || ::fstat(fd.Get(), &opened) != 0 || !SameInode(named, opened) || !Ours(opened, folder))
        return {};
    // On a file system without locks no one can hold it, and its process is gone: such a file
    // system is a stick or a card, written by one machine at a time.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK)
        return {};
    return fd;
}

namespace {

// What a sweep looks at in one folder: the tagged temporary files, and the records of results
// placed together (RecordPlacing).
struct FolderListing {
    std::vector<std::string> temporaries;
    std::vector<std::string> records;
};

// How the listing of a folder ended.
enum class Listed {
    kWhole,
    kStopped,  // asked to stop
    kFailed,   // the folder could not be read: its file system or device has gone
};

// Lists the folder that `dir` reads, looking at `stop` (when given) before each read.
Listed ListFolder(DIR* dir, FolderListing& listing, const std::atomic<bool>* stop)
{
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed))
            return Listed::kStopped;
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            return errno == 0 ? Listed::kWhole : Listed::kFailed;
        const std::string_view name = entry->d_name;
        if (IsTempFileName(name))
            listing.temporaries.emplace_back(name);
        else if (TaggedOwner(name, kTempPrefix, kRecordSuffix) != 0)
            listing.records.emplace_back(name);
    }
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

// Whether `name` leads to the very file `id` tells, unchanged. Whoever owns it: a record of this
// user's vouches for it (an earlier file kept aside under a second name may be another user's
// that this user could write).
bool Holds(int folderFd, const std::string& name, const FileIdentity& id)
{
    struct stat st {};
    return !name.empty() && ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           FileIdentity::Of(st) == id;
}

// How a name that held the very file a killed job placed was taken back.
enum class TakenBack {
    kDone,     // the earlier file stands there again, or the name is gone where nothing stood
    kChanged,  // something else stood there by the time it was taken back: it stays
    kFailed,
};

// Takes back the name `placed` gives, just seen to hold the file the job placed: the earlier file
// kept aside goes back there, or the name goes where nothing stood. What stands at the name is
// moved away in the same step (exchanged with the earlier file, or renamed where a kept file of
// the result would stand, which no sweep touches unless the record vouches for it) and looked at
// again there: a file the user saved at the name between the first look and the rename goes back.
TakenBack TakeBack(int folderFd, const PlacedName& placed, const std::string& lastTemp)
{
    const bool earlier = !placed.aside.empty();
    const std::string away = earlier ? placed.aside : SetAsideName(lastTemp, placed.name);
    const char* name = placed.name.c_str();
    if (away.empty() || (earlier ? ::renameat2(folderFd, away.c_str(), folderFd, name, RENAME_EXCHANGE)
                                 : ::renameat2(folderFd, name, folderFd, away.c_str(), RENAME_NOREPLACE)) != 0) {
        // No such renames here, or something already stands where the name would go (another
        // user can write such a name): acted on as seen.
        if (!away.empty() && errno != EINVAL && errno != ENOSYS && errno != EEXIST)
            return TakenBack::kFailed;
        const bool done = earlier ? ::renameat(folderFd, away.c_str(), folderFd, name) == 0
                                  : ::unlinkat(folderFd, name, 0) == 0 || errno == ENOENT;
        return done ? TakenBack::kDone : TakenBack::kFailed;
    }
    if (Holds(folderFd, away, placed.placed)) {
        ::unlinkat(folderFd, away.c_str(), 0);
        return TakenBack::kDone;
    }
    const bool back = earlier ? ::renameat2(folderFd, name, folderFd, away.c_str(), RENAME_EXCHANGE) == 0
                              : ::renameat2(folderFd, away.c_str(), folderFd, name, RENAME_NOREPLACE) == 0;
    return back ? TakenBack::kChanged : TakenBack::kFailed;
}

// Rolls back what a killed job recorded placing (RecordPlacing), where its result was not complete
// (its last file still waits under its temporary file's name, which no one holds): each name gets
// back what stood there, or goes where nothing stood, only while it holds the very file the job
// placed. Then the kept files and the record go. A name that is no file of this user's is no
// record (kNotOurs): another user can write such names. A record of this user's that this sweep
// can't act on (its job may still run, someone holds it, a call failed) stays with all it names,
// the last file's temporary file too, so that a later sweep acts on it whole (kStays): without
// that file it would take the result for complete. The same when putting something back failed.
enum class Rollback { kDone,
                      kNotOurs,
                      kStays };
Rollback RollBack(int folderFd, const std::string& recordName)
{
    struct stat st {};
    if (::fstatat(folderFd, recordName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !Ours(st, false))
        return Rollback::kNotOurs;
    const UniqueFd record = OpenAbandoned(folderFd, recordName, kTempPrefix, kRecordSuffix, false);
    if (!record.Valid())
        return Rollback::kStays;
    std::vector<PlacedName> names;
    const bool whole = ReadRecord(record.Get(), names);
    const std::string lastTemp = LastTempOf(recordName);
    struct stat last {};
    UniqueFd held;  // while the result is rolled back, so that a second sweep meanwhile leaves it
    if (::fstatat(folderFd, lastTemp.c_str(), &last, AT_SYMLINK_NOFOLLOW) == 0) {
        held = OpenAbandoned(folderFd, lastTemp, kTempPrefix, kTempSuffix, false);
        if (!held.Valid())
            return Rollback::kStays;
    } else if (errno != ENOENT) {
        return Rollback::kStays;
    }
    for (const PlacedName& placed : whole ? names : std::vector<PlacedName>{}) {
        const bool kept = Holds(folderFd, placed.aside, placed.kept);
        if (held.Valid() && (kept || placed.aside.empty()) && Holds(folderFd, placed.name, placed.placed)) {
            const TakenBack taken = TakeBack(folderFd, placed, lastTemp);
            if (taken == TakenBack::kFailed)
                return Rollback::kStays;
            if (taken == TakenBack::kDone)
                continue;
        }
        if (kept)
            ::unlinkat(folderFd, placed.aside.c_str(), 0);
    }
    ::unlinkat(folderFd, recordName.c_str(), 0);
    return Rollback::kDone;
}

// One folder's part of a sweep: what killed jobs placed is rolled back first, as that needs their
// temporary files to tell whether their result was complete; then those are removed.
int ClearListed(int folderFd, FolderListing& listing)
{
    for (const std::string& record : listing.records)
        if (RollBack(folderFd, record) == Rollback::kStays)
            listing.temporaries.erase(
                std::remove(listing.temporaries.begin(), listing.temporaries.end(), LastTempOf(record)),
                listing.temporaries.end());
    return RemoveListed(folderFd, listing.temporaries);
}

// Whether `name` leads into the folder that holds it: never out of it, nor back to it.
bool NamesAFolderIn(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// A folder open for the sweep, read through the one descriptor by which it was opened.
struct CloseFolder {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using FolderReader = std::unique_ptr<DIR, CloseFolder>;

FolderReader ReaderOf(UniqueFd folder)
{
    DIR* dir = folder.Valid() ? ::fdopendir(folder.Get()) : nullptr;
    if (dir)
        folder.Release();
    return FolderReader(dir);
}

// Lists and clears the folder `dir` reads.
Listed Clear(DIR* dir, const std::atomic<bool>* stop, int& removed)
{
    FolderListing listing;
    const Listed listed = ListFolder(dir, listing, stop);
    if (listed == Listed::kWhole)
        removed += ClearListed(::dirfd(dir), listing);
    return listed;
}

}  // namespace

int RemoveAbandoned(int folderFd)
{
    // Whoever sweeps here without a claim of their own leaves a folder alone that a job may be
    // writing into.
    if (ClaimHeldIn(folderFd) || ClaimedAbove(folderFd))
        return 0;
    // A reader of its own: the caller's descriptor keeps its position.
    const FolderReader dir = ReaderOf(UniqueFd(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    int removed = 0;
    if (dir)
        Clear(dir.get(), nullptr, removed);
    return removed;
}

int RemoveAbandoned(const std::filesystem::path& folder)
{
    return RemoveAbandonedIn(OpenFolder(folder), {});
}

int RemoveAbandonedIn(UniqueFd top, std::vector<FolderPath> folders, const std::atomic<bool>* stop)
{
    // In order, each folder is reached from the deepest one on the way to it that is still open:
    // every folder is opened once, and no more stay open than the deepest path has names. A folder
    // that cannot be read ends the sweep: its device has gone, and so has what lies below it.
    // The top is the caller's own claim; a folder of a job that claimed one above it or below it
    // is left alone, as the job may be writing into it.
    FolderReader topDir = ReaderOf(std::move(top));
    if (!topDir || ClaimedAbove(::dirfd(topDir.get())))
        return 0;
    folders.emplace_back();
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::vector<FolderReader> open;  // open[i]: the folder that the first i + 1 names of `reached` lead to
    std::vector<bool> claimed;       // claimed[i]: whether a job claims open[i]
    FolderPath reached;
    int removed = 0;
    // Looked at before each call that may wait on a slow device, as the listing does.
    const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    for (const FolderPath& folder : folders) {
        if (stopped())
            break;
        if (!std::all_of(folder.begin(), folder.end(), NamesAFolderIn))
            continue;
        const auto shared = std::mismatch(reached.begin(), reached.end(), folder.begin(), folder.end()).first;
        reached.erase(shared, reached.end());
        open.resize(reached.size());
        claimed.resize(reached.size());
        while (reached.size() < folder.size()) {
            const std::string& name = folder[reached.size()];
            FolderReader next = ReaderOf(UniqueFd(::openat(::dirfd(open.empty() ? topDir.get() : open.back().get()),
                                                           name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
            if (!next || stopped())
                break;
            claimed.push_back(ClaimHeldIn(::dirfd(next.get())));
            open.push_back(std::move(next));
            reached.push_back(name);
        }
        if (reached.size() != folder.size() || std::find(claimed.begin(), claimed.end(), true) != claimed.end())
            continue;
        if (Clear(open.empty() ? topDir.get() : open.back().get(), stop, removed) != Listed::kWhole)
            break;
    }
    return removed;
}

}  // namespace orvane::platform
