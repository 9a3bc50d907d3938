#include "app/output_placement.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/byte_copy.h"
#include "platform/descriptors.h"

namespace fs = std::filesystem;
using orvane::platform::UniqueFd;
using orvane::platform::WriteOut;

namespace orvane::app {

namespace {

// The name `to` can't take a file, whatever the target: empty, or a folder stands there.
bool NoFileName(const fs::path& to)
{
    std::error_code ec;
    return to.empty() || fs::is_directory(to, ec);
}

WriteOut::Failure NoFileThere(const fs::path& to) { return {WriteOut::Step::kRefused, EISDIR, to.filename().native()}; }

}  // namespace

WriteOut::Failure MoveIntoPlace(const fs::path& from, const fs::path& to)
{
    if (NoFileName(to) || orvane::platform::SameFile(from, to))
        return NoFileThere(to);
    const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!in.Valid() || ::fstat(in.Get(), &st) != 0)
        return {WriteOut::Step::kCreate, errno, to.filename().native()};
    // The write-out's promises: the destination is the old file or the whole new one, on the
    // device; it keeps its mode and a link at its name; one this user may not write stays.
    const WriteOut::Failure failure = orvane::platform::ReplaceFile(to, [&](int out) {
        const orvane::platform::CopyResult copied =
            orvane::platform::CopyBytes(in.Get(), out, static_cast<std::uint64_t>(st.st_size));
        errno = copied.error;
        return copied.end == orvane::platform::CopyEnd::kDone;
    });
    if (failure.step == WriteOut::Step::kNone) {
        std::error_code ec;
        fs::remove(from, ec);
    }
    return failure;
}

WriteOut::Failure MayPlaceAt(const fs::path& to)
{
    // MoveIntoPlace's own refusals, then the file it would write into, gone again at once.
    return NoFileName(to) ? NoFileThere(to) : orvane::platform::MayReplaceFile(to);
}

}  // namespace orvane::app
