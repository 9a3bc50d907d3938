#pragma once
// The claim a job holds on the folder it writes into (a copy, a data image), why a job is kept out
// of a folder, and the removal of what jobs that were killed there left behind.

#include <filesystem>

#include "platform/files.h"

namespace orvane::authoring {

class DiscJobNotifier;

// Text-table entries: a folder's claim blocked by what stands at the lock's name (the box names
// the path under what stands there).
inline constexpr int kTextClaimBlocked = 215;
inline constexpr int kTextClaimBlockedByFolder = 216;
inline constexpr int kTextClaimBlockedByLink = 217;
inline constexpr int kTextClaimBlockedUnlockable = 218;

// The walk that looks for a killed job's dead files below the output folder visits no more
// folders than this (a compilation makes far fewer), none deeper than a disc path reaches.
inline constexpr int kLeftoverWalkMaxFolders = 4096;

// Takes the claim on `folder` for a job that writes into it (its lock file, FileLock::Take). On
// a claim a killed job left (a lock file with no holder) the dead temporary files of that job
// are removed in the folder and in every folder below it, by the rules of
// TempFile::RemoveAbandoned; only such a claim starts that walk.
platform::FileLock ClaimOutputFolder(const std::filesystem::path& folder);

// Before the room in `folder` is measured: what killed jobs left there is removed (as
// ClaimOutputFolder does, and the dead temporary files in the folder itself in any case), and
// the claim let go again. A folder another job holds is left as it is.
void ClearOutputFolder(const std::filesystem::path& folder);

// Tells the user why `claim` (not held) keeps a job out of `folder`, and says whether it does:
// someone else holds it (text 193), or something at the lock's name stands in the way (text 215
// naming its path under what it is). A folder where no lock file can be had, or whose file system
// has no locks at all, keeps no job out: the job goes on without a claim.
bool RefuseUnclaimedFolder(const platform::FileLock& claim, const std::filesystem::path& folder,
                           DiscJobNotifier* notifier);

}  // namespace orvane::authoring
