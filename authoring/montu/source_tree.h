#pragma once
// Adds files and folders of the computer to a disc-image file list, the way a compilation enters
// a disc: names made fit for the image, folders with everything under them, and every source
// that cannot enter the volume reported instead of dropped.

#include <sys/types.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "authoring/montu/iso_file_node.h"

namespace orvane::montu {

// An image path must stay shorter than this.
inline constexpr std::size_t kMaxImagePath = 260;
// One ISO 9660 extent holds less than this.
inline constexpr std::uint64_t kMaxFileSize = std::uint64_t{1} << 32;

struct SourceProblem {
    std::string path;    // the source, as its bytes
    std::string reason;  // plain text
};

// Adds `source` (a file, or a folder with all its contents, entries sorted by name) under the
// folder node `parent` (null: the top level). With `strict` the names follow the disc's name
// rules; without, they keep their characters (only those Windows refuses become '_').
// Symlinks are followed, but a folder never inside itself. Returns the nodes added.
int AddSourceTree(IsoFileList& list, IsoFileNode* parent, const std::filesystem::path& source,
                  std::vector<SourceProblem>& problems, bool strict = true);

// Folders by identity (device, inode).
using FolderIds = std::set<std::pair<dev_t, ino_t>>;
// The folders that hold `source` (its real path's parents, up to the root). A scan of `source`
// starts with them as ancestors: a link inside back to any of them would loop.
FolderIds FoldersAbove(const std::filesystem::path& source);

// The image name a source name gets (the name part only).
std::u16string ImageNameFor(std::string_view nameBytes, bool isFolder, bool strict);

}  // namespace orvane::montu
