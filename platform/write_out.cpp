#include "platform/write_out.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/byte_copy.h"
#include "platform/leftovers.h"
#include "platform/write_out_text.h"

namespace orvane::platform {

namespace {

// Folders kept open at once at most; more are opened again when needed, so that a copy of many
// folders never runs out of descriptors.
constexpr std::size_t kOpenFoldersKept = 64;

// Files put on the device at once, and written files kept open for it at most at once.
constexpr std::size_t kFlushesAtOnce = 4;
constexpr std::size_t kFlushBatch = 32;

// `most`, or less where the process may have few descriptors open: the folders and the written
// files the write-out keeps open take a quarter of them each at most, which leaves the job half
// for its own (its sources, its folders, its threads').
std::size_t WithinOpenFileLimit(std::size_t most)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return most;
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), 1, most);
}

// The process or the system has no descriptor left to give.
bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// FlushFile for each of `fds`, up to kFlushesAtOnce at a time: the first of them that failed, in
// their order, and its errno; fds.size() when none did.
std::pair<std::size_t, int> FlushEach(const std::vector<int>& fds)
{
    std::vector<int> errors(fds.size(), 0);
    std::atomic<std::size_t> next{0};
    const auto flush = [&] {
        for (std::size_t i = next++; i < fds.size(); i = next++)
            if (!FlushFile(fds[i]))
                errors[i] = errno != 0 ? errno : EIO;
    };
    std::vector<std::thread> helpers;
    for (std::size_t n = 1; n < std::min(fds.size(), kFlushesAtOnce); ++n) {
        try {
            helpers.emplace_back(flush);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: fewer at once
        }
    }
    flush();
    for (std::thread& helper : helpers)
        helper.join();
    const auto failed = std::find_if(errors.begin(), errors.end(), [](int error) { return error != 0; });
    return {static_cast<std::size_t>(failed - errors.begin()), failed == errors.end() ? 0 : *failed};
}

// A copy of the file `name` in the folder `folder`, for a file system without links: its
// temporary name, empty when it could not be made.
std::string CopyAside(int folder, const std::string& name, mode_t mode)
{
    // Whole and on the device before it takes the name a sweep puts back: it may become the only
    // copy of the earlier file.
    TempFile copy = TempFile::CreateAt(folder, name, mode & 0777);
    const UniqueFd earlier(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!copy.Valid() || !earlier.Valid() || ::fstat(earlier.Get(), &st) != 0 ||
        CopyBytes(earlier.Get(), copy.Fd(), static_cast<std::uint64_t>(st.st_size)).end != CopyEnd::kDone)
        return {};
    if (!copy.Flush() || !copy.Close())
        return {};
    return copy.Release();
}

// Whether the refusal `error` of a file to replace the one `path` names came from that file: one
// stands there (a link followed) that this user may not write, or, which only the file's own check
// tells (EPERM), may not replace in a sticky folder.
bool FileRefuses(const std::filesystem::path& path, int error)
{
    struct stat st {};
    return error == EPERM ||
           (::stat(path.c_str(), &st) == 0 && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0);
}

}  // namespace

struct WriteOut::Device {
    dev_t id = 0;
    UniqueFd fd;  // opened before its first file was written
    FlushRule rule = FlushRule::kEachFile;
    bool written = false;
    bool named = false;
};

struct WriteOut::Folder {
    std::vector<std::string> parts;
    UniqueFd fd;
    bool pinned = false;  // never closed: no root to open it again through
    Device* device = nullptr;
    bool changed = false;
    // Made by the caller for this write-out: nothing stands in it but what the write-out puts there.
    bool madeEmpty = false;
    // Files begun in it that are not yet handed over under their temporary names, nor removed:
    // they name it by its descriptor, which stays open for them.
    std::size_t holding = 0;
};

struct WriteOut::Pending {
    Folder* folder = nullptr;
    const void* tag = nullptr;  // the caller's
    TempFile open;              // while the caller writes, keeps it open, or until it is flushed
    std::string tempName;
    std::string name;
    bool written = false;
    bool keepOpen = false;
    bool placed = false;
    // While a result placed together takes its names: the earlier file kept aside, under a
    // temporary name until the record vouches for it, then under its SetAsideName.
    std::string backup;
};

