#pragma once
// One entry of the user's compilation: a file or a folder, its kind, its playability verdict, its
// size and, for a folder, everything inside it with the disc folder each thing goes to.
//
// Two kinds of path meet here. Source paths are this machine's paths ('/' separated, held as
// std::filesystem::path so names that are not UTF-8 still open). Disc-side folders ("relative
// folders") are UTF-16 texts with a leading backslash per level, e.g. u"\\Album\\CD1", the form
// the disc image builder takes; a '\' inside a Linux file name becomes '_' there, so it can never
// be mistaken for a level.

#include "conversion/probe_types.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::conversion {

enum MediaKind : int32_t {
    MEDIA_OTHER = 0,  // a plain file or a folder
    MEDIA_AUDIO = 1,
    MEDIA_VIDEO = 2,
    MEDIA_PICTURE = 3,
};

// One thing found inside a folder entry: where it is, and the disc folder that will hold it.
struct MediaEntry {
    std::filesystem::path sourcePath;
    std::u16string relativeFolder;

    bool operator==(const MediaEntry&) const = default;
};

class CMediaItem {
public:
    CMediaItem() = default;
    virtual ~CMediaItem() = default;
    CMediaItem(const CMediaItem&) = delete;
    CMediaItem& operator=(const CMediaItem&) = delete;

    // Source path := path; file name := its last component (a folder's own name for a folder). A
    // path other than the current one drops the disc name given before (and the new-name flag).
    void SetPath(const std::filesystem::path& path);
    // The name the entry takes on the disc; always marks the item as renamed, even when the name
    // is unchanged.
    void SetDestName(std::u16string name);
    void SetRelativeFolder(std::u16string folder) { relativeFolder = std::move(folder); }

    int32_t GetRowImage() const { return rowImage; }
    void SetRowImage(const int32_t& image) { rowImage = image; }
    int64_t GetSizeKB() const { return sizeKB; }
    int32_t GetEntryCount() const { return static_cast<int32_t>(entries.size()); }
    // A copy of entry `index`; two empty texts when there is no such entry.
    MediaEntry GetEntry(unsigned index) const;

    // Appends the contents of `folder`, at every depth, to the entries: depth first in the order
    // the file system lists them, a folder's own pair before its contents. Each pair's relative
    // folder is relativePrefix + "\" + the scanned folder's name. Folders that can't be listed add
    // nothing; a folder reached a second time (through a symlink, e.g. a loop) is listed once.
    // The program's own work files (platform::IsWorkFileName) are never entries. `eachFolder`,
    // when given, is called with every folder the walk lists, open as a descriptor, before it is
    // listed.
    void ScanFolder(const std::filesystem::path& folder, const std::u16string& relativePrefix,
                    const std::function<void(int folderFd)>& eachFolder = {});

    // The compilation list reads and writes these directly.
    std::filesystem::path sourcePath;
    std::filesystem::path fileName;
    std::u16string destName;
    int64_t sizeKB = 0;
    MediaKind kind = MEDIA_OTHER;
    int32_t rowImage = -3;
    MediaStatus status = MEDIA_UNUSABLE;
    bool isFolder = false;
    bool countsForDuplicates = false;  // existed before the current add; takes part in the duplicate test
    std::u16string relativeFolder;
    std::vector<MediaEntry> entries;
    bool hasNewName = false;
};

class CAudioItem : public CMediaItem {
public:
    CAudioItem() { kind = MEDIA_AUDIO; }
};

class CVideoItem : public CMediaItem {
public:
    CVideoItem() { kind = MEDIA_VIDEO; }
};

class CPictureItem : public CMediaItem {
public:
    CPictureItem() { kind = MEDIA_PICTURE; }
};

// name := the text after the last '/' of path (all of it when there is none); folder, when asked
// for, := everything up to and including that '/' (empty when there is none).
void SplitPath(std::string_view path, std::string& name, std::string* folder);

// For a folder: its own name. For anything else (a file, or a path that can't be looked at): the
// name of the folder holding it, i.e. the text between the last two '/'.
std::string GetLastFolderName(const std::filesystem::path& path);

// A name of this machine as it appears in a disc path: UTF-8 decoded (bytes that aren't become
// U+FFFD), and '\' replaced by '_' so it can't split a disc path.
std::u16string DiscNameFromNative(std::string_view name);

}  // namespace orvane::conversion
