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
#include "platform/byte_copy.h"
#include "platform/descriptors.h"
#include "platform/write_out.h"
#include "platform/write_out_text.h"

namespace orvane::authoring {

namespace fs = std::filesystem;
using platform::UniqueFd;

namespace {

using platform::WriteOut;

// The bar's share of the files' writing: the rest is theirs taking their names, so that a bar shown
// full (or nearly: a job's bar holds back its last percent while it runs) tells that every file
// has its name.
constexpr float kWrittenShare = 0.98f;

enum class CopyStep { kDone,
                      kFailed,
                      kLeftOut,  // refused by the write-out: told with the other refusals at the end
                      kStopped };

std::string SystemWords(int error) { return std::strerror(error); }

// A failure of the write-out told as the copy's: it ends the copy when it is the write-out's own,
// or the destination as a whole can take nothing more (full, read-only, its device failed or
// went); anything else (a name it can't take, a file too large for it) concerns one entry.
CopyJob::Failure Told(const WriteOut::Failure& failure, bool ended = false)
{
    return {platform::FailureText(failure), platform::FailureReason(failure),
            ended || WriteOut::EndsTheTarget(WriteOut::CauseOf(failure))};
}

}  // namespace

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

namespace {

// The folder `name` in the folder open as `above` could not be opened, with errno `e`: told as
// the copy tells a destination folder it can't use.
void TellFolderFailure(int above, const std::string& name, int e, CopyJob::Failure& failure)
{
    // A link at a folder's place is refused as a folder that is not one: told as the link.
    struct stat st {};
    if (e == ENOTDIR && ::fstatat(above, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        e = ELOOP;
    failure = Told({WriteOut::Step::kCreate, e, name});
    // Its folder is not there: it could not be made, which was told of that folder itself.
    if (e == ENOENT)
        failure.text = kTextSkipFolderMissing;
    failure.reason = "the destination folder " + name +
                     (e == ELOOP ? " is a symbolic link" : e == ENOTDIR ? " is not a folder"
                                                                        : ": " + SystemWords(e));
}

// The folder the latest entry went into, kept open for the next, with each folder on the way to
// it: entries come folder by folder, so the next entry's folder is mostly that one, one below it
// or one on its way, and is reached from there with one call, never following a symbolic link.
class ParentFolder {
public:
    explicit ParentFolder(int root) : root_(root) {}
    // The folder of the entry `parts` names below the root, open; -1, with `failure` told, when it
    // can't be opened.
    int Of(const std::vector<std::string>& parts, CopyJob::Failure& failure)
    {
        const std::size_t depth = parts.size() - 1;
        const std::size_t shared =
            std::mismatch(parts_.begin(), parts_.end(), parts.begin(), parts.begin() + depth).first - parts_.begin();
        const bool moved = shared != parts_.size() || shared != depth;
        parts_.resize(shared);
        open_.resize(shared);
        while (parts_.size() < depth) {
            const std::string& name = parts[parts_.size()];
            UniqueFd next(::openat(Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.Valid()) {
                TellFolderFailure(Get(), name, errno, failure);
                return -1;
            }
            open_.push_back(std::move(next));
            parts_.push_back(name);
        }
        if (moved) {
            struct stat st {};
            device_ = ::fstat(Get(), &st) == 0 ? st.st_dev : 0;
        }
        return Get();
    }
    // Its path below the root.
    const std::vector<std::string>& Parts() const { return parts_; }
    // Whether a file on the device `device` may stand in it (0: can't tell).
    bool MayHold(dev_t device) const { return device_ == 0 || device_ == device; }
    // Lets go of the folders, which may be about to go.
    void Close()
    {
        open_.clear();
        parts_.clear();
        device_ = 0;
    }

private:
    int Get() const { return open_.empty() ? root_ : open_.back().Get(); }

    int root_;
    std::vector<UniqueFd> open_;  // open_[i]: the folder the first i + 1 of parts_ name
    std::vector<std::string> parts_;
    dev_t device_ = 0;
};

// `made` says whether the folder is new.
CopyStep MakeFolder(int parent, const std::string& name, bool& made, CopyJob::Failure& failure)
{
    made = ::mkdirat(parent, name.c_str(), 0777) == 0;
    if (made) return CopyStep::kDone;
    const int e = errno;
    struct stat st {};
    const bool there = e == EEXIST && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (there && S_ISDIR(st.st_mode))
        return CopyStep::kDone;
    failure = Told({WriteOut::Step::kCreate, e, name});
    failure.reason = !there                ? "cannot create the folder " + name + ": " + SystemWords(e)
                     : S_ISLNK(st.st_mode) ? "the destination " + name + " is a symbolic link"
                                           : "the destination " + name + " exists and is not a folder";
    return CopyStep::kFailed;
}

// Copies the source of `entry` to `name` in the folder `folder` names below the destination (open
// as `parent`), through the write-out, which puts it in place at the copy's end.
CopyStep CopyFileTo(WriteOut& out, const platform::CopyControl& control, const ParentFolder& folder, int parent,
                    const std::string& name, const montu::IsoFileNode& entry, CopyJob::Failure& failure)
{
    // O_NONBLOCK: a FIFO that slipped in must not hang the copy; it is refused below.
    UniqueFd in(::open(entry.sourcePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat src {};
    if (!in.Valid() || ::fstat(in.Get(), &src) != 0) {
        failure = {SourceOpenFailureText(errno), "cannot open: " + SystemWords(errno)};
        return CopyStep::kFailed;
    }
    if (!S_ISREG(src.st_mode)) {
        failure = {kTextCannotOpenFile, "not a regular file or folder"};
        return CopyStep::kFailed;
    }
    ::fcntl(in.Get(), F_SETFL, 0);
    // The destination is the source itself (the output folder holds the source): it already
    // holds the right bytes, and copying it onto itself would destroy it. Only a folder on the
    // source's device can hold it.
    struct stat dst {};
    if (folder.MayHold(src.st_dev) && ::fstatat(parent, name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0 &&
        dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
        return CopyStep::kDone;

    platform::TempFile* file = out.Begin(folder.Parts(), name, &entry);
    if (!file && out.NotBegun().step == WriteOut::Step::kRefused) return CopyStep::kLeftOut;
    if (!file) {
        failure = Told(out.NotBegun());
        return CopyStep::kFailed;
    }
    // A cancelled copy stops in the middle of a file too: nothing of it is left.
    const platform::CopyResult copied = platform::CopyBytes(in.Get(), file->Fd(), static_cast<std::uint64_t>(src.st_size), control);
    switch (copied.end) {
    case platform::CopyEnd::kDone:
        break;
    case platform::CopyEnd::kStopped:
        out.Drop(file);
        return CopyStep::kStopped;
    case platform::CopyEnd::kReadFailed:
        failure = {kTextCannotReadFile, "failed to read: " + SystemWords(copied.error)};
        out.Drop(file);
        return CopyStep::kFailed;
    case platform::CopyEnd::kWriteFailed:
        failure = Told({WriteOut::Step::kWrite, copied.error, name});
        if (failure.stopsCopy)
            out.WriteFailed(file, copied.error);
        else
            out.Drop(file);
        return CopyStep::kFailed;
    }
    // The copy keeps the source's modification time, as file copies do; a file system that
    // cannot store it still has the right bytes.
    const struct timespec times[2] = {src.st_atim, src.st_mtim};
    ::futimens(file->Fd(), times);
    if (!out.Written(file)) {
        failure = Told(out.Ended(), true);
        return CopyStep::kFailed;
    }
    return CopyStep::kDone;
}

}  // namespace

// One run of the copy: the write-out it goes through, where it has got to, and what it made.
class CopyJob::Copying {
public:
    Copying(const CopyJob& job, int root) : job_(job), root_(root), out_(root, WriteOut::Placing::kEachOnItsOwn), parents_(root)
    {
        const int count = job.Count();
        step_ = count > 0 ? 100.0f / static_cast<float>(count) : 0.0f;
        control_.cancel = &job.cancel_;
    }

    // The copy's own failure ends it; an entry's is told and the copy goes on.
    void Fail(const std::string& source, const Failure& failure)
    {
        if (!outcome.firstFailure) outcome.firstFailure = failure.text;
        if (failure.stopsCopy)
            outcome.failure = failure;
        else if (job_.failed)
            job_.failed(source, failure);
    }
    bool Ended() const { return outcome.stopped || outcome.failure.text != 0; }

    void CopyEntries()
    {
        for (const montu::IsoFileNode* n = job_.list_.Head(); n && !Ended(); n = n->next) {
            if (job_.cancel_) {
                outcome.stopped = true;
                break;
            }
            if (!n->inUse) continue;
            Failure failure;
            const CopyStep result = CopyEntry(*n, failure);
            if (result == CopyStep::kStopped)
                outcome.stopped = true;
            else if (result == CopyStep::kFailed)
                Fail(n->sourcePath, failure);
            else if (result == CopyStep::kDone)
                // The bar shows how much of the compilation is copied: an entry not copied adds
                // nothing to it.
                percent_ += step_;
            Report(percent_ * kWrittenShare);
        }
    }

    // The user takes the drive away once the copy is done: what it wrote must be on the device
    // by then, and a write the device failed is a failure of the copy.
    void Flush()
    {
        if (out_.Flush(&job_.cancel_)) return;
        if (job_.cancel_)
            outcome.stopped = true;
        else
            Fail(job_.destination_.native(), Told(out_.Ended(), true));
    }

    // Once every file is on the device: an abort that came first stops the copy here.
    void Claim()
    {
        if (job_.claim && !job_.claim()) outcome.stopped = true;
    }

    void Place()
    {
        const std::size_t refused = out_.Refused().size();
        if (!out_.Place()) {
            Fail(job_.destination_.native(), Told(out_.Ended(), true));
            return;
        }
        // The share copied, less the files refused as they were to take their names.
        Report(percent_ - step_ * static_cast<float>(out_.Refused().size() - refused));
    }

    // Each file left out for what stands at its name, when it was begun or when it was to take
    // its name, named by its source.
    void TellRefusals()
    {
        for (const WriteOut::Refusal& refused : out_.Refused())
            Fail(static_cast<const montu::IsoFileNode*>(refused.tag)->sourcePath,
                 Told(refused.AsFailure()));
    }

    // A copy that failed or was stopped leaves nothing of what it had not put in place: its
    // files go with the write-out, and then the folders it made that nothing stands in, the
    // deepest first. A folder that stood before, or holds anything, stays. A copy that went to
    // its end leaving entries out (`keepEmptyCopies`) keeps the copy of a folder that is empty
    // itself.
    void RemoveFoldersMade(bool keepEmptyCopies = false)
    {
        out_.Discard();
        parents_.Close();
        for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) {
            std::error_code ec;
            if (keepEmptyCopies && fs::is_empty(folder->source, ec)) continue;
            const UniqueFd parent = platform::OpenFolderBelow(root_, folder->parts, folder->parts.size() - 1);
            if (parent.Valid()) ::unlinkat(parent.Get(), folder->parts.back().c_str(), AT_REMOVEDIR);
        }
    }

    Outcome outcome;

private:
    CopyStep CopyEntry(const montu::IsoFileNode& entry, Failure& failure)
    {
        if (!SplitImagePath(entry.imagePath, parts_)) {
            failure = {kTextCannotCreateFile, "its name on the disc is not a safe destination name"};
            return CopyStep::kFailed;
        }
        // A file's source is looked at once it is open (CopyFileTo); a folder's only here.
        struct stat st {};
        if (entry.IsFolder() && ::stat(entry.sourcePath.c_str(), &st) != 0) {
            failure = {SourceOpenFailureText(errno), "cannot be read: " + SystemWords(errno)};
            return CopyStep::kFailed;
        }
        const int parent = parents_.Of(parts_, failure);
        if (parent < 0) return CopyStep::kFailed;
        if (!entry.IsFolder()) {
            // The size it had when it was added is the bar's measure: a file that changed since
            // is still copied whole.
            control_.copied = [this, size = entry.size](std::uint64_t done) {
                if (size != 0)
                    Report((percent_ + step_ * static_cast<float>(std::min(done, size)) / static_cast<float>(size)) *
                           kWrittenShare);
            };
            return CopyFileTo(out_, control_, parents_, parent, parts_.back(), entry, failure);
        }
        bool made = false;
        const CopyStep result = MakeFolder(parent, parts_.back(), made, failure);
        if (made) {
            out_.FolderMade(parts_);
            made_.push_back({parts_, entry.sourcePath});
        }
        return result;
    }

    // The bar moves by whole percents only, inside a file and from one entry to the next: a copy
    // of many small files would otherwise report the same one for many files, each a message that
    // wakes the window.
    void Report(float now)
    {
        if (job_.progress && static_cast<int>(now) > reported_) {
            reported_ = static_cast<int>(now);
            job_.progress(now > 100 ? 100 : now);
        }
    }

    const CopyJob& job_;
    int root_;
    // Each file stands whole under its name or not at all; a copy that fails part way leaves the
    // files it put in place (each whole and on the device) and none of the rest, so that running
    // it again completes it.
    WriteOut out_;
    ParentFolder parents_;
    platform::CopyControl control_;
    std::vector<std::string> parts_;
    // The folders it made, in the order made, each with the folder it copies.
    struct Made {
        std::vector<std::string> parts;
        std::string source;
    };
    std::vector<Made> made_;
    float step_ = 0;
    float percent_ = 0;
    int reported_ = 0;
};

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
    // Not an entry's failure: nothing can be copied at all. Opened before anything is written, so
    // that flushing through it reports every write-back failure since.
    const UniqueFd root = platform::OpenFolder(destination_);
    if (!root.Valid()) {
        const int error = errno;
        Outcome outcome;
        outcome.failure = Told({WriteOut::Step::kCreate, error, {}}, true);
        outcome.failure.reason = "cannot open the destination folder: " + SystemWords(error);
        outcome.firstFailure = outcome.failure.text;
        return outcome;
    }
    Copying run(*this, root.Get());
    run.CopyEntries();
    if (!run.Ended()) run.Flush();
    if (!run.Ended()) run.Claim();
    if (!run.Ended()) run.Place();
    run.TellRefusals();
    if (run.Ended())
        run.RemoveFoldersMade();
    else if (run.outcome.firstFailure)
        run.RemoveFoldersMade(true);
    return run.outcome;
}

}  // namespace orvane::authoring
