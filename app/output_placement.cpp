#include "app/output_placement.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "platform/descriptors.h"
#include "platform/temp_file.h"
#include "platform/write_out.h"

namespace fs = std::filesystem;
using orvane::platform::UniqueFd;

namespace orvane::app {

namespace {

// Copies what is left of `in` into `out`; every read and write checked.
bool CopyRest(int in, int out)
{
    std::vector<char> buffer(128 * 1024);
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
    // The write-out's promises: the destination is the old file or the whole new one, on the
    // device; it keeps its mode and a link at its name; one this user may not write stays.
    const auto failure = orvane::platform::ReplaceFile(to, [&](int out) { return CopyRest(in.Get(), out); });
    if (failure.step != orvane::platform::WriteOut::Step::kNone)
        return false;
    fs::remove(from, ec);
    return true;
}

bool MayPlaceAt(const fs::path& to)
{
    // MoveIntoPlace's own refusals, then the file it would write into, gone again with the object.
    std::error_code ec;
    if (to.empty() || fs::is_directory(to, ec))
        return false;
    return orvane::platform::TempFile::CreateReplacing(to).Valid();
}

}  // namespace orvane::app
