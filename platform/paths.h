#pragma once
// Where the program keeps logs and work files: private places of the user's, never fixed paths
// shared with other users or programs; and the one form of a path the user hands in.

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string_view>

#include "platform/descriptors.h"
#include "platform/leftovers.h"

namespace orvane::platform {

// The one form of a path the user hands in, in which two spellings of one file's path are equal:
// the folder it lies in as the file system resolves it, and its own name as given. Every ".", ".."
// and symlinked folder on the way is taken as the system takes it: "album/.." is the folder that
// holds whatever "album" leads to, which a clean-up of the text alone would get wrong when "album"
// is a link. The name itself is kept (it is what the list shows and the disc gets, and a link to a
// file stays that link), less the slashes that may end it: "/media/album/", as browsers' folder
// listings hand a folder over, is the folder "/media/album". A last name "." or ".." is resolved
// too; the root stays "/". A path whose folder can't be resolved (it isn't there) comes back as
// given, less its ending slashes. Bytes are kept as they are.
std::filesystem::path NormalPath(const std::filesystem::path& path);

// $XDG_STATE_HOME/orvane-creator (default ~/.local/state/orvane-creator), created with mode 0700
// when missing. Empty when it can't be made.
std::filesystem::path StateDirectory();

// Opens the log file NAME in StateDirectory() for writing, emptied, mode 0600. A symlink in its
// place is refused rather than followed. Returns null on failure; the caller closes the stream.
std::FILE* OpenLogFile(std::string_view name);

// A private folder (mode 0700, unique name) for one run's or one job's work files, under
// $XDG_CACHE_HOME/orvane-creator (default ~/.cache/orvane-creator), or the temporary folder when
// that can't be used. The folder and what the program put in it are removed when the object dies.
// Its name carries the process id ("disc-job-4711-Ab3xYz"), and the object holds a shared lock on
// it, so that a folder left behind by a process that was killed can be told from one in use.
class PrivateWorkDir {
public:
    // `purpose` becomes part of the folder's name ("conv", "disc-job", ...). Empty on failure:
    // check Valid().
    explicit PrivateWorkDir(std::string_view purpose);
    ~PrivateWorkDir();
    PrivateWorkDir(PrivateWorkDir&& other) noexcept;
    PrivateWorkDir& operator=(PrivateWorkDir&& other) noexcept;
    PrivateWorkDir(const PrivateWorkDir&) = delete;
    PrivateWorkDir& operator=(const PrivateWorkDir&) = delete;

    bool Valid() const { return !path_.empty(); }
    const std::filesystem::path& Path() const { return path_; }
    // Removes the folder now; true when it is gone.
    bool Remove();

private:
    std::filesystem::path path_;
    UniqueFd lock_;  // the folder, open and locked (shared) while it is ours
};

// Removes the work folders of these purposes (PrivateWorkDir's) that processes which have ended
// left behind, in both places PrivateWorkDir uses. A folder goes only when its name carries the
// id of a process that no longer runs, it is a real folder of this user, and no one holds its
// lock (a process of another process namespace, or of another machine sharing the cache folder,
// would). Folders of running processes, of other purposes, and everything else stay. Returns how
// many were removed.
int RemoveAbandonedWorkDirs(std::initializer_list<std::string_view> purposes);

}  // namespace orvane::platform
