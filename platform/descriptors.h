#pragma once
// Descriptors and flushes: descriptors that close with their owner, reads and writes that survive
// signals, whether two paths are one file, and the calls that put what was written on the device.
// Which of the flushes a file needs depends on the file system it lies on (FlushRuleOf); the
// write-out (platform/write_out.h) applies that rule to every file a job puts in place.
// Standard C++ and POSIX only.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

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

// A second descriptor of the same open file or folder (close-on-exec); invalid with errno set.
UniqueFd Duplicate(int fd);
// The folder `path` opened for the *at calls; invalid with errno set.
UniqueFd OpenFolder(const std::filesystem::path& path);

// The folder that the first `count` of `parts` name below the folder open as `root`, opened
// without following a link on the way (ELOOP for one, ENOTDIR for a file); invalid with errno set
// when it can't be, `failedAt` (when given) then saying which part could not be opened.
UniqueFd OpenFolderBelow(int root, const std::vector<std::string>& parts, std::size_t count,
                         std::size_t* failedAt = nullptr);

// Writes all `size` bytes, going on after a signal; false with errno set when it failed.
bool WriteAll(int fd, const void* data, std::size_t size);
// Reads until `size` bytes or the end of the file, going on after a signal; the count read (less
// than `size` only at the end), or -1 with errno set.
ssize_t ReadFull(int fd, void* data, std::size_t size);

// Whether the two paths name one file: the same text, or the same file reached through links or
// another spelling. Paths that can't both be reached and differ in text are not the same.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// How what is written to a file system reaches its device.
enum class FlushRule {
    // A local disk (or memory): one FlushFileSystem puts every file of that file system and every
    // folder's entries on the device, so flushing each one on its own adds nothing but another
    // flush of the device's cache (about two milliseconds a file).
    kWholeFileSystem,
    // A file system in user space or across a network, and any kind not known: it writes a file
    // out only when asked for that file (FlushFile), and a folder's entries only when asked for
    // that folder (FlushFolder).
    kEachFile,
};
// The rule of the file system that holds the file or folder open as `fd`.
FlushRule FlushRuleOf(int fd);

// Puts everything written to the file system that holds the file or folder open as `fd` on its
// device, as sync does for that one file system, and says whether it got there. A write-back
// failure since `fd` was opened counts, also one the system met on its own before this call: open
// `fd` before writing. False with errno set when anything failed to reach the device.
bool FlushFileSystem(int fd);
// Puts the file open as `fd` on its device (its data; its name is its folder's). False with errno
// set when the file system could not.
bool FlushFile(int fd);
// Puts the entries of the folder open as `folderFd` (names made, renamed or removed) on its
// device. A folder that can't be synchronised at all (EINVAL) has nothing this call could do.
bool FlushFolder(int folderFd);

}  // namespace orvane::platform
