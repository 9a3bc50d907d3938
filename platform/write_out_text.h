#pragma once
// What a failure of the write-out says to the user, and in the logs: one table from a cause
// (WriteOut::CauseOf) to its text-table entry, which every job and conversion that writes onto the
// user's target tells in the same words, and the same in plain English with the system's word.

#include <string>

#include "platform/write_out.h"

namespace orvane::platform {

// The text-table entries that tell a failure to write onto the target.
inline constexpr int kTextCannotCreateFile = 105;
inline constexpr int kTextCannotWrite = 114;
inline constexpr int kTextReadOnlyTarget = 208;
inline constexpr int kTextNotOnDevice = 211;
inline constexpr int kTextMayNotReplace = 212;
inline constexpr int kTextNoAccess = 214;
inline constexpr int kTextTooLarge = 223;

// The entry that tells `cause` (0 for none).
int CauseText(WriteOut::Cause cause);
// The entry that tells the system's `error`, met at `step`.
inline int ErrorText(WriteOut::Step step, int error) { return CauseText(WriteOut::CauseOf(step, error)); }
// The entry that tells the failure.
inline int FailureText(const WriteOut::Failure& failure) { return ErrorText(failure.step, failure.error); }
// The entry told under "could not create the file" (kTextCannotCreateFile) and the file's name:
// the failure's, or 0 when that is the failure's own text, which is not said twice.
inline int TextUnderCannotCreate(const WriteOut::Failure& failure)
{
    const int text = FailureText(failure);
    return text == kTextCannotCreateFile ? 0 : text;
}
// The same in plain English with the system's word, for logs and the drivers.
std::string FailureReason(const WriteOut::Failure& failure);

}  // namespace orvane::platform
