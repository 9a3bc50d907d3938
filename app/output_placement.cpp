#include "app/output_placement.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

bool SamePlace(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    return a == b || fs::equivalent(a, b, ec);
}

namespace {

bool WriteAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

// Copies `from` into the open file `out`; every read and write checked.
bool CopyInto(const fs::path& from, int out)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    bool ok = true;
    std::string buffer(1 << 20, '\0');
    for (;;) {
        const ssize_t r = ::read(in, buffer.data(), buffer.size());
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            ok = false;
        if (r <= 0 || !(ok = WriteAll(out, buffer.data(), size_t(r))))
            break;
    }
    ::close(in);
    return ok;
}

} // namespace

bool MoveIntoPlace(const fs::path& from, const fs::path& to)
{
    if (to.empty() || SamePlace(from, to))
        return false;
    std::error_code ec;
    if (fs::is_directory(to, ec))
        return false;
    const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec))
        return false;

    // The new file is written beside the destination under a name nobody else can have taken,
    // then renamed over it: a failure half-way leaves the old destination as it was.
    std::string temp = (folder / ("." + to.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
    ok = ok && CopyInto(from, fd);
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(temp.c_str(), to.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    fs::remove(from, ec);
    return true;
}

