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
//    while they take their names, the next job into the folder puts back what stood there
//    (platform/leftovers.h, SetAsideName), so that a cue sheet never stands without its image. Files placed each on its own (a
//    copy's) stand whole each: a failure after some took their names leaves those, whole, and
//    none of the rest, so running the job again completes it.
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
#include <memory>
#include <string>
#include <vector>

#include "platform/descriptors.h"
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
        kRefused,     // a file this user may not replace stands at the name
        kWrite,       // the caller's write failed (Failed)
        kFlush,       // the files could not be put on the device
        kPlace,       // a file could not take its name
        kFlushNames,  // the names could not be put on the device (the files stand, whole)
    };
    struct Failure {
        Step step = Step::kNone;
        int error = 0;     // the system's word
        std::string name;  // the file's name, from the folder it is in
    };
    // What a failure means for the user, whichever job met it: each job tells it in its words.
    enum class Cause {
        kNone,
        kMayNotReplace,  // a file this user may not write stands at the name
        kCannotCreate,   // the name can't be made there (a folder in the way, no right to the folder)
        kFull,           // no room (or too large a file for the file system)
        kReadOnly,       // the target turned or is read-only
        kDeviceFailed,   // the device failed, or its connection went: what was written is not there
    };
    static Cause CauseOf(const Failure& failure);

    // Files go into the folder open as `rootFd` and the folders below it (the write-out keeps a
    // descriptor of its own); without one, only BeginReplacing can be used.
    WriteOut(int rootFd, Placing placing);
    ~WriteOut();
    WriteOut(const WriteOut&) = delete;
    WriteOut& operator=(const WriteOut&) = delete;

    // A new file, open for writing, that will take the name `name` in the folder `folder` names
    // below the root (opened without following a link; the folders exist). Null, with the failure
    // told in Latest(), when a file this user may not replace stands there (kRefused) or no file
    // can be made (kCreate); either leaves the write-out going, for the caller to go on with
    // other files or not. The first file on a file system opens a folder of it before anything is
    // written there, so that a write-back failure since counts at the flush.
    TempFile* Begin(const std::vector<std::string>& folder, const std::string& name);
    // The same for a file that replaces the file `path` names, following a link there, keeping the
    // old file's mode and owners (TempFile::CreateReplacing): a converted file over the user's.
    TempFile* BeginReplacing(const std::filesystem::path& path);
    // The caller is done writing `file`: its descriptor is closed (a failed close ends the
    // write-out as a write failure), unless `keepOpen`, for a file whose lock or descriptor the
    // caller still uses until Place. On a file system that is asked for each file, it is closed
    // once flushed, with a batch of others (a failed flush ends the write-out there). False once
    // the write-out has ended, a failure the caller told (Failed) included.
    bool Written(TempFile* file, bool keepOpen = false);
    // The caller failed writing `file`, with errno `error`: the write-out ends there (kWrite).
    void Failed(TempFile* file, int error);
    // The caller leaves `file` out (its own reason, or a cancel): it is removed, and the rest go on.
    void Drop(TempFile* file);
    // The caller made a folder for the result in the folder `parent` names below the root: its
    // name is put on the device with the files'.
    void FolderMade(const std::vector<std::string>& parent);

    // Puts every file written on the device (promise 1), each by its file system's rule. Stops,
    // false, when `cancel` is set first (nothing of it then stands anywhere once the write-out
    // goes) or a flush failed.
    bool Flush(const std::atomic<bool>* cancel = nullptr);
    // Gives every file flushed its name (promise 2) and puts the names on the device. False when
    // anything failed; what then stands is what promise 2 says.
    bool Place();
    // Removes every file not placed.
    void Discard();

    bool Ok() const { return failure_.step == Step::kNone || failure_.step == Step::kRefused; }
    // The failure that ended the write-out (kNone while none did).
    const Failure& Ended() const { return ended_; }
    // The latest failure, a refused file's included.
    const Failure& Latest() const { return failure_; }
    // A file left out because of what stands at its name: its name, the system's word, and the
    // number of the Begin that made it (kAtBegin when Begin refused it).
    struct Refusal {
        std::string name;
        int error = 0;
        std::size_t file = 0;
    };
    static constexpr std::size_t kAtBegin = static_cast<std::size_t>(-1);
    // The files refused so far.
    const std::vector<Refusal>& Refused() const { return refused_; }
    // How many files were begun.
    std::size_t Begun() const { return files_.size(); }
    // How many files were placed (they stand under their names).
    std::size_t PlacedCount() const { return placed_; }

private:
    struct Device;
    struct Folder;
    struct Pending;

    bool Fail(Step step, int error, const std::string& name);
    void Note(Step step, int error, const std::string& name);
    Folder* FolderOf(const std::vector<std::string>& parts);
    int Open(Folder& folder);
    Device* DeviceOf(int folderFd);
    Pending* Find(const TempFile* file);
    TempFile* Add(TempFile file, Folder* folder);
    bool FlushBatch();
    bool Backup(Pending& file, const Pending& last);
    bool PlaceTogether();
    bool PlaceEach();
    bool FlushNames();

    UniqueFd root_;
    Placing placing_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<std::unique_ptr<Folder>> folders_;
    std::vector<std::unique_ptr<Pending>> files_;
    // Written files of file systems that need each one flushed, kept open until they are.
    std::vector<Pending*> unflushed_;
    std::size_t placed_ = 0;
    std::vector<Refusal> refused_;
    Failure failure_;
    Failure ended_;
};

// What an error of a write to a target means for the user (WriteOut::CauseOf for the error alone).
WriteOut::Cause WriteErrorCause(int error);

// One file put in place of the file `path` names, by the promises above: what `write` writes
// through the descriptor it is given (true when all went) replaces the file a link at `path` leads
// to, keeping its mode and owners; a file this user may not write is never replaced. The failure,
// or one of step kNone when the file stands, whole and on the device.
WriteOut::Failure ReplaceFile(const std::filesystem::path& path, const std::function<bool(int fd)>& write);

}  // namespace orvane::platform
