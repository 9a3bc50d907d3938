#pragma once
// Small pieces for writing and reading files safely, shared by the image writer, the disc job, the
// copy and the conversion: descriptors that close with their owner, reads and writes that survive
// signals, whether two paths are one file, a new file made under a temporary name and renamed
// over its final name only when complete, a claim held through a lock file, putting what was
// written on the device, and telling what a process that ended left behind from what a running one
// uses. Standard C++ and POSIX only.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::platform {

// A file descriptor closed with its owner.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept;
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Gives the descriptor away; the object holds none afterwards.
    int Release();
    // Closes and says whether the close succeeded: a late write error shows up here. errno is
    // set on failure.
    bool Close();
    // Closes, ignoring the result (a file being discarded).
    void Reset();

private:
    int fd_ = -1;
};

// Writes all `size` bytes, going on after a signal; false with errno set when it failed.
bool WriteAll(int fd, const void* data, std::size_t size);
// Reads until `size` bytes or the end of the file, going on after a signal; the count read (less
// than `size` only at the end), or -1 with errno set.
ssize_t ReadFull(int fd, void* data, std::size_t size);

// Whether the two paths name one file: the same text, or the same file reached through links or
// another spelling. Paths that can't both be reached and differ in text are not the same.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Puts everything written to the file system that holds the file or folder open as `fd` on its
// device, as sync does for that one file system, and says whether it got there. A write-back
// failure since `fd` was opened counts, also one the system met on its own before this call: open
// `fd` before writing. False with errno set when anything failed to reach the device.
bool FlushFileSystem(int fd);

// Puts the file open as `fd` on its device: its data and what names it in its folder are
// another matter (FlushFolder). A file system run in user space or across a network is asked to
// write it out only by this call. On a local disk, after FlushFileSystem, it adds nothing but
// another flush of the device's cache, about two milliseconds a file (WholeFlushReachesEveryFile
// tells when it can be left out). False with errno set when the file system could not.
bool FlushFile(int fd);
// Whether FlushFileSystem through `fd` puts every file of that file system and every folder's
// entries on the device, so that flushing each one of them on its own adds nothing: true for the
// file systems of local disks (and memory); false for a file system in user space or across a
// network, which writes a file out only when asked for that file, and for any kind not known.
bool WholeFlushReachesEveryFile(int fd);
// Puts the entries of the folder open as `folderFd` (names made, renamed or removed) on its
// device. A folder that can't be synchronised at all (EINVAL) has nothing this call could do.
bool FlushFolder(int folderFd);

// A file being made for `finalName` in a folder. It is created new (never following or reusing
// whatever is in the folder) under a unique hidden name, with `mode` less the process's umask,
// as any new file gets; Commit renames it over the final name when it is complete. A file that
// is never committed is removed. Its name carries the process id (".orvane-4711-Ab3xYz.tmp") and
// the object holds a lock on it while it is open, so that one left behind by a process that was
// killed can be told from one being written (RemoveAbandoned).
class TempFile {
public:
    TempFile() = default;
    ~TempFile();
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // In the folder open as `folderFd` (the descriptor must stay open until Commit or Discard).
    // Invalid, with errno set, when no file could be made.
    static TempFile CreateAt(int folderFd, std::string finalName, mode_t mode = 0666);
    // Beside `finalPath`.
    static TempFile Create(const std::filesystem::path& finalPath, mode_t mode = 0666);
    // To take the place of the file `finalPath` names, as a converted file replaces the user's:
    // a link at the name is followed, and the file it leads to is the one replaced, the link
    // stays. A file there that this user may not write (access(2) with the effective ids: a
    // read-only file, another user's) is never replaced: invalid with errno EACCES. The new file
    // gets the old one's permission bits, and its owner and group where this user may give them;
    // with nothing there it is a new file, as Create makes it. Whoever writes into a folder also
    // clears it of what writers that were killed left there (RemoveAbandoned) first.
    static TempFile CreateReplacing(const std::filesystem::path& finalPath);

    bool Valid() const { return !tempName_.empty(); }
    // The open descriptor for writing (-1 once taken).
    int Fd() const { return fd_.Get(); }
    // Hands the descriptor to another owner (a stream that closes it); Commit then expects it
    // closed already.
    int TakeFd() { return fd_.Release(); }
    // Puts what was written on the device (FlushFile) while the file is still open.
    bool Flush();
    // Closes the file when still open and renames it over the final name. False, with errno set
    // and the temporary file removed, when either failed.
    bool Commit();
    // Closes the file and hands it over under its temporary name in its folder, for a caller that
    // flushes and renames many files at once itself; the object holds nothing afterwards. Empty,
    // with errno set and the file removed, when the close failed.
    std::string Release();
    // Closes and removes the temporary file.
    void Discard();

