#pragma once
// The write-out: how a job puts what it made where the user asked for it. The data image and its
// cue sheet, the files of a copy and a converted file all go through it, and it promises:
//
// 1. Done only on the device. Place() succeeds only once every file and every name it made are on
//    the device, each by the rule of the file system it lies on (FlushRuleOf): a local disk is
//    flushed as a whole, once for the files and once for their names, which covers the files on
//    that disk only; a file system in user space or across a network is asked for each file before
//    it takes its name and for each folder after. A folder of the result that lies on another file
//    system (a stick mounted below the destination) is flushed by that one's rule.
// 2. Never less than before. A file takes its name only once it is whole and flushed, in one
//    rename, so a name holds what stood there or the whole new file. The files of one result (an
//    image and its cue sheet) stand together: a failure leaves the earlier ones as they were, or
//    all the new ones complete, never nothing and never a mix; and should the job be killed
//    while they take their names, the next job into the folder puts back what stood there, as
//    the job recorded it (platform/leftovers.h, RecordPlacing), so that a cue sheet never stands
//    without its image.
//    Files placed each on its own (a copy's) stand whole each: a failure after some took their
//    names leaves those, whole, and none of the rest, so running the job again completes it.
// 3. Nothing replaced that this user may not write. Begin refuses a name where a file stands that
//    this user could not write (MayReplace), before anything is written; that one file is left
//    out, and the caller tells the user which.
// 4. One failure, told once. The first failure ends the write-out and is kept (Failure): the step
//    it came at, the system's word and the name, so the job can say the one true thing.
//
// Nothing of a write-out that is not placed is left: its temporary files go with it. Standard C++
// and POSIX only.

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/descriptors.h"
#include "platform/leftovers.h"
#include "platform/temp_file.h"

namespace orvane::platform {

class WriteOut {
public:
    enum class Placing {
        kTogether,      // one result: every file takes its name, or none does
        kEachOnItsOwn,  // independent files: each stands whole on its own
    };
    enum class Step {
        kNone,
        kCreate,      // the file could not be made
        kRefused,     // what stands at the name is not this user's to replace (another's file, a folder)
        kWrite,       // the caller's write failed (WriteFailed)
        kFlush,       // the files could not be put on the device
        kPlace,       // a file could not take its name
        kFlushNames,  // the names could not be put on the device (the files stand, whole)
    };
    struct Failure {
        Step step = Step::kNone;
        int error = 0;     // the system's word
        std::string name;  // the file's name, from the folder it is in
    };
    // What a failure means for the user, whichever job met it: each job tells it in the same words
    // (platform/write_out_text.h).
    enum class Cause {
        kNone,
        kMayNotReplace,  // a file this user may not write stands at the name
        kCannotCreate,   // the name can't be made there (a folder in the way, no such folder)
        kNoAccess,       // the folder refuses this user a new file
        kTooLarge,       // the file is too large for the file system (that file alone)
        kFull,           // no room
        kReadOnly,       // the target turned or is read-only
        kDeviceFailed,   // the device failed, or its connection went: what was written is not there
    };
    // What the system's `error`, met at `step`, means for the user: the one place the program reads
    // a system error of writing to a target.
    static Cause CauseOf(Step step, int error);
    static Cause CauseOf(const Failure& failure) { return CauseOf(failure.step, failure.error); }
    // Whether a failure of `cause` leaves the whole target unable to take anything more (no room,
    // read-only, its device failed), rather than concerning one name.
    static bool EndsTheTarget(Cause cause);

    // Files go into the folder open as `rootFd` and the folders below it (the write-out keeps a
    // descriptor of its own); without one, only BeginReplacing can be used.
    WriteOut(int rootFd, Placing placing);
    ~WriteOut();
    WriteOut(const WriteOut&) = delete;
    WriteOut& operator=(const WriteOut&) = delete;

    // A new file, open for writing, that will take the name `name` in the folder `folder` names
    // below the root (opened without following a link; the folders exist); `tag` is the caller's
    // own for it, given back with a refusal. Null when something this user may not replace stands
    // there (listed in Refused) or no file can be made, as NotBegun tells; either leaves the
    // write-out going, for the caller to go on with other files or not. The first file on a file
    // system opens a folder of it before anything is written there, so that a write-back failure
    // since counts at the flush.
    TempFile* Begin(const std::vector<std::string>& folder, const std::string& name, const void* tag = nullptr);
    // The same for a file that replaces the file `path` names, following a link there, keeping the
    // old file's mode and owners (TempFile::CreateReplacing): a converted file over the user's.
    TempFile* BeginReplacing(const std::filesystem::path& path);
    // The caller is done writing `file`: its descriptor is closed (a failed close ends the
    // write-out as a write failure), unless `keepOpen`, for a file whose lock or descriptor the
    // caller still uses until Place. On a file system that is asked for each file, it is closed
    // once flushed, with a batch of others (a failed flush ends the write-out there). False once
    // the write-out has ended, a failure the caller told (WriteFailed) included.
    bool Written(TempFile* file, bool keepOpen = false);
    // The caller failed writing `file`, with errno `error`: the write-out ends there (kWrite).
    void WriteFailed(TempFile* file, int error);
    // The caller leaves `file` out (its own reason, or a cancel): it is removed, and the rest go on.
    void Drop(TempFile* file);
    // The caller made the folder `made` names below the root, new and empty, for the result: its
    // name is put on the device with the files', and files begun in it need no look at what
    // stands at their names.
    void FolderMade(const std::vector<std::string>& made);

