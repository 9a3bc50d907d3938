#pragma once
// The claim a job holds on the folder it writes into (a copy, a data image), why a job is kept out
// of a folder, and the removal of what jobs that were killed there left behind.

#include <atomic>
#include <filesystem>
#include <vector>

#include "authoring/montu/iso_file_node.h"
#include "platform/folder_claim.h"
#include "platform/leftovers.h"

namespace orvane::authoring {

class DiscJobNotifier;

// Text-table entries: a folder's claim blocked by what stands at the lock's name (the box names
// the path under what stands there), or by the lock call failing (named with why).
inline constexpr int kTextClaimBlocked = 215;
inline constexpr int kTextClaimBlockedByFolder = 216;
inline constexpr int kTextClaimBlockedByLink = 217;
inline constexpr int kTextClaimBlockedUnlockable = 218;
inline constexpr int kTextNoClaim = 213;
inline constexpr int kTextNoClaimAccess = 214;
inline constexpr int kTextNoClaimDevice = 219;
inline constexpr int kTextClaimLeftByOtherUser = 220;
inline constexpr int kTextClaimLeftByOtherUserRemovable = 222;

// Takes the claim on `folder` for a job that writes into it (its lock file, FileLock::Take).
platform::FileLock ClaimOutputFolder(const std::filesystem::path& folder);

// The folders below the output folder that a copy of `list` writes into: where each of its
// entries goes.
std::vector<platform::FolderPath> FoldersWrittenInto(const montu::IsoFileList& list);

// Removes what killed jobs left in `folder` and in each of `below` (their dead temporary files,
// by the rules of platform::RemoveAbandonedIn), before the room there is measured: whoever starts
// a job does, once. A folder another job writes into loses nothing of that job: its files are
// held. Stops early once `stop` (when given) is set.
void ClearOutputFolder(const std::filesystem::path& folder, std::vector<platform::FolderPath> below,
                       const std::atomic<bool>* stop = nullptr);

// Tells the user why `claim` (not held) keeps a job out of `folder`, and says whether it does:
// someone else holds it (text 193); something at the lock's name stands in the way (text 215
// naming its path under what it is); another user's lock file that no job holds, which this user
// may not use (text 222 naming it, which asks this user to remove it, where the folder lets them;
// else text 220, which asks its owner to); or the file system failed the lock call (text 213
// naming the lock file, with why). A folder where no lock file can be had, or whose file
// system has no locks at all, keeps no job out: the job goes on without a claim, and reports what
// it can't write.
bool RefuseUnclaimedFolder(const platform::FileLock& claim, const std::filesystem::path& folder,
                           DiscJobNotifier* notifier);

}  // namespace orvane::authoring