    // Removes from the folder open as `folderFd` the temporary files that processes which have
    // ended left there, by the rules of OpenAbandoned: never one of a running process, one someone
    // holds, or another user's. Returns how many were removed.
    static int RemoveAbandoned(int folderFd);
    // The same in the folder at `folder`.
    static int RemoveAbandoned(const std::filesystem::path& folder);
    // The same in the folder open as `folderFd` and in every folder below it, down to `maxDepth`
    // levels below it and no more than `maxFolders` folders in all. The walk never follows a
    // link and never enters another file system (a mount, a bind mount included).
    static int RemoveAbandonedBelow(int folderFd, int maxDepth, int maxFolders);

private:
    UniqueFd folder_;  // owned only when made by Create
    int folderFd_ = -1;
    UniqueFd fd_;
    std::string tempName_;
    std::string finalName_;
};

// An exclusive claim held through a lock file for as long as the object holds it. The system lets
// go of the claim with the descriptor, so a process that ends in any way leaves no claim behind;
// a lock file left in place claims nothing. The claim counts across processes and users, and
// within one process.
class FileLock {
public:
    // What stands at the lock's name when it is no lock file this user can take the claim on.
    enum class Obstacle {
        kNone,
        kFolder,
        kLink,
        kOtherKind,   // a FIFO, a socket, a device
        kUnopenable,  // a file this user may not open
        kUnlockable,  // a file the file system refuses to lock for this user
    };

    FileLock() = default;
    ~FileLock() { Release(); }
    FileLock(FileLock&& other) noexcept = default;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the claim on `path` without waiting. The lock file is opened for writing where this
    // user may, as file systems that lock a whole file as a byte range (network file systems)
    // grant an exclusive lock only then, and read-only where only that is allowed (another
    // user's lock file), which local file systems accept. Nothing is ever written through it or
    // followed at the name; one made here is readable by all (mode 0644 whatever the umask).
    // Not held, with errno set, when it was not taken:
    // - EWOULDBLOCK: someone else holds it, or what stands at the name can't be used to check
    //   the claim (InTheWay() says what): a claim that can't be checked is not taken for free;
    // - ENOLCK: the file system offers no locks at all. No claim can exist there, for anyone; the
    //   caller goes on without one or refuses, as fits it;
    // - any other errno: no lock file can be had there at all (a missing or read-only folder).
    static FileLock Take(const std::filesystem::path& path);

    bool Held() const { return fd_.Valid(); }
    // When not taken: the errno Take set (0 once taken).
    int Error() const { return error_; }
    // When not taken: what stands in the way (kNone when someone holds the claim, or when no lock
    // file can be had there).
    Obstacle InTheWay() const { return obstacle_; }
    // Whether the claim was taken on a lock file that was already there with no holder: its last
    // holder let go without removing it, as a process that was killed does.
    bool LeftBehind() const { return leftBehind_; }
    // Lets go of the claim; with `removeFile` the lock file goes too, so nothing is left beside
    // what the claim guarded, and its going is on the device when this returns. A holder who
    // opened the file just before it went notices and takes the claim on the file that is there
    // then.
    void Release(bool removeFile = false);

private:
    // Take's work on this (empty) object; errno set when the claim is not taken.
    void Claim(const std::filesystem::path& path);

    UniqueFd fd_;
    std::filesystem::path path_;
    Obstacle obstacle_ = Obstacle::kNone;
    int error_ = 0;
    bool leftBehind_ = false;
};

// ---- what a process that ended left behind ------------------------------------------------------
// Work files and folders are named "<prefix>-<pid>-<6 characters><suffix>" after the process
// that made them, and that process holds a lock on them while it uses them.

// "<prefix>-<pid>-" for this process: the start of such a name.
std::string TaggedNameStart(std::string_view prefix);

// The entry `name` of the folder open as `folderFd`, opened and held (an exclusive lock) when it
// was left behind: a tagged name of `prefix` and `suffix` whose process no longer runs, a real
// folder or regular file (as `folder` says, never a link) of this user, and no one holds it (a
// process of another process namespace, or of another machine sharing the folder, would).
// Invalid otherwise. The caller removes it while holding it.
UniqueFd OpenAbandoned(int folderFd, const std::string& name, std::string_view prefix, std::string_view suffix,
                       bool folder);

// ---- the program's own files among the user's ---------------------------------------------------

// The lock file by which a job claims the folder it writes into.
inline constexpr char kFolderClaimName[] = ".orvane-creator.lock";

// Whether `name` (one component) is a file the program keeps for itself in a user's folder: a
// TempFile of any process, live or left behind, or a folder's claim. Such a file is never the
// user's content.
bool IsWorkFileName(std::string_view name);

}  // namespace orvane::platform