    // Puts every file written on the device (promise 1), each by its file system's rule. Stops,
    // false, when `cancel` is set first (nothing of it then stands anywhere once the write-out
    // goes) or a flush failed.
    bool Flush(const std::atomic<bool>* cancel = nullptr);
    // Gives every file flushed its name (promise 2) and puts the names on the device. False when
    // anything failed; what then stands is what promise 2 says.
    bool Place();
    // Removes every file not placed.
    void Discard();

    // The failure that ended the write-out (kNone while none did).
    const Failure& Ended() const { return ended_; }
    // Why the latest Begin made no file: what stands at the name refused it (step kRefused, the
    // file then listed in Refused too), or it could not be made (step kCreate); step kNone when it
    // made one.
    const Failure& NotBegun() const { return notBegun_; }
    // A file left out because of what stands at its name, when it was begun or when it was to
    // take its name: the name, the system's word (step kRefused) and the caller's tag.
    struct Refusal {
        std::string name;
        int error = 0;
        const void* tag = nullptr;
        // The same as a failure, to be told as one.
        Failure AsFailure() const { return {Step::kRefused, error, name}; }
    };
    // The files refused so far: the one way a caller learns of them.
    const std::vector<Refusal>& Refused() const { return refused_; }
    // The one thing to tell of a write-out that did not place all it was given: the first file
    // refused, else the failure that ended it, else why the latest Begin made no file (step kNone
    // when there is none of these).
    Failure Why() const;
    // How many files were placed (they stand under their names).
    std::size_t PlacedCount() const { return placed_; }

private:
    struct Device;
    struct Folder;
    struct Pending;

    bool EndWith(Step step, int error, const std::string& name);
    // Why Begin makes no file: a refusal (kRefused) leaves that one file out; a file that could not
    // be made (kCreate) leaves it to the caller.
    TempFile* NoFileBecause(Step step, int error, const std::string& name, const void* tag = nullptr);
    Folder* FolderOf(const std::vector<std::string>& parts);
    int Open(Folder& folder);
    UniqueFd OpenBelowRoot(const Folder& folder);
    bool CloseIdleFolders(const Folder* keep = nullptr);
    Device* DeviceOf(int folderFd);
    Pending* Find(const TempFile* file);
    TempFile* Add(TempFile file, Folder* folder, const void* tag);
    void LetGo(Pending& file, bool remove = false);
    bool FlushBatch();
    bool KeepEarlier(Pending& file, const Pending& last, PlacedName& record);
    bool PlaceTogether();
    bool PlaceEach();
    bool FlushNames();

    UniqueFd root_;
    Placing placing_;
    std::vector<std::unique_ptr<Device>> devices_;
    // How many folders and written files it keeps open at most, by the process's open-file limit.
    std::size_t foldersKept_;
    std::size_t flushBatch_;
    std::vector<std::unique_ptr<Folder>> folders_;
    // The folders below the root by their path, and those of them open now.
    std::map<std::vector<std::string>, Folder*> byParts_;
    std::vector<Folder*> open_;
    std::vector<std::unique_ptr<Pending>> files_;
    // Written files of file systems that need each one flushed, kept open until they are.
    std::vector<Pending*> unflushed_;
    std::size_t placed_ = 0;
    std::vector<Refusal> refused_;
    Failure notBegun_;
    Failure ended_;
};

// One file put in place of the file `path` names, by the promises above: what `write` writes
// through the descriptor it is given (true when all went) replaces the file a link at `path` leads
// to, keeping its mode and owners; a file this user may not write is never replaced. The failure,
// or one of step kNone when the file stands, whole and on the device.
WriteOut::Failure ReplaceFile(const std::filesystem::path& path, const std::function<bool(int fd)>& write);
// What ReplaceFile would meet before it writes a byte: the failure of making the file that would
// replace the one `path` names (that file made, and gone again), or one of step kNone.
WriteOut::Failure MayReplaceFile(const std::filesystem::path& path);

}  // namespace orvane::platform
