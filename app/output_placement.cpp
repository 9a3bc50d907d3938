#include "app/output_placement.h"

#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace fs = std::filesystem;
using orvane::platform::TempFile;
using orvane::platform::UniqueFd;

namespace orvane::app {

namespace {

// Copies what is left of `in` into `out`; every read and write checked.
bool CopyRest(int in, int out)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = orvane::platform::ReadFull(in, buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!orvane::platform::WriteAll(out, buffer.data(), static_cast<std::size_t>(got)))
            return false;
    }
}

}  // namespace

bool MoveIntoPlace(const fs::path& from, const fs::path& to)
{
    if (to.empty() || orvane::platform::SameFile(from, to))
        return false;
    std::error_code ec;
    if (fs::is_directory(to, ec))
        return false;
    const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid())
        return false;
    // Written beside the destination and renamed over it once complete and on disk: a failure
    // half-way leaves the old destination as it was, and the temporary file goes with `out`. The
    // file replaced keeps its mode, and one this user may not write is not replaced.
    TempFile out = TempFile::CreateReplacing(to);
    if (!out.Valid() || !CopyRest(in.Get(), out.Fd()) || ::fsync(out.Fd()) != 0 || !out.Commit())
        return false;
    fs::remove(from, ec);
    return true;
}

}  // namespace orvane::app
