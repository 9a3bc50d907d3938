#include "authoring/output_claim.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "authoring/copy_job.h"
#include "authoring/disc_job.h"

namespace orvane::authoring {

namespace fs = std::filesystem;
using platform::FileLock;

FileLock ClaimOutputFolder(const fs::path& folder) { return FileLock::Take(folder / kOutputFolderLockName); }

std::vector<platform::FolderPath> FoldersWrittenInto(const montu::IsoFileList& list)
{
    std::vector<platform::FolderPath> folders;
    platform::FolderPath parts;
    // "\A\B\NAME" goes into A/B; a path the copy refuses goes nowhere.
    for (const montu::IsoFileNode* n = list.Head(); n; n = n->next) {
        if (n->inUse && SplitImagePath(n->imagePath, parts)) {
            parts.pop_back();
            folders.push_back(std::move(parts));
        }
    }
    return folders;
}

void ClearOutputFolder(const fs::path& folder, std::vector<platform::FolderPath> below, const std::atomic<bool>* stop)
{
    // Whatever the claim: the lock file of a killed job may be gone since (a later job removed
    // it), or the file system may have no locks; what the sweep removes is dead either way.
    platform::RemoveAbandonedIn(platform::OpenFolder(folder), std::move(below), stop);
}

namespace {

// The text that says what stands at the lock's name.
int InTheWayText(FileLock::Obstacle obstacle)
{
    switch (obstacle) {
    case FileLock::Obstacle::kFolder:
        return kTextClaimBlockedByFolder;
    case FileLock::Obstacle::kLink:
        return kTextClaimBlockedByLink;
    case FileLock::Obstacle::kOtherKind:
        return kTextSkipNotAFile;
    case FileLock::Obstacle::kUnopenable:
        return kTextCannotOpenFile;
    case FileLock::Obstacle::kNone:
    case FileLock::Obstacle::kUnlockable:
    case FileLock::Obstacle::kOthersLeftBehind:
    case FileLock::Obstacle::kOthersLeftBehindRemovable:
        break;
    }
    return kTextClaimBlockedUnlockable;
}

}  // namespace

bool RefuseUnclaimedFolder(const FileLock& claim, const fs::path& folder, DiscJobNotifier* notifier)
{
    const std::string lockPath = (folder / kOutputFolderLockName).string();
    int text = 0, why = 0;
    switch (claim.Refused()) {
    case FileLock::Refusal::kNone:
    case FileLock::Refusal::kNoLocks:
    case FileLock::Refusal::kNoLockFile:
        // A file system without locks can't hold a claim for anyone: refusing would keep every job
        // out of that folder for good. Where no lock file can be made at all, the job itself says
        // what it can't write.
        return false;
    case FileLock::Refusal::kHeld:
        text = kTextOutputFolderBusy;
        break;
    case FileLock::Refusal::kInTheWay:
        if (claim.InTheWay() == FileLock::Obstacle::kOthersLeftBehind)
            text = kTextClaimLeftByOtherUser;
        else if (claim.InTheWay() == FileLock::Obstacle::kOthersLeftBehindRemovable)
            text = kTextClaimLeftByOtherUserRemovable;
        else
            text = kTextClaimBlocked, why = InTheWayText(claim.InTheWay());
        break;
    case FileLock::Refusal::kLockFailed:
        text = kTextNoClaim;
        why = claim.Error() == EACCES || claim.Error() == EPERM ? kTextNoClaimAccess : kTextNoClaimDevice;
        break;
    }
    if (notifier) {
        if (text == kTextOutputFolderBusy)
            notifier->ShowMessage(text);
        else
            notifier->ShowPathMessage(text, lockPath, why);
        if (claim.Refused() == FileLock::Refusal::kLockFailed)
            notifier->JobFailed("cannot lock " + lockPath + ": " + std::strerror(claim.Error()));
    }
    return true;
}

}  // namespace orvane::authoring
