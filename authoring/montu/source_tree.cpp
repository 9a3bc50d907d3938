/*
 * Walks a source path on the local file system depth-first and turns each regular file and folder
 * into a node of the image list, collecting a problem for anything skipped instead of stopping.
 * AddSourceTree trims the path, finds a real name for "." or "/", seeds the ancestor set with
 * FoldersAbove, then calls Adder::Add. Add stats the entry, checks the limits, inserts it, and for
 * a folder recurses into its entries sorted by name. Entries are opened relative to their open
 * parent folder.
 */
#include "authoring/montu/source_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace orvane::montu {

namespace {

// Shared state for one AddSourceTree call; `added` counts only nodes actually inserted.
struct Adder {
    IsoFileList& list;
    std::vector<SourceProblem>& problems;
    bool strict;
    FolderIds ancestors;
    int added = 0;

    void Problem(const std::string& path, std::string reason)
    {
        problems.push_back({path, std::move(reason)});
    }

    IsoFileNode* Insert(std::u16string imagePath, const struct stat& st, std::uint32_t attrs,
                        const std::string& path, IsoFileNode* parent)
    {
        IsoFileNode* tail = list.Tail();
        // A tail not in use is filled instead of appending a new node after it.
        IsoFileNode* node = tail->inUse ? InsertNodeAfter(tail) : tail;
        IsoFileNode* filled =
            SetNodeFile(node, std::move(imagePath), S_ISREG(st.st_mode) ? st.st_size : 0,
                        st.st_mtim.tv_sec, attrs, path, parent);
        if (!filled) {
            // Any failure status other than out of memory is reported as a missing numbered name.
            Problem(path, node->status == kNodeOutOfMemory ? "out of memory"
                                                           : "no free numbered name on the disc");
            return nullptr;
        }
        ++added;
        return filled;
    }

    // `at` is an open folder holding the entry `name` (AT_FDCWD with a full path for the first).
    void Add(IsoFileNode* parent, int at, const char* name, const std::string& path,
             std::string_view nameBytes)
    {
        struct stat st {};
        // Flags 0 follow symlinks, so a link to a folder is scanned as that folder.
        if (::fstatat(at, name, &st, 0) != 0) {
            Problem(path, std::string("cannot be read: ") + std::strerror(errno));
            return;
        }
        const bool isDir = S_ISDIR(st.st_mode);
        if (!isDir && !S_ISREG(st.st_mode)) {
            Problem(path, "not a regular file or folder");
            return;
        }
        // For example, parent path u"\\A" and name "b" give u"\\A\\b"; at the top level the result
        // is u"\\b".
        std::u16string imagePath = parent ? parent->imagePath : std::u16string();
        imagePath += u'\\';
        imagePath += ImageNameFor(nameBytes, isDir, strict);
        if (imagePath.size() >= kMaxImagePath) {
            Problem(path, "its path on the disc is too long");
            return;
        }
        if (!isDir) {
            // The limit is 2^32, so a file of exactly 4294967296 bytes is already refused.
            if (static_cast<std::uint64_t>(st.st_size) >= kMaxFileSize) {
                Problem(path, "a file of 4 GiB or more does not fit the disc's file system");
                return;
            }
            if (::faccessat(at, name, R_OK, AT_EACCESS) != 0) {
                Problem(path, std::string("cannot be read: ") + std::strerror(errno));
                return;
            }
            Insert(std::move(imagePath), st, 0, path, parent);
            return;
        }

        // Device and inode identify the folder whatever path reached it, which is how a loop
        // through a symlink is caught.
        const auto id = std::make_pair(st.st_dev, st.st_ino);
        if (ancestors.count(id)) {
            Problem(path, "a link back to a folder that holds it (a folder loop)");
            return;
        }
        const int dirFd = ::openat(at, name, O_RDONLY | O_CLOEXEC | O_DIRECTORY);
        DIR* dir = dirFd >= 0 ? ::fdopendir(dirFd) : nullptr;
        if (!dir) {
            Problem(path, std::string("cannot be read: ") + std::strerror(errno));
            if (dirFd >= 0) ::close(dirFd);
            return;
        }
        std::vector<std::string> names;
        // readdir returns null both at the end and on error; clearing errno first tells the two
        // apart.
        errno = 0;
        while (const dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            names.emplace_back(e->d_name);
        }
        const int readError = errno;
        if (readError != 0) {
            ::closedir(dir);
            Problem(path, std::string("cannot be read: ") + std::strerror(readError));
            return;
        }
        // Byte-wise sort, so the order does not depend on readdir.
        std::sort(names.begin(), names.end());
        // The folder node goes in before its contents, and only after its listing was read; if
        // inserting it fails, none of its entries are added.
        IsoFileNode* folder = Insert(std::move(imagePath), st, kAttrFolder, path, parent);
        if (folder) {
            ancestors.insert(id);
            for (const std::string& entry : names)
                Add(folder, ::dirfd(dir), entry.c_str(), path + "/" + entry, entry);
            // Erased on the way out, so two sibling links to the same non-ancestor folder are both
            // scanned.
            ancestors.erase(id);
        }
        ::closedir(dir);
    }
};

}  // namespace

std::u16string ImageNameFor(std::string_view nameBytes, bool isFolder, bool strict)
{
    std::u16string name = LinuxNameForImage(nameBytes);
    if (!strict) return name;
    std::u16string repaired;
    // A name the check rejects is replaced by its repaired form before MakeImageName applies the
    // folder attribute.
    if (!CheckDiscFileName(&name, nullptr, &repaired, true)) name = std::move(repaired);
    std::u16string out;
    MakeImageName(name, isFolder ? kAttrFolder : 0, out);
    return out;
}

FolderIds FoldersAbove(const std::filesystem::path& source)
{
    FolderIds folders;
    std::error_code ec;
    const auto canon = std::filesystem::canonical(source, ec);
    if (ec) return folders;
    // Walks from the parent up to the root; parents that fail stat are skipped.
    for (auto p = canon.parent_path();; p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) folders.insert({st.st_dev, st.st_ino});
        if (p == p.root_path() || p.empty()) break;
    }
    return folders;
}

int AddSourceTree(IsoFileList& list, IsoFileNode* parent, const std::filesystem::path& source,
                  std::vector<SourceProblem>& problems, bool strict)
{
    Adder adder{list, problems, strict, {}, 0};
    std::string path = source.native();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string name = std::filesystem::path(path).filename().native();
    // The filename of "/" is empty and that of "." is ".".
    if (name.empty() || name == "." || name == "..") {
        // "." or "/" name the folder itself: take its real name.
        std::error_code ec;
        const auto canon = std::filesystem::canonical(path, ec);
        // If the path cannot be resolved, the name stays empty.
        name = ec ? std::string() : canon.filename().native();
    }
    adder.ancestors = FoldersAbove(path);
    adder.Add(parent, AT_FDCWD, path.c_str(), path, name);
    return adder.added;
}

}  // namespace orvane::montu
