#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace orvane::platform {

namespace {

constexpr const char* kAppFolder = "orvane-creator";

// $VAR when it is an absolute path, else $HOME/fallback; empty when neither exists.
fs::path XdgBase(const char* var, const char* fallback)
{
    if (const char* v = std::getenv(var); v && v[0] == '/')
        return v;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return fs::path(home) / fallback;
    return {};
}

// Creates every missing component of `dir`, the last one with mode 0700; true when `dir` is a
// real folder (not a symlink) owned by us afterwards.
bool MakePrivateFolder(const fs::path& dir)
{
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The start of a work folder's name in the temporary folder, which other programs share.
constexpr std::string_view kWorkFolderPrefix = "orvane-creator-";

fs::path MakeUniqueFolder(const fs::path& parent, std::string_view prefix)
{
    std::string pattern = (parent / (TaggedNameStart(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)  // mkdtemp creates it with mode 0700
        return {};
    return pattern;
}

}  // namespace

fs::path NormalPath(const fs::path& path)
{
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    if (text.empty())
        return text;
    // The folder part goes to the system; the name stays, unless it is a step itself.
    const std::size_t slash = text.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : text.substr(0, std::max<std::size_t>(slash, 1));
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (name == "." || name == "..") {
        folder = text;
        name.clear();
    }
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (resolved == nullptr)
        return text;
    std::string normal = resolved;
    std::free(resolved);
    if (!name.empty()) {
        if (normal.back() != '/')
            normal += '/';
        normal += name;
    }
    return normal;
}

fs::path StateDirectory()
{
    fs::path base = XdgBase("XDG_STATE_HOME", ".local/state");
    if (base.empty())
        return {};
    fs::path dir = base / kAppFolder;
    return MakePrivateFolder(dir) ? dir : fs::path{};
}

std::FILE* OpenLogFile(std::string_view name)
{
    fs::path dir = StateDirectory();
    if (dir.empty())
        return nullptr;
    fs::path file = dir / std::string(name);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    ::fchmod(fd, 0600);  // an older file may have been made with wider rights
    std::FILE* f = ::fdopen(fd, "w");
    if (!f)
        ::close(fd);
    return f;
}

PrivateWorkDir::PrivateWorkDir(std::string_view purpose)
{
    fs::path cache = XdgBase("XDG_CACHE_HOME", ".cache");
    if (!cache.empty() && MakePrivateFolder(cache / kAppFolder))
        path_ = MakeUniqueFolder(cache / kAppFolder, purpose);
    if (path_.empty()) {
        std::error_code ec;
        fs::path tmp = fs::temp_directory_path(ec);
        if (!ec)
            path_ = MakeUniqueFolder(tmp, std::string(kWorkFolderPrefix) + std::string(purpose));
    }
    // Held for as long as the folder is ours. A file system without locks leaves it unheld; the
    // process id in its name still keeps it from being taken for a left-over.
    if (!path_.empty()) {
        lock_ = UniqueFd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (lock_.Valid())
            ::flock(lock_.Get(), LOCK_SH | LOCK_NB);
    }
}

PrivateWorkDir::~PrivateWorkDir() { Remove(); }

PrivateWorkDir::PrivateWorkDir(PrivateWorkDir&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::move(other.lock_))
{
    other.path_.clear();
}

PrivateWorkDir& PrivateWorkDir::operator=(PrivateWorkDir&& other) noexcept
{
    if (this != &other) {
        Remove();
        path_ = std::move(other.path_);
        lock_ = std::move(other.lock_);
        other.path_.clear();
    }
    return *this;
}

bool PrivateWorkDir::Remove()
{
    if (path_.empty())
        return true;
    // The folder was made by us with a unique name and mode 0700: all it holds is ours.
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (ec)
        return false;
    path_.clear();
    lock_.Reset();
    return true;
}

int RemoveAbandonedWorkDirs(std::initializer_list<std::string_view> purposes)
{
    std::vector<std::pair<fs::path, std::string>> places;  // folder, name prefix of its work folders
    if (fs::path cache = XdgBase("XDG_CACHE_HOME", ".cache"); !cache.empty())
        places.emplace_back(cache / kAppFolder, "");
    std::error_code ec;
    if (fs::path tmp = fs::temp_directory_path(ec); !ec)
        places.emplace_back(tmp, std::string(kWorkFolderPrefix));

    int removed = 0;
    for (const auto& [place, prefix] : places) {
        const UniqueFd placeFd(::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!placeFd.Valid())
            continue;
        // Each held until it is gone, so that no one takes it up meanwhile.
        std::vector<std::pair<fs::path, UniqueFd>> abandoned;
        for (fs::directory_iterator it(place, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            for (std::string_view purpose : purposes)
                if (UniqueFd held = OpenAbandoned(placeFd.Get(), name, prefix + std::string(purpose), "", true);
                    held.Valid())
                    abandoned.emplace_back(it->path(), std::move(held));
        }
        for (const auto& [folder, held] : abandoned) {
            std::error_code removeError;
            fs::remove_all(folder, removeError);
            removed += removeError ? 0 : 1;
        }
    }
    return removed;
}

}  // namespace orvane::platform