WriteOut::WriteOut(int rootFd, Placing placing)
    : placing_(placing),
      foldersKept_(WithinOpenFileLimit(kOpenFoldersKept)),
      flushBatch_(WithinOpenFileLimit(kFlushBatch))
{
    if (rootFd >= 0)
        root_ = Duplicate(rootFd);
}

WriteOut::~WriteOut() { Discard(); }

bool WriteOut::EndWith(Step step, int error, const std::string& name)
{
    if (ended_.step == Step::kNone)
        ended_ = {step, error, name};
    return false;
}

TempFile* WriteOut::NoFileBecause(Step step, int error, const std::string& name, const void* tag)
{
    notBegun_ = {step, error, name};
    if (step == Step::kRefused)
        refused_.push_back({name, error, tag});
    return nullptr;
}

WriteOut::Device* WriteOut::DeviceOf(int folderFd)
{
    struct stat st {};
    if (::fstat(folderFd, &st) != 0)
        return nullptr;
    for (const auto& device : devices_)
        if (device->id == st.st_dev)
            return device.get();
    auto device = std::make_unique<Device>();
    device->id = st.st_dev;
    device->fd = Duplicate(folderFd);
    device->rule = FlushRuleOf(folderFd);
    if (!device->fd.Valid())
        return nullptr;
    devices_.push_back(std::move(device));
    return devices_.back().get();
}

int WriteOut::Open(Folder& folder)
{
    if (folder.fd.Valid())
        return folder.fd.Get();
    if (!root_.Valid()) {
        errno = EBADF;
        return -1;
    }
    if (open_.size() >= foldersKept_)
        CloseIdleFolders();
    folder.fd = OpenBelowRoot(folder);
    // No descriptor left, for all the write-out keeps: it lets go of what it can, and tries again.
    if (!folder.fd.Valid() && OutOfDescriptors(errno) && CloseIdleFolders())
        folder.fd = OpenBelowRoot(folder);
    if (!folder.fd.Valid())
        return -1;
    open_.push_back(&folder);
    return folder.fd.Get();
}

