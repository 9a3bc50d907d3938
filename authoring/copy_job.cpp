#include "authoring/copy_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "authoring/disc_job.h"
#include "platform/files.h"

namespace orvane::authoring {

namespace fs = std::filesystem;
using platform::UniqueFd;

namespace {

constexpr std::size_t kCopyChunk = 1 << 20;

enum class CopyStep { kDone,
                      kFailed,
                      kStopped };

std::string ErrorText(int error) { return std::strerror(error); }

bool FullDestination(int error) { return error == ENOSPC || error == EDQUOT || error == EROFS; }

// Opens the folder the first `count` of `parts` name below the destination, never following a
// symbolic link on the way; invalid with errno set when it can't, `*failedAt` then naming the part
// that could not be opened.
UniqueFd OpenFolderAt(int root, const std::vector<std::string>& parts, std::size_t count,
                      std::size_t* failedAt = nullptr)
{
    UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (std::size_t i = 0; current.Valid() && i < count; ++i) {
        current = UniqueFd(::openat(current.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!current.Valid() && failedAt) *failedAt = i;
    }
    return current;
}

// Splits "\A\B\C" into its components; false for a path holding an empty, "." or ".." component,
// which must never leave the destination folder.
bool SplitImagePath(std::u16string_view imagePath, std::vector<std::string>& parts)
{
    parts.clear();
    const std::string path = montu::ToUtf8(imagePath);
    std::size_t at = 0;
    if (!path.empty() && path[0] == '\\') at = 1;
    while (at <= path.size()) {
        std::size_t end = path.find('\\', at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) return false;
        parts.push_back(std::move(part));
        at = end + 1;
    }
    return !parts.empty();
}

// Opens the folder that will hold the last component, never following a symbolic link on the way.
UniqueFd OpenParentFolder(int root, const std::vector<std::string>& parts, CopyJob::Failure& failure)
{
    std::size_t failedAt = 0;
    UniqueFd parent = OpenFolderAt(root, parts, parts.size() - 1, &failedAt);
    if (!parent.Valid()) {
        const int e = errno;
        failure.text = kTextCannotCreateFile;
        failure.reason = "the destination folder " + parts[failedAt] +
                         (e == ELOOP ? " is a symbolic link" : e == ENOTDIR ? " is not a folder"
                                                                            : ": " + ErrorText(e));
    }
    return parent;
}

// `made` says whether the folder is new.
CopyStep MakeFolder(int parent, const std::string& name, bool& made, CopyJob::Failure& failure)
{
    made = ::mkdirat(parent, name.c_str(), 0777) == 0;
    if (made) return CopyStep::kDone;
    const int e = errno;
    struct stat st {};
    if (e == EEXIST && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        // A folder that was there may hold what a killed copy left behind.
        if (const UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            folder.Valid())
            platform::TempFile::RemoveAbandoned(folder.Get());
        return CopyStep::kDone;
    }
    failure.text = e == EEXIST || !FullDestination(e) ? kTextCannotCreateFile : WriteFailureText(e);
    failure.stopsCopy = FullDestination(e);
    failure.reason = e == EEXIST ? "the destination " + name + " exists and is not a folder"
                                 : "cannot create the folder " + name + ": " + ErrorText(e);
    return CopyStep::kFailed;
}

// `copied` hears of every chunk written. The copy is left closed under the temporary name
// `tempName` (empty when nothing had to be written) for the copy's end to put in place.
CopyStep CopyFileTo(int parent, const std::string& name, const std::string& source, const std::atomic<bool>& cancel,
                    const std::function<void(std::uint64_t done, std::uint64_t size)>& copied, std::string& tempName,
                    CopyJob::Failure& failure)
{
    // O_NONBLOCK: a FIFO that slipped in must not hang the copy; it is refused below.
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat src {};
    if (!in.Valid() || ::fstat(in.Get(), &src) != 0) {
        failure = {SourceOpenFailureText(errno), "cannot open: " + ErrorText(errno)};
        return CopyStep::kFailed;
    }
    if (!S_ISREG(src.st_mode)) {
        failure = {kTextCannotOpenFile, "not a regular file or folder"};
        return CopyStep::kFailed;
    }
    ::fcntl(in.Get(), F_SETFL, 0);

    struct stat dst {};
    if (::fstatat(parent, name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(dst.st_mode)) {
            failure = {kTextCannotCreateFile, "the destination " + name + " is a symbolic link"};
            return CopyStep::kFailed;
        }
        // The destination is the source itself (the output folder holds the source): it already
        // holds the right bytes, and copying it onto itself would destroy it.
        if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) return CopyStep::kDone;
        if (S_ISDIR(dst.st_mode)) {
            failure = {kTextCannotCreateFile, "the destination " + name + " is a folder"};
            return CopyStep::kFailed;
        }
    }

    // Made under a temporary name and renamed over the destination only once it is on the device:
    // a failed or stopped copy never leaves a file under the final name that may not be whole.
    platform::TempFile out = platform::TempFile::CreateAt(parent, name);
    if (!out.Valid()) {
        const int e = errno;
        failure = {FullDestination(e) ? WriteFailureText(e) : kTextCannotCreateFile,
                   "cannot create " + name + ": " + ErrorText(e), FullDestination(e)};
        return CopyStep::kFailed;
    }

    std::vector<char> buffer(kCopyChunk);
    std::uint64_t done = 0;
    const auto size = static_cast<std::uint64_t>(src.st_size);
    for (;;) {
        // A cancelled copy stops here, in the middle of a file too: `out` is removed with it.
        if (cancel.load(std::memory_order_relaxed)) return CopyStep::kStopped;
        const ssize_t r = platform::ReadFull(in.Get(), buffer.data(), buffer.size());
        if (r < 0) {
            failure = {kTextCannotReadFile, "failed to read: " + ErrorText(errno)};
            return CopyStep::kFailed;
        }
        if (r == 0) break;
        if (!platform::WriteAll(out.Fd(), buffer.data(), static_cast<std::size_t>(r))) {
            const int e = errno;
            failure = {WriteFailureText(e), "failed to write " + name + ": " + ErrorText(e), FullDestination(e)};
            return CopyStep::kFailed;
        }
        done += static_cast<std::uint64_t>(r);
        copied(done, size);
    }
    // Nothing of it counts once the copy is cancelled: it is not put in place.
    if (cancel.load(std::memory_order_relaxed)) return CopyStep::kStopped;
    // The copy keeps the source's modification time, as file copies do; a file system that
    // cannot store it still has the right bytes.
    const struct timespec times[2] = {src.st_atim, src.st_mtim};
    ::futimens(out.Fd(), times);
    tempName = out.Release();
    if (tempName.empty()) {
        const int e = errno;
        failure = {FullDestination(e) || e == EIO ? WriteFailureText(e) : kTextCannotCreateFile,
                   "failed to write " + name + ": " + ErrorText(e), FullDestination(e)};
        return CopyStep::kFailed;
    }
    return CopyStep::kDone;
}

// The files a copy wrote, under temporary names until the end, and the folders it added entries
// to. At the end they are put on the device in one go, each file flushed before it takes its
// name and each folder after; until then nothing of the copy looks complete, and a copy that
// does not get there leaves none of its files behind.
class PendingFiles {
public:
    explicit PendingFiles(int root) : root_(root) {}
    ~PendingFiles() { Discard(); }
    PendingFiles(const PendingFiles&) = delete;
    PendingFiles& operator=(const PendingFiles&) = delete;

