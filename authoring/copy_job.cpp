#include "authoring/copy_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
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

// Why nothing more can be written to the destination: a read-only place is not a full one.
int NoRoomText(int error) { return error == EROFS ? kTextReadOnlyTarget : kTextCannotWrite; }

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
    UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (std::size_t i = 0; current.Valid() && i + 1 < parts.size(); ++i) {
        UniqueFd next(::openat(current.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.Valid()) {
            const int e = errno;
            failure.text = kTextCannotCreateFile;
            failure.reason = "the destination folder " + parts[i] +
                             (e == ELOOP ? " is a symbolic link" : e == ENOTDIR ? " is not a folder"
                                                                                : ": " + ErrorText(e));
            return UniqueFd();
        }
        current = std::move(next);
    }
    return current;
}

CopyStep MakeFolder(int parent, const std::string& name, CopyJob::Failure& failure)
{
    if (::mkdirat(parent, name.c_str(), 0777) == 0) return CopyStep::kDone;
    const int e = errno;
    struct stat st {};
    if (e == EEXIST && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        // A folder that was there may hold what a killed copy left behind.
        if (const UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            folder.Valid())
            platform::TempFile::RemoveAbandoned(folder.Get());
        return CopyStep::kDone;
    }
    failure.text = e == EEXIST || !FullDestination(e) ? kTextCannotCreateFile : NoRoomText(e);
    failure.stopsCopy = FullDestination(e);
    failure.reason = e == EEXIST ? "the destination " + name + " exists and is not a folder"
                                 : "cannot create the folder " + name + ": " + ErrorText(e);
    return CopyStep::kFailed;
}

// `copied` hears of every chunk written.
CopyStep CopyFileTo(int parent, const std::string& name, const std::string& source, const std::atomic<bool>& cancel,
                    const std::function<void(std::uint64_t done, std::uint64_t size)>& copied,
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

    // Made under a temporary name and renamed over the destination when complete: a failed or
    // stopped copy never leaves a partial file under the final name.
    platform::TempFile out = platform::TempFile::CreateAt(parent, name);
    if (!out.Valid()) {
        const int e = errno;
        failure = {FullDestination(e) ? NoRoomText(e) : kTextCannotCreateFile,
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
            failure = {NoRoomText(e), "failed to write " + name + ": " + ErrorText(e), FullDestination(e)};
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
    if (!out.Commit()) {
        const int e = errno;
        failure = {FullDestination(e) || e == EIO ? NoRoomText(e) : kTextCannotCreateFile,
                   "failed to write " + name + ": " + ErrorText(e), FullDestination(e)};
        return CopyStep::kFailed;
    }
    return CopyStep::kDone;
}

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
    auto fail = [&](const std::string& source, const Failure& failure) {
        if (!outcome.firstFailure) outcome.firstFailure = failure.text;
        if (failed) failed(source, failure);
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

    // Not an entry's failure: nothing can be copied at all.
    UniqueFd root(::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid()) {
        outcome.firstFailure = kTextCannotCreateFile;
        return outcome;
    }
    platform::TempFile::RemoveAbandoned(root.Get());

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
            if (S_ISDIR(st.st_mode))
                result = MakeFolder(parent.Get(), parts.back(), failure);
            else
                result = CopyFileTo(parent.Get(), parts.back(), n->sourcePath, cancel_, copied, failure);
        }
        if (result == CopyStep::kStopped) {
            outcome.stopped = true;
            break;
        }
        if (result == CopyStep::kFailed) {
            fail(n->sourcePath, failure);
            if (failure.stopsCopy) break;
        } else {
            // The bar shows what is in the destination: an entry not copied adds nothing to it.
            percent += step;
        }
        reported = static_cast<int>(percent);
        if (progress) progress(percent > 100 ? 100 : percent);
    }
    // The user takes the drive away once the copy is done: what it wrote must be on the device
    // by then, and a write the device failed is a failure of the copy. `root` was opened before
    // anything was written, so every such failure since shows here.
    if (!outcome.stopped && !platform::FlushFileSystem(root.Get())) {
        const int e = errno;
        fail(destination_.native(), {NoRoomText(e), "the copy could not be put on the device: " + ErrorText(e), true});
    }
    return outcome;
}

}  // namespace orvane::authoring
