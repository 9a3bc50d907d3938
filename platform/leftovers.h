#pragma once
// The program's own files among the user's, and what a process that ended left behind.
//
// Work files and folders are named "<prefix>-<pid>-<6 characters><suffix>" after the process that
// made them, and that process holds a lock on them while it uses them: a temporary file (a result
// being written, TempFile) is ".orvane-<pid>-Ab3xYz.tmp". A name whose process no longer runs, on
// a file of this user that no one holds, was left by a process that was killed, and the next
// writer into that folder removes it. Never one of a running process, one someone holds (a process
// of another process namespace, or of another machine sharing the folder), one in a folder another
// job claims (folder_claim.h), or another user's. On a file system without locks (a stick, a card)
// no one can hold one: there its process's end decides.
// Standard C++ and POSIX only.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptors.h"

namespace orvane::platform {

// The lock file by which a job claims the folder it writes into (platform/folder_claim.h).
inline constexpr char kFolderClaimName[] = ".orvane-creator.lock";

// Whether `name` (one component) is a file the program keeps for itself in a user's folder: a
// temporary file of any process, live or left behind, what a result keeps aside while it takes
// its names (SetAsideName) and its record of that (RecordPlacing), or a folder's claim. Such a
// file is never the user's content.
bool IsWorkFileName(std::string_view name);

// "<prefix>-<pid>-" for this process: the start of a tagged name.
std::string TaggedNameStart(std::string_view prefix);
// A new name for a temporary file of this process, its unique part drawn at random.
std::string NewTempFileName();

// Where a job that places several files as one result (an image and its cue sheet) keeps what
// stood at `finalName` while the result takes its names: ".orvane-<pid>-<unique>.aside-<finalName>",
// the pid and the unique part those of `lastTemp`, the temporary file of the result's file that
// takes its name last, in the same folder: while that one still stands there, the result is not
// complete. Empty when the name would be too long.
std::string SetAsideName(const std::string& lastTemp, const std::string& finalName);

// Enough of a file to tell that very file again, unchanged: where it lies, which file it is, its
// size and when its contents last changed (a rename changes none of these).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    static FileIdentity Of(const struct stat& st);
    bool operator==(const FileIdentity& other) const;
};

// One file of a result placed together: the name it takes, the file the job places there, and
// where it kept what stood there (SetAsideName) with that kept file (no name: nothing stood there).
struct PlacedName {
    std::string name;
    FileIdentity placed;
    std::string aside;
    FileIdentity kept;
};

// The record by which a job vouches for what it places and keeps aside, written before the first
// of a result's files takes its name: ".orvane-<pid>-<unique>.placing", after `lastTemp` as
// SetAsideName is, a file of this user on the device, held (its lock) until the job has done and
// removes it (PlacingRecordName). Should the job be killed meanwhile, the next sweep of the folder
// (RemoveAbandoned) reads it: where the result was not complete, each name that still holds the
// very file the job placed there, unchanged, gets back the file kept aside, or goes where nothing
// stood; a name that holds anything else (the user's edit, a file of the user's own) stays as it
// is. Then the kept files it names, when unchanged, and the record go. Nothing else that looks
// like what a job keeps aside is ever touched: another user can write such names into a shared
// folder. Invalid when the record could not be made whole.
UniqueFd RecordPlacing(int folderFd, const std::string& lastTemp, const std::vector<PlacedName>& names);
std::string PlacingRecordName(const std::string& lastTemp);

// The entry `name` of the folder open as `folderFd`, opened and held (an exclusive lock) when it
// was left behind: a tagged name of `prefix` and `suffix` whose process no longer runs, a real
// folder or regular file (as `folder` says, never a link) of this user, and no one holds it.
// Invalid otherwise. The caller removes it while holding it.
UniqueFd OpenAbandoned(int folderFd, const std::string& name, std::string_view prefix, std::string_view suffix,
                       bool folder);

// Clears the folder open as `folderFd` of what processes which have ended left there: puts back
// what they set aside for a result they did not complete, as their records say (RecordPlacing),
// then removes their temporary files. Returns how many temporary files were removed. A folder a
// job claims (its lock file held), or that lies below one, is left alone: the job's temporary
// files are not held while they wait for their names, and it may run where this process can't
// see it.
int RemoveAbandoned(int folderFd);
// The same in the folder at `folder`.
int RemoveAbandoned(const std::filesystem::path& folder);

// A folder below another, as the names that lead to it from there ({} for that folder itself).
using FolderPath = std::vector<std::string>;

// The same in the folder open as `top` and in each of `folders` below it. Each is reached name
// by name without following a link, and never through a name that leaves the folder (".." or one
// holding a '/'); a file system mounted on the way is entered, as whatever writes there does. Only
// these folders are looked in, not what lies below them, and each is opened once. Looks at `stop`
// (when given) before each read of a folder's entries, and reads no more once it is set; a folder
// that can't be read (its device has gone) ends the sweep there too. `top` is the caller's to claim:
// a folder another job claims, above it or on the way to a folder below it, is left alone.
int RemoveAbandonedIn(UniqueFd top, std::vector<FolderPath> folders, const std::atomic<bool>* stop = nullptr);

}  // namespace orvane::platform
