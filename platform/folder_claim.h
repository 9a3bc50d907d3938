#pragma once
// The claim on a folder: an exclusive lock on a lock file in it, held for as long as a FileLock
// holds it. The system lets go of the claim with the descriptor, so a process that ends in any way
// leaves no claim behind; a lock file left in place claims nothing. The claim counts across
// processes and users, and within one process. Standard C++ and POSIX only.
//
// The lock file appears at its name only already locked: it is made under a temporary name, locked
// there, and only then linked to its name. So a file system that refuses locks leaves no lock file
// behind, and a claimant never removes a lock file someone else may hold by then.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>

#include "platform/descriptors.h"

namespace orvane::platform {

class FileLock {
public:
    // Why the claim was not taken.
    enum class Refusal {
        kNone,        // taken
        kHeld,        // someone else holds it
        kInTheWay,    // what stands at the lock's name can't be used to check the claim (InTheWay)
        kNoLocks,     // the file system offers no locks at all: no claim can exist there, for anyone
        kNoLockFile,  // no lock file can be had there: the folder is missing, read-only or closed
        kLockFailed,  // the file system failed the lock call itself (Error says how)
    };
    // What stands at the lock's name when it is no lock file this user can take the claim on.
    enum class Obstacle {
        kNone,
        kFolder,
        kLink,
        kOtherKind,                  // a FIFO, a socket, a device
        kUnopenable,                 // a file this user may not open
        kUnlockable,                 // a file the file system refuses to lock for this user
        kOthersLeftBehind,           // another user's lock file that no one holds, which this user may only read
        kOthersLeftBehindRemovable,  // the same, in a folder that lets this user remove it
    };

    FileLock() = default;
    ~FileLock() { Release(); }
    FileLock(FileLock&& other) noexcept = default;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the claim on `path` without waiting. A lock file already there is opened for writing
    // where this user may, as file systems that lock a whole file as a byte range (network file
    // systems) grant an exclusive lock only then, and read-only where only that is allowed (another
    // user's lock file), which local file systems accept. Nothing is ever written through it or
    // followed at the name; one made here is readable by all (mode 0644 whatever the umask). A
    // claim that can't be checked is not taken for free. Not held, with errno set (Error) and
    // Refused() saying why, when it was not taken.
    static FileLock Take(const std::filesystem::path& path);

    bool Held() const { return fd_.Valid(); }
    Refusal Refused() const { return refusal_; }
    // When not taken: the errno that tells why (0 once taken).
    int Error() const { return error_; }
    // When refused for what stands at the name: what that is.
    Obstacle InTheWay() const { return obstacle_; }
    // When held: whether the claim was taken on a lock file that was already there with no
    // holder, as a process that was killed leaves it.
    bool LeftBehind() const { return leftBehind_; }
    // When refused for another user's lock file: that user.
    uid_t Owner() const { return owner_; }
    // Lets go of the claim; with `removeFile` the lock file goes too when it is this user's, so
    // nothing is left beside what the claim guarded, and its going is on the device when this
    // returns. Another user's lock file that this claim took over stays theirs. A holder who opened
    // the file just before it went notices and takes the claim on the file that is there then.
    void Release(bool removeFile = false);

private:
    void Claim(const std::filesystem::path& path);
    // The cases of Claim; each leaves the object held or refused.
    enum class Step { kDone,
                      kAgain };
    Step ClaimExisting(const std::filesystem::path& path, const struct stat& named);
    Step ClaimNew(const std::filesystem::path& path);
    Step ClaimAtTheName(int folderFd, const std::filesystem::path& path, int publishError);
    void Refuse(Refusal why, int error, Obstacle obstacle = Obstacle::kNone);
    void Hold(UniqueFd fd, const std::filesystem::path& path, bool leftBehind);

    UniqueFd fd_;
    std::filesystem::path path_;
    Refusal refusal_ = Refusal::kNone;
    Obstacle obstacle_ = Obstacle::kNone;
    int error_ = 0;
    uid_t owner_ = 0;
    bool leftBehind_ = false;
};

}  // namespace orvane::platform
