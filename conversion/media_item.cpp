#include "conversion/media_item.h"

#include "platform/descriptors.h"
#include "platform/leftovers.h"

#include <set>
#include <sys/stat.h>
#include <utility>

namespace fs = std::filesystem;

namespace orvane::conversion {

void CMediaItem::SetPath(const fs::path& path)
{
    // A disc name was given for the old file (its name, its extension): a new file goes by its own.
    if (path.native() != sourcePath.native()) {
        destName.clear();
        hasNewName = false;
    }
    sourcePath = path;
    std::string name;
    SplitPath(path.native(), name, nullptr);
    fileName = name;
}

void CMediaItem::SetDestName(std::u16string name)
{
    destName = std::move(name);
    hasNewName = true;
}

MediaEntry CMediaItem::GetEntry(unsigned index) const
{
    if (index >= entries.size())
        return {};
    return entries[index];
}

namespace {

// A folder's identity, so a folder reached twice (a symlink back up the tree, or two links to
// one place) is listed only once.
using FolderId = std::pair<dev_t, ino_t>;

bool IdentifyFolder(const fs::path& folder, FolderId& id)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// One folder being walked: its entries, read in full when it was opened (so no directory stays
// open while its sub-folders are walked, however deep the tree), the next one to take, and the
// relative folder they go to.
struct OpenFolder {
    std::vector<fs::directory_entry> items;
    size_t next = 0;
    std::u16string relative;
};

// The folder's entries in the order the file system lists them; those read before a listing error
// when one breaks it off. The program's own work files (a conversion's or a job's temporary file,
// a job's claim on the folder) are no content of the user's and are left out.
std::vector<fs::directory_entry> ListFolder(const fs::path& dir)
{
    std::vector<fs::directory_entry> items;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (!platform::IsWorkFileName(it->path().filename().native()))
            items.push_back(*it);
    return items;
}

}  // namespace

void CMediaItem::ScanFolder(const fs::path& folder, const std::u16string& relativePrefix,
                            const std::function<void(int folderFd)>& eachFolder)
{
    // An explicit stack instead of recursion: a deep tree can't exhaust the thread's stack.
    std::set<FolderId> listed;
    std::vector<OpenFolder> stack;

    auto descend = [&](const fs::path& dir, std::u16string relative) {
        FolderId id;
        if (!IdentifyFolder(dir, id) || !listed.insert(id).second)
            return;
        if (eachFolder)
            if (const platform::UniqueFd fd = platform::OpenFolder(dir); fd.Valid())
                eachFolder(fd.Get());
        stack.push_back({ListFolder(dir), 0, std::move(relative)});
    };

    descend(folder, relativePrefix + u"\\" + DiscNameFromNative(GetLastFolderName(folder)));
    while (!stack.empty()) {
        OpenFolder& top = stack.back();
        if (top.next == top.items.size()) {
            stack.pop_back();
            continue;
        }
        const fs::directory_entry entry = std::move(top.items[top.next++]);
        const std::u16string relative = top.relative;  // `top` may move when a folder is pushed
        entries.push_back({entry.path(), relative});
        std::error_code ec;
        if (entry.is_directory(ec))
            descend(entry.path(), relative + u"\\" + DiscNameFromNative(entry.path().filename().native()));
    }
}

void SplitPath(std::string_view path, std::string& name, std::string* folder)
{
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    name.assign(path.substr(nameStart));
    if (folder)
        folder->assign(path.substr(0, nameStart));
}

std::string GetLastFolderName(const fs::path& path)
{
    const std::string& text = path.native();
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        std::string name;
        SplitPath(text, name, nullptr);
        return name;
    }
    const size_t last = text.rfind('/');
    if (last == std::string::npos)
        return {};
    const size_t before = last == 0 ? std::string::npos : text.rfind('/', last - 1);
    const size_t start = before == std::string::npos ? 0 : before + 1;
    return text.substr(start, last - start);
}

std::u16string DiscNameFromNative(std::string_view name)
{
    std::u16string out;
    out.reserve(name.size());
    const auto* s = reinterpret_cast<const unsigned char*>(name.data());
    const size_t n = name.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else {
            size_t need = 0;
            char32_t min = 0;
            if ((c & 0xE0) == 0xC0) {
                need = 1;
                cp = c & 0x1F;
                min = 0x80;
            } else if ((c & 0xF0) == 0xE0) {
                need = 2;
                cp = c & 0x0F;
                min = 0x800;
            } else if ((c & 0xF8) == 0xF0) {
                need = 3;
                cp = c & 0x07;
                min = 0x10000;
            }
            size_t k = 0;
            if (need) {
                for (k = 1; k <= need && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k)
                    cp = (cp << 6) | (s[i + k] & 0x3F);
            }
            if (need && k == need + 1 && cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
                len = need + 1;
            } else {
                cp = 0xFFFD;  // one replacement per bad lead or stray byte
                len = 1;
            }
        }
        i += len;
        if (cp == u'\\')
            cp = u'_';
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

}  // namespace orvane::conversion
