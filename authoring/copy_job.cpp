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
#include "platform/descriptors.h"
#include "platform/leftovers.h"
#include "platform/write_out.h"

namespace orvane::authoring {

namespace fs = std::filesystem;
using platform::UniqueFd;

namespace {

// Large enough that a big file goes out in few calls, small enough to stay in the processor's
// caches on its way through; one for the whole copy.
constexpr std::size_t kCopyChunk = 128 * 1024;

enum class CopyStep { kDone,
                      kFailed,
                      kStopped };

std::string ErrorText(int error) { return std::strerror(error); }

// A failure of the destination as a whole: it is full, read-only, or its device failed or went.
// Nothing more can be copied there, and it is told once, as the copy's own failure. Anything else
// (a name it can't take, a file too large for it) concerns one entry.
bool DestinationFailed(int error) { return error != EFBIG && WriteFailureText(error) != kTextCannotCreateFile; }

CopyJob::Failure WriteFailure(int error, const std::string& what)
{
    return {WriteFailureText(error), what + ": " + ErrorText(error), DestinationFailed(error)};
}

// The write-out's own failure, which ends the copy.
CopyJob::Failure DeviceFailure(const platform::WriteOut::Failure& failure)
{
    return {WriteOutFailureText(failure), WriteOutFailureReason(failure), true};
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
    UniqueFd parent = platform::OpenFolderBelow(root, parts, parts.size() - 1, &failedAt);
    if (!parent.Valid()) {
        const int e = errno;
        failure.text = kTextCannotCreateFile;
        failure.reason = "the destination folder " + parts[failedAt] +
                         (e == ELOOP ? " is a symbolic link" : e == ENOTDIR ? " is not a folder"
                                                                            : ": " + ErrorText(e));
        failure.stopsCopy = DestinationFailed(e);
        if (failure.stopsCopy) failure.text = WriteFailureText(e);
    }
    return parent;
}

// The folder the latest entry went into, kept open for the next: entries come folder by folder,
// and opening each one's path again costs a call for every folder on it.
class ParentFolder {
public:
    explicit ParentFolder(int root) : root_(root) {}
    // The folder of the entry `parts` names below the root, open; -1, with `failure` told, when it
    // can't be opened.
    int Of(const std::vector<std::string>& parts, CopyJob::Failure& failure)
    {
        if (!fd_.Valid() || !std::equal(parts_.begin(), parts_.end(), parts.begin(), parts.end() - 1)) {
            fd_ = OpenParentFolder(root_, parts, failure);
            parts_.assign(parts.begin(), parts.end() - 1);
        }
        return fd_.Get();
    }
    // Its path below the root.
    const std::vector<std::string>& Parts() const { return parts_; }

private:
    int root_;
    UniqueFd fd_;
    std::vector<std::string> parts_;
};

// `made` says whether the folder is new.
CopyStep MakeFolder(int parent, const std::string& name, bool& made, CopyJob::Failure& failure)
{
    made = ::mkdirat(parent, name.c_str(), 0777) == 0;
    if (made) return CopyStep::kDone;
    const int e = errno;
    struct stat st {};
    if (e == EEXIST && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return CopyStep::kDone;
    failure = e == EEXIST
                  ? CopyJob::Failure{kTextCannotCreateFile, "the destination " + name + " exists and is not a folder"}
                  : WriteFailure(e, "cannot create the folder " + name);
    return CopyStep::kFailed;
}

// What every file's copy shares: the write-out it goes through, the buffer, the cancel flag and
// who hears of every chunk written.
struct FileCopy {
    platform::WriteOut& out;
    std::vector<char>& buffer;
    const std::atomic<bool>& cancel;
    const std::function<void(std::uint64_t done, std::uint64_t size)>& copied;
};

// Why the write-out would not begin a file at the name.
CopyJob::Failure BeginFailure(const platform::WriteOut::Failure& why, const std::string& name)
{
    switch (why.error) {
    case ELOOP:
        return {kTextCannotCreateFile, "the destination " + name + " is a symbolic link"};
    case EISDIR:
        return {kTextCannotCreateFile, "the destination " + name + " is a folder"};
    case EEXIST:
        return {kTextCannotCreateFile, "the destination " + name + " is not a regular file"};
    default:
        return why.step == platform::WriteOut::Step::kRefused
                   ? CopyJob::Failure{kTextMayNotReplace, WriteOutFailureReason(why)}
                   : WriteFailure(why.error, "cannot create " + name);
    }
}

// Copies `source` to `name` in the folder `folder` names below the destination (open as
// `parent`), through the write-out, which puts it in place at the copy's end.
CopyStep CopyFileTo(FileCopy& copy, const std::vector<std::string>& folder, int parent, const std::string& name,
                    const std::string& source, CopyJob::Failure& failure)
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
    // The destination is the source itself (the output folder holds the source): it already
    // holds the right bytes, and copying it onto itself would destroy it.
    struct stat dst {};
    if (::fstatat(parent, name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0 && dst.st_dev == src.st_dev &&
        dst.st_ino == src.st_ino)
        return CopyStep::kDone;

    platform::TempFile* out = copy.out.Begin(folder, name);
    if (!out) {
        failure = BeginFailure(copy.out.Latest(), name);
        return CopyStep::kFailed;
    }
    std::uint64_t done = 0;
    const auto size = static_cast<std::uint64_t>(src.st_size);
    for (;;) {
        // A cancelled copy stops here, in the middle of a file too: nothing of it is left.
        if (copy.cancel.load(std::memory_order_relaxed)) {
            copy.out.Drop(out);
            return CopyStep::kStopped;
        }
        const ssize_t r = platform::ReadFull(in.Get(), copy.buffer.data(), copy.buffer.size());
        if (r < 0) {
            failure = {kTextCannotReadFile, "failed to read: " + ErrorText(errno)};
            copy.out.Drop(out);
            return CopyStep::kFailed;
        }
        if (r == 0) break;
        if (!platform::WriteAll(out->Fd(), copy.buffer.data(), static_cast<std::size_t>(r))) {
            const int e = errno;
            failure = WriteFailure(e, "failed to write " + name);
            if (failure.stopsCopy)
                copy.out.Failed(out, e);
            else
                copy.out.Drop(out);
            return CopyStep::kFailed;
        }
        done += static_cast<std::uint64_t>(r);
        copy.copied(done, size);
    }
    // The copy keeps the source's modification time, as file copies do; a file system that
    // cannot store it still has the right bytes.
    const struct timespec times[2] = {src.st_atim, src.st_mtim};
    ::futimens(out->Fd(), times);
    if (!copy.out.Written(out)) {
        failure = DeviceFailure(copy.out.Ended());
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
    // The bar moves by whole percents only, inside a file and from one entry to the next: a copy
    // of many small files would otherwise report the same one for many files, each a message that
    // wakes the window.
    int reported = 0;
    const auto report = [&](float now) {
        if (progress && static_cast<int>(now) > reported) {
            reported = static_cast<int>(now);
            progress(now > 100 ? 100 : now);
        }
    };
    const auto copied = [&](std::uint64_t done, std::uint64_t size) {
        if (size != 0)
            report(percent + step * static_cast<float>(std::min<std::uint64_t>(done, size)) / static_cast<float>(size));
    };

    // Not an entry's failure: nothing can be copied at all. Opened before anything is written, so
    // that flushing through it reports every write-back failure since.
    UniqueFd root = platform::OpenFolder(destination_);
    if (!root.Valid()) {
        const int e = errno;
        fail(destination_.native(), {kTextCannotCreateFile, "cannot open the destination folder: " + ErrorText(e), true});
        return outcome;
    }
    // Each file stands whole under its name or not at all; a copy that fails part way leaves the
    // files it put in place (each whole and on the device) and none of the rest, so that running
    // it again completes it.
    platform::WriteOut out(root.Get(), platform::WriteOut::Placing::kEachOnItsOwn);
    std::vector<char> buffer(kCopyChunk);
    FileCopy copy{out, buffer, cancel_, copied};
    // The source of each file begun, in the order begun, to name one refused as it is placed.
    std::vector<std::string> begun;

    std::vector<std::string> parts;
    ParentFolder parents(root.Get());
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
        } else if (const int parent = parents.Of(parts, failure); parent >= 0) {
            const std::vector<std::string>& folder = parents.Parts();
            if (S_ISDIR(st.st_mode)) {
                bool made = false;
                result = MakeFolder(parent, parts.back(), made, failure);
                if (made) out.FolderMade(folder);
            } else {
                const std::size_t before = out.Begun();
                result = CopyFileTo(copy, folder, parent, parts.back(), n->sourcePath, failure);
                if (out.Begun() != before) begun.push_back(n->sourcePath);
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
        report(percent);
    }
    // The user takes the drive away once the copy is done: what it wrote must be on the device
    // by then, and a write the device failed is a failure of the copy.
    if (outcome.stopped || outcome.failure.text != 0) return outcome;
    if (!out.Flush(&cancel_)) {
        if (cancel_)
            outcome.stopped = true;
        else
            fail(destination_.native(), DeviceFailure(out.Ended()));
        return outcome;
    }
    if (claim && !claim()) {
        outcome.stopped = true;
        return outcome;
    }
    const bool placed = out.Place();
    // A name this user could not take after all (another user's file put there since): that
    // entry is left out, as one refused before it was written is.
    for (const platform::WriteOut::Refusal& refused : out.Refused())
        if (refused.file != platform::WriteOut::kAtBegin && refused.file < begun.size())
            fail(begun[refused.file],
                 {kTextMayNotReplace, "this user may not replace " + refused.name + ": " + ErrorText(refused.error)});
    if (!placed) fail(destination_.native(), DeviceFailure(out.Ended()));
    return outcome;
}

}  // namespace orvane::authoring
