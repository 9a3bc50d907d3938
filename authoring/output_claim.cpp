#include "authoring/output_claim.h"

#include <fcntl.h>

#include <cerrno>

#include "authoring/disc_job.h"
#include "authoring/montu/source_tree.h"

namespace orvane::authoring {

namespace fs = std::filesystem;
using platform::FileLock;

namespace {

// Each level of a disc path takes a backslash and a character at least.
constexpr int kLeftoverWalkMaxDepth = static_cast<int>(montu::kMaxImagePath / 2);

}  // namespace

FileLock ClaimOutputFolder(const fs::path& folder)
{
    FileLock claim = FileLock::Take(folder / kOutputFolderLockName);
    if (claim.Held() && claim.LeftBehind()) {
        const platform::UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folderFd.Valid())
            platform::TempFile::RemoveAbandonedBelow(folderFd.Get(), kLeftoverWalkMaxDepth, kLeftoverWalkMaxFolders);
    }
    return claim;
}

void ClearOutputFolder(const fs::path& folder)
{
    FileLock claim = ClaimOutputFolder(folder);
    if (claim.Held() || claim.Error() != EWOULDBLOCK) platform::TempFile::RemoveAbandoned(folder);
    claim.Release(true);
}

bool RefuseUnclaimedFolder(const FileLock& claim, const fs::path& folder, DiscJobNotifier* notifier)
{
    // A file system without locks (ENOLCK) can't hold a claim for anyone: refusing would keep
    // every job out of that folder for good, so the job goes on unguarded there, as it does where
    // no lock file can be made at all; the job itself then reports what it can't write.
    if (claim.Held() || claim.Error() != EWOULDBLOCK) return false;
    int why = 0;
    switch (claim.InTheWay()) {
    case FileLock::Obstacle::kNone:
        break;
    case FileLock::Obstacle::kFolder:
        why = kTextClaimBlockedByFolder;
        break;
    case FileLock::Obstacle::kLink:
        why = kTextClaimBlockedByLink;
        break;
    case FileLock::Obstacle::kOtherKind:
        why = kTextSkipNotAFile;
        break;
    case FileLock::Obstacle::kUnopenable:
        why = kTextCannotOpenFile;
        break;
    case FileLock::Obstacle::kUnlockable:
        why = kTextClaimBlockedUnlockable;
        break;
    }
    if (notifier) {
        if (why != 0)
            notifier->ShowPathMessage(kTextClaimBlocked, (folder / kOutputFolderLockName).string(), why);
        else
            notifier->ShowMessage(kTextOutputFolderBusy);
    }
    return true;
}

}  // namespace orvane::authoring
