#pragma once
// Temporary files and what they replace. A result is written under a unique hidden name in the
// folder where it belongs and takes its final name in one rename once it is complete, so that the
// name holds either what stood there or the whole new file. What may be replaced is decided here
// too: never a file this user could not write. Putting a job's results on the device and in place
// together is the write-out's (platform/write_out.h). Standard C++ and POSIX only.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/descriptors.h"

namespace orvane::platform {

// Whether this user may replace what stands at `name` in the folder open as `folderFd`, as a
// rename over it would: 0 when nothing stands there, or a regular file this user could write in a
// folder whose rules let this user replace it; otherwise the errno that tells why not: EACCES a
// file this user may not write (read-only, another user's), EPERM another user's file in a sticky
// folder that is not this user's, EISDIR a folder, ELOOP a link, EEXIST anything else (a FIFO, a
// device), or the error met looking. `found` (when given) receives what stands there.
int MayReplace(int folderFd, const std::string& name, struct stat* found = nullptr);

// A file being made for `finalName` in a folder. It is created new (never following or reusing
// whatever is in the folder) under a unique hidden name (platform/leftovers.h), with `mode` less
// the process's umask, as any new file gets; Commit renames it over the final name when it is
// complete. A file that is never committed is removed. The object holds a lock on it while it is
// open, so that no sweep takes it for one a killed process left.
class TempFile {
public:
    TempFile() = default;
    ~TempFile();
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // In the folder open as `folderFd`, which must stay open until Commit, Release or Discard.
    // Invalid, with errno set, when no file could be made.
    static TempFile CreateAt(int folderFd, std::string finalName, mode_t mode = 0666);
    // Beside `finalPath`; the object keeps its folder open.
    static TempFile Create(const std::filesystem::path& finalPath, mode_t mode = 0666);
    // To take the place of the file `finalPath` names, as a converted file replaces the user's: a
    // link at the name is followed (by the kernel's rules: a link another user planted in a shared
    // sticky folder is refused as an open would refuse it), and the file it leads to is the one
    // replaced; the link stays. The file that is checked is the file replaced: a file there that
    // this user may not replace (MayReplace) is never replaced, invalid with that errno; one that
    // changed between the look and the check is not replaced either (EAGAIN). The new file gets
    // the old one's permission bits, and its owner and group where this user may give them; with
    // nothing there it is a new file, as Create makes it. Whoever writes into a folder also clears
    // it of what writers that were killed left there (platform/leftovers.h) first.
    static TempFile CreateReplacing(const std::filesystem::path& finalPath);

    bool Valid() const { return !tempName_.empty(); }
    // The open descriptor for writing (-1 once closed).
    int Fd() const { return fd_.Get(); }
    // The folder it is in, and its names there.
    int FolderFd() const { return folderFd_; }
    const std::string& TempName() const { return tempName_; }
    const std::string& FinalName() const { return finalName_; }
    // Hands the descriptor to another owner (a stream that closes it); Commit then expects it
    // closed already.
    int TakeFd() { return fd_.Release(); }
    // Puts what was written on the device (FlushFile) while the file is still open.
    bool Flush();
    // Closes the descriptor, keeping the file under its temporary name (Commit or Discard follow).
    // False with errno set when the close reported a failed write; the file stays to be discarded.
    bool Close();
    // Hands the closed file over under its temporary name, for an owner that puts it in place
    // itself (the write-out); the object holds nothing afterwards.
    std::string Release();
    // Closes the file when still open and renames it over the final name. False, with errno set
    // and the temporary file removed, when either failed.
    bool Commit();
    // Closes and removes the temporary file.
    void Discard();

private:
    UniqueFd folder_;  // owned only when made by Create or CreateReplacing
    int folderFd_ = -1;
    UniqueFd fd_;
    std::string tempName_;
    std::string finalName_;
};

}  // namespace orvane::platform