UniqueFd WriteOut::OpenBelowRoot(const Folder& folder)
{
    // Through its folder where the write-out knows that one: one call, where the path from the
    // root takes one for each folder on it. Never following a link, as OpenFolderBelow.
    if (!folder.parts.empty()) {
        const auto parent = byParts_.find({folder.parts.begin(), folder.parts.end() - 1});
        if (parent != byParts_.end() && Open(*parent->second) >= 0)
            return UniqueFd(::openat(parent->second->fd.Get(), folder.parts.back().c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return OpenFolderBelow(root_.Get(), folder.parts, folder.parts.size());
}

bool WriteOut::CloseIdleFolders(const Folder* keep)
{
    // A folder that a file still open was made in keeps its descriptor: the file names it by that.
    const auto idle = std::partition(open_.begin(), open_.end(),
                                     [keep](const Folder* f) { return f->holding > 0 || f == keep; });
    const bool closed = idle != open_.end();
    for (auto it = idle; it != open_.end(); ++it)
        (*it)->fd.Reset();
    open_.erase(idle, open_.end());
    return closed;
}

WriteOut::Folder* WriteOut::FolderOf(const std::vector<std::string>& parts)
{
    if (const auto known = byParts_.find(parts); known != byParts_.end())
        return Open(*known->second) >= 0 ? known->second : nullptr;
    auto folder = std::make_unique<Folder>();
    folder->parts = parts;
    if (Open(*folder) < 0)
        return nullptr;
    folder->device = DeviceOf(folder->fd.Get());
    if (!folder->device) {
        const int error = errno;
        open_.pop_back();
        errno = error;
        return nullptr;
    }
    folders_.push_back(std::move(folder));
    byParts_.emplace(parts, folders_.back().get());
    return folders_.back().get();
}

WriteOut::Pending* WriteOut::Find(const TempFile* file)
{
    // Mostly the file begun last.
    if (!files_.empty() && &files_.back()->open == file)
        return files_.back().get();
    for (auto& pending : files_)
        if (&pending->open == file)
            return pending.get();
    return nullptr;
}

void WriteOut::LetGo(Pending& file, bool remove)
{
    if (!file.open.Valid())
        return;
    if (remove)
        file.open.Discard();
    else
        file.open.Release();
    --file.folder->holding;
}

TempFile* WriteOut::Add(TempFile file, Folder* folder, const void* tag)
{
    auto pending = std::make_unique<Pending>();
    pending->folder = folder;
    pending->tag = tag;
    pending->name = file.FinalName();
    pending->tempName = file.TempName();
    pending->open = std::move(file);
    ++folder->holding;
    files_.push_back(std::move(pending));
    return &files_.back()->open;
}

TempFile* WriteOut::Begin(const std::vector<std::string>& folderParts, const std::string& name, const void* tag)
{
    notBegun_ = {};
    Folder* folder = FolderOf(folderParts);
    if (!folder)
        return NoFileBecause(Step::kCreate, errno, name);
    // What stands there is refused; a target that failed as it was looked at is no refusal. In a
    // folder made for the write-out nothing stands to be looked at: on a file system across a
    // network or in user space, each look is a round trip.
    if (const int refused = folder->madeEmpty ? 0 : MayReplace(folder->fd.Get(), name); refused != 0)
        return EndsTheTarget(CauseOf(Step::kRefused, refused)) ? NoFileBecause(Step::kCreate, refused, name)
                                                               : NoFileBecause(Step::kRefused, refused, name, tag);
    TempFile file = TempFile::CreateAt(folder->fd.Get(), name);
    if (!file.Valid() && OutOfDescriptors(errno) && CloseIdleFolders(folder))
        file = TempFile::CreateAt(folder->fd.Get(), name);
    if (!file.Valid())
        return NoFileBecause(Step::kCreate, errno, name);
    return Add(std::move(file), folder, tag);
}

TempFile* WriteOut::BeginReplacing(const std::filesystem::path& path)
{
    notBegun_ = {};
    TempFile file = TempFile::CreateReplacing(path);
    if (!file.Valid()) {
        // Refused where the file there is not this user's to replace. The system says the same
        // word when the folder refuses this user a new file: that is no refusal of a file, nor is
        // one where nothing stands at the name.
        const int error = errno;
        return CauseOf(Step::kRefused, error) == Cause::kMayNotReplace && FileRefuses(path, error)
                   ? NoFileBecause(Step::kRefused, error, path.filename().native())
                   : NoFileBecause(Step::kCreate, error, path.filename().native());
    }
    auto folder = std::make_unique<Folder>();
    folder->fd = Duplicate(file.FolderFd());
    folder->pinned = true;
    folder->device = folder->fd.Valid() ? DeviceOf(folder->fd.Get()) : nullptr;
    if (!folder->device)
        return NoFileBecause(Step::kCreate, errno, path.filename().native());
    folders_.push_back(std::move(folder));
    return Add(std::move(file), folders_.back().get(), nullptr);
}

bool WriteOut::Written(TempFile* file, bool keepOpen)
{
    Pending* pending = Find(file);
    // A failed write ended the write-out: nothing more is written for it.
    if (!pending || ended_.step != Step::kNone)
        return false;
    pending->written = true;
    pending->keepOpen = keepOpen;
    Device& device = *pending->folder->device;
    device.written = true;
    if (device.rule == FlushRule::kEachFile) {
        // Flushed while still open, a batch at a time: closing it now and opening it again for
        // its flush would cost such a file system two round trips more a file.
        unflushed_.push_back(pending);
        return unflushed_.size() < flushBatch_ || FlushBatch();
    }
    if (keepOpen)
        return true;
    if (!file->Close())
        return EndWith(Step::kWrite, errno, pending->name);
    LetGo(*pending);
    return true;
}

void WriteOut::WriteFailed(TempFile* file, int error)
{
    if (Pending* pending = Find(file))
        EndWith(Step::kWrite, error, pending->name);
}

void WriteOut::Drop(TempFile* file)
{
    if (Pending* pending = Find(file)) {
        unflushed_.erase(std::remove(unflushed_.begin(), unflushed_.end(), pending), unflushed_.end());
        LetGo(*pending, true);
        pending->tempName.clear();
        pending->written = false;
    }
}

void WriteOut::FolderMade(const std::vector<std::string>& made)
{
    if (made.empty())
        return;
    Folder* parent = FolderOf({made.begin(), made.end() - 1});
    if (!parent)
        return;
    parent->changed = true;
    parent->device->named = true;
    // Known before it is opened: it lies where its parent does.
    if (byParts_.count(made) == 0) {
        auto folder = std::make_unique<Folder>();
        folder->parts = made;
        folder->device = parent->device;
        folder->madeEmpty = true;
        folders_.push_back(std::move(folder));
        byParts_.emplace(made, folders_.back().get());
    }
}

bool WriteOut::Flush(const std::atomic<bool>* cancel)
{
    if (ended_.step != Step::kNone)
        return false;
    // A local disk's data all at once; then the files of the file systems that need each one
    // asked for that are not yet.
    for (const auto& device : devices_)
        if (device->written && device->rule == FlushRule::kWholeFileSystem && !FlushFileSystem(device->fd.Get()))
            return EndWith(Step::kFlush, errno, {});
    if (cancel && cancel->load(std::memory_order_relaxed))
        return false;
    return unflushed_.empty() || FlushBatch();
}

bool WriteOut::FlushBatch()
{
    // Several at once: most of that time is spent waiting for the device or the connection, and
    // a file system that answers calls at once (one across a network; the disk's journal behind
    // one in user space) takes them together.
    const std::vector<Pending*> batch = std::exchange(unflushed_, {});
    std::vector<int> fds;
    for (const Pending* file : batch)
        fds.push_back(file->open.Fd());
    if (const auto [failed, error] = FlushEach(fds); failed != fds.size())
        return EndWith(Step::kFlush, error, batch[failed]->name);
    for (Pending* file : batch) {
        if (file->keepOpen)
            continue;
        if (!file->open.Close())
            return EndWith(Step::kWrite, errno, file->name);
        LetGo(*file);
    }
    return true;
}

bool WriteOut::Place()
{
    if (ended_.step != Step::kNone)
        return false;
    const bool placed = placing_ == Placing::kTogether ? PlaceTogether() : PlaceEach();
    // The names of what stands now go on the device, after a failure too: a file that took its
    // name is whole, and its name must not be lost with the device.
    const bool named = FlushNames();
    return placed && named;
}

bool WriteOut::PlaceEach()
{
    for (const auto& file : files_) {
        if (!file->written || file->placed)
            continue;
        const int folder = Open(*file->folder);
        if (folder >= 0 && !file->open.Close())
            return EndWith(Step::kWrite, errno, file->name);
        LetGo(*file);
        if (folder >= 0 && ::renameat(folder, file->tempName.c_str(), folder, file->name.c_str()) == 0) {
            file->placed = true;
            ++placed_;
            file->folder->changed = true;
            file->folder->device->named = true;
            continue;
        }
        const int error = errno;
        // That name is not this user's to take (another user's file in a sticky folder, a folder
        // put there since): the file is left out and the rest go on. A failure of the target as
        // a whole ends it.
        if (folder >= 0 && !EndsTheTarget(CauseOf(Step::kPlace, error))) {
            refused_.push_back({file->name, error, file->tag});
            ::unlinkat(folder, file->tempName.c_str(), 0);
            file->written = false;
            continue;
        }
        return EndWith(Step::kPlace, error, file->name);
    }
    return true;
}

bool WriteOut::KeepEarlier(Pending& file, const Pending& last, PlacedName& record)
{
    // Kept beside the last file's temporary file, whose name tells a later sweep whether the
    // result was complete when its job was killed; under a temporary name until the record
    // vouches for it, so that a job killed before leaves nothing a sweep would not remove.
    const int folder = Open(*file.folder);
    if (file.folder != last.folder) {
        errno = EXDEV;
        return false;
    }
    struct stat st {};
    if (::fstatat(folder, file.tempName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    record.name = file.name;
    record.placed = FileIdentity::Of(st);
    if (::fstatat(folder, file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;  // nothing stood there
    record.aside = SetAsideName(last.tempName, file.name);
    if (record.aside.empty()) {
        errno = ENAMETOOLONG;
        return false;
    }
    // A second name for the earlier file or, without links, a copy.
    std::string kept = NewTempFileName();
    if (::linkat(folder, file.name.c_str(), folder, kept.c_str(), 0) != 0)
        kept = CopyAside(folder, file.name, st.st_mode);
    if (kept.empty())
        return false;
    file.backup = std::move(kept);
    if (::fstatat(folder, file.backup.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    record.kept = FileIdentity::Of(st);
    return true;
}

bool WriteOut::PlaceTogether()
{
    // Each file but the last keeps what stood at its name aside until the last has its name:
    // should a rename fail, what was placed goes back; should the job be killed meanwhile, the
    // next sweep of the folder puts it back, as the record written before the first rename
    // vouches for (RecordPlacing). So a result's biggest file comes last and is never copied.
    std::vector<Pending*> files;
    for (const auto& file : files_)
        if (file->written)
            files.push_back(file.get());
    if (files.empty())
        return true;
    const Pending& last = *files.back();
    UniqueFd record;
    const auto removeRecord = [&] {
        if (record.Valid())
            ::unlinkat(Open(*last.folder), PlacingRecordName(last.tempName).c_str(), 0);
    };
    // Each name placed gets back what stood there, or goes; what was kept goes.
    const auto undo = [&](int error, const std::string& name) {
        for (Pending* file : files) {
            const int folder = Open(*file->folder);
            if (file->placed && !file->backup.empty())
                ::renameat(folder, file->backup.c_str(), folder, file->name.c_str());
            else if (file->placed)
                ::unlinkat(folder, file->name.c_str(), 0);
            else if (!file->backup.empty())
                ::unlinkat(folder, file->backup.c_str(), 0);
            file->backup.clear();
            placed_ -= file->placed;
            file->placed = false;
        }
        removeRecord();
        return EndWith(Step::kPlace, error, name);
    };
    std::vector<PlacedName> names;
    for (std::size_t i = 0; i < files.size(); ++i) {
        Pending& file = *files[i];
        if (Open(*file.folder) < 0 || !file.open.Close())
            return undo(errno, file.name);
        LetGo(file);
        if (i + 1 < files.size() && !KeepEarlier(file, last, names.emplace_back()))
            return undo(errno, file.name);
    }
    if (!names.empty()) {
        const int folder = Open(*last.folder);
        record = RecordPlacing(folder, last.tempName, names);
        if (!record.Valid())
            return undo(errno, names.front().name);
        for (std::size_t i = 0; i < names.size(); ++i) {
            Pending& file = *files[i];
            if (file.backup.empty())
                continue;
            if (::renameat(folder, file.backup.c_str(), folder, names[i].aside.c_str()) != 0)
                return undo(errno, file.name);
            file.backup = names[i].aside;
        }
    }
    for (Pending* file : files) {
        const int folder = Open(*file->folder);
        if (folder < 0 || ::renameat(folder, file->tempName.c_str(), folder, file->name.c_str()) != 0)
            return undo(errno, file->name);
        file->placed = true;
        ++placed_;
        file->folder->changed = true;
        file->folder->device->named = true;
    }
    for (Pending* file : files)
        if (!file->backup.empty())
            ::unlinkat(Open(*file->folder), std::exchange(file->backup, std::string()).c_str(), 0);
    removeRecord();
    return true;
}

bool WriteOut::FlushNames()
{
    bool ok = true;
    for (const auto& device : devices_) {
        if (!device->named)
            continue;
        if (device->rule == FlushRule::kWholeFileSystem) {
            if (!FlushFileSystem(device->fd.Get()))
                ok = EndWith(Step::kFlushNames, errno, {});
            continue;
        }
        for (const auto& folder : folders_) {
            if (folder->device != device.get() || !folder->changed)
                continue;
            const int fd = Open(*folder);
            if (fd < 0 || !FlushFolder(fd))
                ok = EndWith(Step::kFlushNames, errno, {});
        }
    }
    return ok;
}

void WriteOut::Discard()
{
    unflushed_.clear();
    for (const auto& file : files_) {
        if (file->placed)
            continue;
        if (file->open.Valid()) {
            LetGo(*file, true);
        } else if (!file->tempName.empty()) {
            const int folder = Open(*file->folder);
            if (folder >= 0)
                ::unlinkat(folder, file->tempName.c_str(), 0);
        }
        if (!file->backup.empty())
            ::unlinkat(Open(*file->folder), file->backup.c_str(), 0);
        file->tempName.clear();
        file->backup.clear();
    }
}

namespace {

// The system refused this user: the file or name is not theirs to write.
bool NotThisUsers(int error) { return error == EACCES || error == EPERM; }

// Something this user can't write over stands at the name now: a folder, a link, anything but a
// file.
bool SomethingElseThere(int error)
{
    return error == EISDIR || error == ENOTDIR || error == EEXIST || error == ENOTEMPTY || error == EBUSY ||
           error == ELOOP;
}

}  // namespace

WriteOut::Cause WriteOut::CauseOf(Step step, int error)
{
    if (step == Step::kNone)
        return Cause::kNone;
    // Not on the device, whatever the device said: unless it says it turned read-only.
    if (step == Step::kFlush || step == Step::kFlushNames)
        return error == EROFS ? Cause::kReadOnly : Cause::kDeviceFailed;
    // What stands at the name is not this user's: told as such where the name was looked at or
    // taken; at the making of a file it is the folder that refused.
    if ((step == Step::kRefused || step == Step::kPlace) && NotThisUsers(error))
        return Cause::kMayNotReplace;
    if ((step == Step::kRefused || step == Step::kPlace) && SomethingElseThere(error))
        return Cause::kCannotCreate;
    if (step == Step::kCreate && NotThisUsers(error))
        return Cause::kNoAccess;
    // The file written is gone by the time it is to take its name: it is not on the device.
    if (step == Step::kPlace && error == ENOENT)
        return Cause::kDeviceFailed;
    switch (error) {
    case EROFS:
        return Cause::kReadOnly;
    case ENOSPC:
    case EDQUOT:
        return Cause::kFull;
    case EFBIG:
        return Cause::kTooLarge;
    case EIO:
    case ENOTCONN:
    case ESHUTDOWN:
    case ECONNABORTED:
    case ECONNRESET:
    case ETIMEDOUT:
    case ENODEV:
    case ENXIO:
    case ESTALE:
    case EREMOTEIO:
        return Cause::kDeviceFailed;
    default:
        return Cause::kCannotCreate;
    }
}

bool WriteOut::EndsTheTarget(Cause cause)
{
    return cause == Cause::kFull || cause == Cause::kReadOnly || cause == Cause::kDeviceFailed;
}

WriteOut::Failure WriteOut::Why() const
{
    if (!refused_.empty())
        return refused_.front().AsFailure();
    return ended_.step != Step::kNone ? ended_ : notBegun_;
}

WriteOut::Failure MayReplaceFile(const std::filesystem::path& path)
{
    WriteOut out(-1, WriteOut::Placing::kTogether);
    return out.BeginReplacing(path) ? WriteOut::Failure{} : out.Why();
}

WriteOut::Failure ReplaceFile(const std::filesystem::path& path, const std::function<bool(int fd)>& write)
{
    WriteOut out(-1, WriteOut::Placing::kTogether);
    TempFile* file = out.BeginReplacing(path);
    if (!file)
        return out.Why();
    if (!write(file->Fd()))
        out.WriteFailed(file, errno);
    if (out.Written(file) && out.Flush())
        out.Place();
    return out.Ended();
}

}  // namespace orvane::platform