    // `parts` names the entry below the destination.
    void AddFile(const std::vector<std::string>& parts, std::string tempName)
    {
        files_.push_back({{parts.begin(), parts.end() - 1}, std::move(tempName), parts.back()});
        written_ = true;
    }
    void AddFolder(const std::vector<std::string>& parts)
    {
        changed_.emplace(parts.begin(), parts.end() - 1);
        written_ = true;
    }

    // Puts everything on the device and in place: one flush of the whole file system first (the
    // bulk of the writing, and a local one's record of failed write-backs), then each file's own
    // flush (what a file system in user space or across a network is asked by), each rename, and
    // each changed folder's flush. On a local disk the whole flush already put each file there,
    // and a second one after the renames puts their names there: one flush of the device's cache
    // in place of one a file, which would make a copy of many small files many times slower.
    // False with `failure` told when anything failed; `stopped` when `cancel` or a refused
    // `claim` came first.
    bool Commit(const std::atomic<bool>& cancel, const std::function<bool()>& claim, CopyJob::Failure& failure,
                bool& stopped)
    {
        if (!written_) return true;
        const auto failed = [&](int e, std::string what) {
            failure = {WriteFailureText(e), std::move(what) + ": " + ErrorText(e), true};
            return false;
        };
        constexpr const char* kNotOnDevice = "the copy could not be put on the device";
        if (!platform::FlushFileSystem(root_)) return failed(errno, kNotOnDevice);
        const bool whole = platform::WholeFlushReachesEveryFile(root_);
        for (std::size_t i = 0; !whole && i < files_.size(); ++i) {
            if (cancel.load(std::memory_order_relaxed)) {
                stopped = true;
                return false;
            }
            const int folder = Folder(files_[i].folder);
            const UniqueFd fd(folder < 0 ? -1
                                         : ::openat(folder, files_[i].tempName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd.Valid() || !platform::FlushFile(fd.Get())) return failed(errno, kNotOnDevice);
        }
        if (claim && !claim()) {
            stopped = true;
            return false;
        }
        for (; placed_ < files_.size(); ++placed_) {
            const Pending& file = files_[placed_];
            const int folder = Folder(file.folder);
            if (folder < 0 || ::renameat(folder, file.tempName.c_str(), folder, file.name.c_str()) != 0)
                return failed(errno, "cannot put " + file.name + " in place");
            changed_.insert(file.folder);
        }
        if (whole) return platform::FlushFileSystem(root_) || failed(errno, kNotOnDevice);
        for (const auto& parts : changed_) {
            const UniqueFd folder = OpenFolderAt(root_, parts, parts.size());
            if (!folder.Valid() || !platform::FlushFolder(folder.Get())) return failed(errno, kNotOnDevice);
        }
        return true;
    }

    // Removes the files not yet in place.
    void Discard()
    {
        for (; placed_ < files_.size(); ++placed_) {
            const int folder = Folder(files_[placed_].folder);
            if (folder >= 0) ::unlinkat(folder, files_[placed_].tempName.c_str(), 0);
        }
    }

private:
    struct Pending {
        std::vector<std::string> folder;
        std::string tempName;
        std::string name;
    };

    // The folder holding a file, kept open for the next one, which is mostly in the same.
    int Folder(const std::vector<std::string>& parts)
    {
        if (!folder_.Valid() || parts != folderParts_) {
            folder_ = OpenFolderAt(root_, parts, parts.size());
            folderParts_ = parts;
        }
        return folder_.Get();
    }

    int root_;
    std::vector<Pending> files_;
    std::size_t placed_ = 0;
    std::set<std::vector<std::string>> changed_;
    bool written_ = false;
    UniqueFd folder_;
    std::vector<std::string> folderParts_;
};

}  // namespace

CopyJob::CopyJob(const montu::IsoFileList& list, fs::path destination, const std::atomic<bool>& cancel)
    : list_(list), destination_(std::move(destination)), cancel_(cancel) {}

int CopyJob::Count() const
{
    int count = 0;
    for (const montu::IsoFileNode* n = list_.Head(); n; n = n->next)
        if (n->inUse) ++count;
    return count;
}

CopyJob::Outcome CopyJob::Run()
{
    Outcome outcome;
    // The copy's own failure ends it; an entry's is told and the copy goes on.
    auto fail = [&](const std::string& source, const Failure& failure) {
        if (!outcome.firstFailure) outcome.firstFailure = failure.text;
        if (failure.stopsCopy)
            outcome.failure = failure;
        else if (failed)
            failed(source, failure);
    };
    const int count = Count();
    const float step = count > 0 ? 100.0f / static_cast<float>(count) : 0.0f;
    float percent = 0;
    // Inside a file the bar moves by whole percents only.
    int reported = 0;
    const auto copied = [&](std::uint64_t done, std::uint64_t size) {
        if (!progress || size == 0) return;
        const float now = percent + step * static_cast<float>(std::min<std::uint64_t>(done, size)) /
                                        static_cast<float>(size);
        if (static_cast<int>(now) > reported) {
            reported = static_cast<int>(now);
            progress(now > 100 ? 100 : now);
        }
    };

    // Not an entry's failure: nothing can be copied at all. Opened before anything is written, so
    // that flushing through it reports every write-back failure since.
    UniqueFd root(::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid()) {
        const int e = errno;
        fail(destination_.native(), {kTextCannotCreateFile, "cannot open the destination folder: " + ErrorText(e), true});
        return outcome;
    }
    platform::TempFile::RemoveAbandoned(root.Get());
    PendingFiles pending(root.Get());

    std::vector<std::string> parts;
    for (const montu::IsoFileNode* n = list_.Head(); n; n = n->next) {
        if (cancel_) {
            outcome.stopped = true;
            break;
        }
        if (!n->inUse) continue;
        Failure failure;
        CopyStep result = CopyStep::kFailed;
        struct stat st {};
        if (!SplitImagePath(n->imagePath, parts)) {
            failure = {kTextCannotCreateFile, "its name on the disc is not a safe destination name"};
        } else if (::stat(n->sourcePath.c_str(), &st) != 0) {
            failure = {SourceOpenFailureText(errno), "cannot be read: " + ErrorText(errno)};
        } else if (UniqueFd parent = OpenParentFolder(root.Get(), parts, failure); parent.Valid()) {
            if (S_ISDIR(st.st_mode)) {
                bool made = false;
                result = MakeFolder(parent.Get(), parts.back(), made, failure);
                if (made) pending.AddFolder(parts);
            } else {
                std::string tempName;
                result = CopyFileTo(parent.Get(), parts.back(), n->sourcePath, cancel_, copied, tempName, failure);
                if (!tempName.empty()) pending.AddFile(parts, std::move(tempName));
            }
        }
        if (result == CopyStep::kStopped) {
            outcome.stopped = true;
            break;
        }
        if (result == CopyStep::kFailed) {
            fail(n->sourcePath, failure);
            if (failure.stopsCopy) break;
        } else {
            // The bar shows how much of the compilation is copied: an entry not copied adds
            // nothing to it.
            percent += step;
        }
        reported = static_cast<int>(percent);
        if (progress) progress(percent > 100 ? 100 : percent);
    }
    // The user takes the drive away once the copy is done: what it wrote must be on the device
    // by then, and a write the device failed is a failure of the copy.
    if (!outcome.stopped && outcome.failure.text == 0) {
        Failure failure;
        if (!pending.Commit(cancel_, claim, failure, outcome.stopped) && !outcome.stopped)
            fail(destination_.native(), failure);
    }
    return outcome;
}

}  // namespace orvane::authoring
