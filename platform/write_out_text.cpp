/*
 * Turns a write-out's failure into words for the user. CauseText maps each Cause to a text id,
 * with 0 for none. FailureReason builds a sentence from the failure's step, name and system error,
 * handing refusals to RefusedWhat, which reads the error to tell what stands at the name.
 */
#include "platform/write_out_text.h"

#include <cerrno>
#include <cstring>

namespace orvane::platform {

int CauseText(WriteOut::Cause cause)
{
    using Cause = WriteOut::Cause;
    switch (cause) {
    case Cause::kNone:
        return 0;
    case Cause::kMayNotReplace:
        return kTextMayNotReplace;
    case Cause::kCannotCreate:
        return kTextCannotCreateFile;
    case Cause::kNoAccess:
        return kTextNoAccess;
    case Cause::kTooLarge:
        return kTextTooLarge;
    case Cause::kFull:
        return kTextCannotWrite;
    case Cause::kReadOnly:
        return kTextReadOnlyTarget;
    case Cause::kDeviceFailed:
        return kTextNotOnDevice;
    }
    // Reached only for a value outside the enum, which gets the cannot-create text.
    return kTextCannotCreateFile;
}

namespace {

// What stands at a refused name, as far as the system's word tells it.
std::string RefusedWhat(const WriteOut::Failure& failure)
{
    // These three errors say what stands at the name; for any other, whether CauseOf reads it as
    // kMayNotReplace picks the wording.
    switch (failure.error) {
    case ELOOP:
        return "the destination " + failure.name + " is a symbolic link";
    case EISDIR:
        return "the destination " + failure.name + " is a folder";
    case EEXIST:
        return "the destination " + failure.name + " is not a regular file";
    default:
        // Nothing need stand at a name refused for itself (too long, say).
        return (WriteOut::CauseOf(failure) == WriteOut::Cause::kMayNotReplace ? "this user may not replace "
                                                                              : "cannot take the name ") +
               failure.name + ": " + std::strerror(failure.error);
    }
}

}  // namespace

std::string FailureReason(const WriteOut::Failure& failure)
{
    using Step = WriteOut::Step;
    std::string what;
    switch (failure.step) {
    case Step::kNone:
        return {};
    case Step::kRefused:
        return RefusedWhat(failure);
    case Step::kCreate:
        what = "cannot create " + failure.name;
        break;
    case Step::kWrite:
        what = "failed to write " + failure.name;
        break;
    case Step::kFlush:
    case Step::kFlushNames:
        // No name here: a flush covers the files together, not one of them.
        what = "what was written could not be put on the device";
        break;
    case Step::kPlace:
        what = "cannot put " + failure.name + " in place";
        break;
    }
    // Every step but kNone and kRefused ends here, as "failed to write x: " followed by strerror's
    // text.
    return what + ": " + std::strerror(failure.error);
}

}  // namespace orvane::platform
