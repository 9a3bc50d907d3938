#pragma once
// The disc-image file tree: one doubly linked list of nodes, each naming a source file or folder,
// the path it takes inside the image, its 8.3 short name and (after a layout) where its records
// and data lie. Also the naming rules that turn file names into image names and short names.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvane::montu {

class IsoFileList;

// Attribute bits read from a source (the rest of the low byte is kept but never read).
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrFolder = 0x10;

// Node status after a fill.
inline constexpr int kNodeFilled = 0;
inline constexpr int kNodeNoFreeName = 1;
inline constexpr int kNodeOutOfMemory = 2;

// Image-path clash numbers run 0..kMaxPathNumber; short-name numbers 0..kMaxShortNumber.
inline constexpr int kMaxPathNumber = 9996;
inline constexpr int kMaxShortNumber = 999;
// The ELF rule rounds a file's recorded size up to this multiple.
inline constexpr std::uint64_t kElfSizeUnit = 65536;

struct IsoFileNode {
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
    std::uint32_t isoDirExtent = 0;     // folders: first sector of the ISO 9660 directory
    std::uint32_t jolietDirExtent = 0;  // folders: first sector of the Joliet directory
    std::uint32_t isoRecordPos = 0;     // byte position of this node's record in the ISO area
    std::uint32_t jolietRecordPos = 0;  // byte position of this node's record in the Joliet area
    std::int32_t dataOrder = -1;        // -1: not placed by a layout, never written
    std::int32_t dirNumber = 0;         // folders: path-table number (root 1)
    std::uint32_t parentNumber = 0;     // folders: path-table number of the parent folder
    std::int64_t time = 0;              // modification time, seconds since 1970
    std::u16string shortName;           // 8.3 name, upper case, at most 12 characters
    std::u16string imagePath;           // "\DIR\NAME.EXT"; the root is the empty path
    std::string sourcePath;             // the source's own bytes, opened as they are
    int status = kNodeFilled;
    bool inUse = false;

    // The folder node holding this node; null for the top level. Children are found by this
    // link, never by comparing path texts, so a folder whose name was repaired or numbered keeps
    // its contents.
    IsoFileNode* parent = nullptr;
    // A node whose folder left the list: no layout reaches it.
    bool orphaned = false;
    // The image path as the caller asked for it (upper-cased), before any clash number; lets a
    // caller that names folders by path find the folder node it meant.
    std::u16string requestedKey;

    IsoFileNode* next = nullptr;
    IsoFileNode* prev = nullptr;
    IsoFileList* list = nullptr;

    bool IsFolder() const { return (attributes & kAttrFolder) != 0; }
};

// Owns the nodes of one list; the head always exists (a blank head is the empty list). Keeps the
// indexes that make clash checks constant-time.
class IsoFileList {
public:
    IsoFileList();
    ~IsoFileList();
    IsoFileList(const IsoFileList&) = delete;
    IsoFileList& operator=(const IsoFileList&) = delete;

    IsoFileNode* Head() const { return head_; }
    IsoFileNode* Tail() const;

    // Name indexes, kept by the list operations below (not for other callers).
    struct Index {
        // Upper-cased image path / short name of nodes in use -> how many nodes hold it.
        std::unordered_map<std::u16string, int> paths;
        std::unordered_map<std::u16string, int> shortNames;
        // Upper-cased requested folder path -> folder node.
        std::unordered_map<std::u16string, IsoFileNode*> folders;
        // Lowest clash number that may still be free for a name; valid while nothing leaves.
        std::unordered_map<std::u16string, int> pathHint;
        std::unordered_map<std::u16string, int> shortHint;
        void Remember(IsoFileNode* node);
        void Forget(IsoFileNode* node);
        void Clear();
    };
    Index& NameIndex() { return index_; }
    void SetHead(IsoFileNode* head) { head_ = head; }
    // Keeps the remembered tail valid when a node leaves or joins.
    void NodeLeaving(IsoFileNode* node);
    void NodeJoined(IsoFileNode* node);
    void ResetTail() { tail_ = head_; }

private:
    IsoFileNode* head_;
    mutable IsoFileNode* tail_;
    Index index_;
};

// List operations. All start from any node of the list.
IsoFileNode* InsertNodeAfter(IsoFileNode* node);
void UnlinkNode(IsoFileNode* node);  // the node is unlinked and deleted (the head is only emptied)
void ClearNodeList(IsoFileNode* node);
int CountUsedNodes(const IsoFileNode* node);
IsoFileNode* GetNodeAt(const IsoFileNode* node, int n);
IsoFileNode* FindNodeByDataOrder(const IsoFileNode* node, int n);
IsoFileNode* FindDirByIsoExtent(const IsoFileNode* node, std::uint32_t extent);
IsoFileNode* FindDirByJolietExtent(const IsoFileNode* node, std::uint32_t extent);
void ResetLayoutFields(IsoFileNode* node);

// Fills a node. `parent` is the folder node that holds it (null: the top level, or the folder is
// looked up by the image path's folder part among the folders added before). The stored image
// path is the parent's final path plus the name part. Returns the node, or null when no free
// numbered name was left (status 1) or memory ran out (status 2); the node then stays blank.
IsoFileNode* SetNodeFile(IsoFileNode* node, std::u16string imagePath, std::uint64_t size,
                         std::int64_t time, std::uint32_t attributes, std::string sourcePath,
                         IsoFileNode* parent = nullptr);

// Naming rules.
int SanitizeIsoName(std::u16string& text);
int MakeImageName(std::u16string_view sourcePath, std::uint32_t attributes, std::u16string& out);
std::u16string MakeShortName(std::u16string_view name, int number);
std::u16string TruncateKeepExtension(std::u16string_view name, std::size_t n);
bool CheckDiscFileName(const std::u16string* name, std::string* reason, std::u16string* repaired,
                       bool strict);

// Path operations on backslash-separated image paths.
std::u16string_view ParentPath(std::u16string_view path);
std::u16string_view FileNamePart(std::u16string_view path);
std::u16string_view Extension(std::u16string_view path);

// Text helpers.
std::u16string UpperCase(std::u16string_view text);  // ASCII and Latin-1 letters
std::u16string FromUtf8(std::string_view bytes);     // invalid bytes become U+FFFD
std::string ToUtf8(std::u16string_view text);

// A Linux file name made fit for the image: '\' and the characters Windows refuses in names
// (: * ? " < > | and controls) become '_'.
std::u16string LinuxNameForImage(std::string_view nameBytes);

}  // namespace orvane::montu
