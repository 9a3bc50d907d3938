/*
 * Keeps a disc image's files and folders as one doubly linked list of nodes. The owning list
 * always holds a head node and a tail hint that is advanced lazily, plus counted indexes of image
 * paths, short names and requested folder paths. SetNodeFile fills a node: it drops the node's old
 * index entries, resolves its folder, numbers the path on a clash, derives an 8.3 short name
 * numbered on a clash, then records the node in the indexes. Unlinking a folder orphans its
 * children through their parent links. The remaining functions are free-standing naming rules,
 * backslash path splitting, Latin-1 upper-casing and UTF-8/UTF-16 conversion.
 */
#include "authoring/montu/iso_file_node.h"

#include <algorithm>
#include <new>

namespace orvane::montu {

namespace {

// Finds the first node from any node: through the owning list's head when there is one, otherwise
// by walking prev links. Null stays null.
IsoFileNode* HeadOf(const IsoFileNode* node)
{
    if (!node) return nullptr;
    if (node->list) return node->list->Head();
    while (node->prev) node = node->prev;
    return const_cast<IsoFileNode*>(node);
}

// Blanks the names and the membership (in use, parent link, orphan mark) but leaves links,
// attributes, size and layout fields alone. Index entries must be dropped before this runs,
// because Forget is keyed by the texts erased here. The shrink_to_fit calls give the path buffers
// back.
void ClearTexts(IsoFileNode* node)
{
    node->imagePath.clear();
    node->imagePath.shrink_to_fit();
    node->sourcePath.clear();
    node->sourcePath.shrink_to_fit();
    node->shortName.clear();
    node->requestedKey.clear();
    node->inUse = false;
    node->parent = nullptr;
    node->orphaned = false;
}

// Index of the last path component's start (after the last backslash).
std::size_t LastComponentStart(std::u16string_view path)
{
    const auto slash = path.rfind(u'\\');
    return slash == std::u16string_view::npos ? 0 : slash + 1;
}

// The numbered variant of a path: the number's digits overwrite the characters just before the
// last component's dot (or its last characters without a dot). They never reach past the start
// of the last component: when they are longer than the name, they replace all of it.
std::u16string NumberedVariant(std::u16string_view path, int number)
{
    // Example: "\DIR\REPORT.TXT" with 12 gives start 5 and baseLen 6, so "REPO" plus "12" plus
    // ".TXT" make "\DIR\REPO12.TXT". With 0 the result is "\DIR\REPOR0.TXT", and "\AB" with 123
    // becomes "\123".
    const std::string digits = std::to_string(number);
    const std::size_t start = LastComponentStart(path);
    const std::u16string_view last = path.substr(start);
    const auto dot = last.rfind(u'.');
    const std::size_t baseEnd = start + (dot == std::u16string_view::npos ? last.size() : dot);
    const std::size_t baseLen = baseEnd - start;
    std::u16string out(path.substr(0, start));
    if (digits.size() >= baseLen) {
        out.append(digits.begin(), digits.end());
    } else {
        out.append(path.substr(start, baseLen - digits.size()));
        out.append(digits.begin(), digits.end());
    }
    out.append(path.substr(baseEnd));
    return out;
}

bool ShortNameBad(char16_t c)
{
    // The dot is on the list, so a second dot inside an extension turns into '_' in the short
    // name.
    if (c < 0x20) return true;
    switch (c) {
    // clang-format off
    case u'"': case u'*': case u'+': case u',': case u'.': case u'/': case u':': case u';':
    case u'<': case u'=': case u'>': case u'?': case u'[': case u'\\': case u']': case u'|':
        // clang-format on
        return true;
    default:
        return false;
    }
}

void AppendUtf8(std::string& out, char32_t c)
{
    // UTF-8 by range: one byte below 0x80, two below 0x800, three below 0x10000, four above.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

// ---- the list -------------------------------------------------------------------------------

IsoFileList::IsoFileList() : head_(new IsoFileNode), tail_(head_) { head_->list = this; }

// ClearNodeList deletes every node but the head and blanks it. The head is freed only here.
IsoFileList::~IsoFileList()
{
    ClearNodeList(head_);
    delete head_;
}

// tail_ always names a live node of this list, because NodeLeaving and NodeJoined move it. Walking
// forward from it reaches the true end, so repeated appends don't walk from the head each time.
IsoFileNode* IsoFileList::Tail() const
{
    while (tail_->next) tail_ = tail_->next;
    return tail_;
}

// Runs before the node's links are cut, so prev and next still name its neighbours.
void IsoFileList::NodeLeaving(IsoFileNode* node)
{
    // The tail is only a starting point for the walk forward: any live node will do.
    if (node == tail_) tail_ = node->prev ? node->prev : node->next;
}

void IsoFileList::NodeJoined(IsoFileNode* node)
{
    // A node inserted right after the remembered tail becomes the tail. One inserted elsewhere
    // lies before it and changes nothing.
    if (node->prev == tail_) tail_ = node;
}

void IsoFileList::Index::Remember(IsoFileNode* node)
{
    // These are counts, not flags. Two nodes sharing a name (a short name kept past the last
    // number) each hold one count, and the name stays taken until both leave. Keys are
    // upper-cased, so clash checks ignore ASCII and Latin-1 letter case.
    ++paths[UpperCase(node->imagePath)];
    ++shortNames[node->shortName];
    // emplace keeps the first folder filed under a requested path; a later folder asking for the
    // same path doesn't replace it.
    if (node->IsFolder() && !node->requestedKey.empty())
        folders.emplace(node->requestedKey, node);
}

void IsoFileList::Index::Forget(IsoFileNode* node)
{
    // Only nodes in use were remembered, so a blank node has nothing to drop.
    if (!node->inUse) return;
    auto drop = [](std::unordered_map<std::u16string, int>& m, const std::u16string& key) {
        auto it = m.find(key);
        // A count that reaches zero erases its key, so a plain count() lookup means "taken".
        if (it != m.end() && --it->second <= 0) m.erase(it);
    };
    drop(paths, UpperCase(node->imagePath));
    drop(shortNames, node->shortName);
    if (node->IsFolder()) {
        auto it = folders.find(node->requestedKey);
        // The entry goes only when it maps to this very node, since emplace may have kept another
        // folder under the key.
        if (it != folders.end() && it->second == node) folders.erase(it);
    }
    // A number handed out before may be free again.
    pathHint.clear();
    shortHint.clear();
}

void IsoFileList::Index::Clear()
{
    paths.clear();
    shortNames.clear();
    folders.clear();
    pathHint.clear();
    shortHint.clear();
}

IsoFileNode* InsertNodeAfter(IsoFileNode* node)
{
    // The new node is blank and not in use. It joins the same list, and NodeJoined moves the tail
    // hint when the node lands right after it.
    auto* fresh = new IsoFileNode;
    fresh->list = node->list;
    fresh->prev = node;
    fresh->next = node->next;
    if (node->next) node->next->prev = fresh;
    node->next = fresh;
    if (fresh->list) fresh->list->NodeJoined(fresh);
    return fresh;
}

void UnlinkNode(IsoFileNode* node)
{
    IsoFileList* list = node->list;
    // Forget runs first because it reads the path, short name and inUse flag that ClearTexts
    // erases below.
    if (list) list->NameIndex().Forget(node);
    // Whatever this folder held can no longer be reached by a layout.
    if (node->inUse && node->IsFolder()) {
        // Children are found by their parent link over the whole list, whatever their path text
        // says. They stay in the list but no layout places them.
        for (IsoFileNode* n = HeadOf(node); n; n = n->next)
            if (n->parent == node) {
                n->parent = nullptr;
                n->orphaned = true;
            }
    }
    ClearTexts(node);
    IsoFileNode* prev = node->prev;
    IsoFileNode* next = node->next;
    const bool isHead = list && list->Head() == node;
    // A lone head stays in place as the tail hint, so it skips NodeLeaving. Every other node moves
    // the hint off itself before it is deleted.
    if (list && (!isHead || next)) list->NodeLeaving(node);
    if (prev) prev->next = next;
    if (next) next->prev = prev;
    node->prev = node->next = nullptr;
    if (isHead) {
        // The next node becomes the head, so the list never loses its head.
        if (next) {
            list->SetHead(next);
            delete node;
        }
        // A lone head stays allocated, blank: the empty list.
        return;
    }
    delete node;
}

void ClearNodeList(IsoFileNode* node)
{
    IsoFileNode* head = HeadOf(node);
    if (!head) return;
    IsoFileNode* tail = head;
    while (tail->next) tail = tail->next;
    // Deletes from the end back toward the head. The head survives blank, with its data order and
    // status reset and the tail hint and every index emptied: the empty list.
    while (tail != head) {
        IsoFileNode* prev = tail->prev;
        delete tail;
        tail = prev;
    }
    ClearTexts(head);
    head->next = head->prev = nullptr;
    if (head->list) head->list->ResetTail();
    head->dataOrder = -1;
    head->status = kNodeFilled;
    if (head->list) head->list->NameIndex().Clear();
}

int CountUsedNodes(const IsoFileNode* node)
{
    // Counts over the whole list from its head, whichever node is passed.
    int count = 0;
    for (const IsoFileNode* n = HeadOf(node); n; n = n->next)
        if (n->inUse) ++count;
    return count;
}

IsoFileNode* GetNodeAt(const IsoFileNode* node, int n)
{
    // Positions count every node from the head, blank ones too; an n past the end gives null.
    if (n < 0) return nullptr;
    IsoFileNode* p = HeadOf(node);
    while (p && n-- > 0) p = p->next;
    return p;
}

IsoFileNode* FindNodeByDataOrder(const IsoFileNode* node, int n)
{
    const int k = CountUsedNodes(node);
    // -1 marks nodes no layout placed: never a match.
    if (n < 0 || n > k) return nullptr;
    IsoFileNode* p = HeadOf(node);
    for (int i = 0; p && i < k; ++i, p = p->next)
        if (p->inUse && p->dataOrder == n) return p;
    return nullptr;
}

IsoFileNode* FindDirByIsoExtent(const IsoFileNode* node, std::uint32_t extent)
{
    // Returns the first in-use folder whose ISO directory starts at that sector. Extents are set
    // by a layout and zeroed by ResetLayoutFields.
    for (IsoFileNode* p = HeadOf(node); p; p = p->next)
        if (p->inUse && p->IsFolder() && p->isoDirExtent == extent) return p;
    return nullptr;
}

IsoFileNode* FindDirByJolietExtent(const IsoFileNode* node, std::uint32_t extent)
{
    // Same search as above, against the Joliet directory extent, which the layout stores already
    // shifted to its final sector.
    for (IsoFileNode* p = HeadOf(node); p; p = p->next)
        if (p->inUse && p->IsFolder() && p->jolietDirExtent == extent) return p;
    return nullptr;
}

void ResetLayoutFields(IsoFileNode* node)
{
    // Every node, in use or not, loses its placement, so a node a new layout no longer reaches
    // keeps no stale extents or order.
    for (IsoFileNode* p = HeadOf(node); p; p = p->next) {
        p->isoDirExtent = p->jolietDirExtent = 0;
        p->isoRecordPos = p->jolietRecordPos = 0;
        // Only a layout that reaches a node gives it a place in the data.
        p->dataOrder = -1;
    }
}

namespace {

// Puts the node in its folder: `parent`, or else the folder added before that the path's folder
// part names. Returns the path the node takes there, the folder's final path plus the name part;
// a path naming a folder the list doesn't hold leaves the node orphaned.
std::u16string PlaceInFolder(IsoFileNode* node, std::u16string imagePath, IsoFileNode* parent,
                             const IsoFileList::Index* index)
{
    // Example: "\DOCS\A.TXT" without a parent looks up "\DOCS". If that folder's stored path
    // became "\DOCS0" after a clash, the node takes "\DOCS0\A.TXT". A top-level path such as
    // "\A.TXT" has an empty folder part and is never orphaned.
    const std::u16string_view folderPart = ParentPath(imagePath);
    // Without an index (the node is in no list) there is no lookup, so a path with a folder part
    // and no parent is orphaned.
    if (!parent && !folderPart.empty() && index) {
        auto it = index->folders.find(UpperCase(folderPart));
        if (it != index->folders.end()) parent = it->second;
    }
    if (parent) {
        std::u16string path = parent->imagePath;
        path += u'\\';
        path += FileNamePart(imagePath);
        imagePath = std::move(path);
    } else if (!folderPart.empty()) {
        // Names a folder that is not in the list: no layout will reach it.
        node->orphaned = true;
    }
    node->parent = parent;
    return imagePath;
}

// When the sanitised path `work`, or the path as passed, is taken already, the node takes the
// lowest numbered variant of `work` still free (and `work` becomes it). False when none is left.
bool NumberOnClash(IsoFileNode* node, std::u16string& work, IsoFileList::Index& index)
{
    std::u16string key = UpperCase(work);
    // The path as passed counts too: two equal names holding characters the image replaces
    // would otherwise both be kept, as duplicates.
    if (!index.paths.count(key) && !index.paths.count(UpperCase(node->imagePath))) return true;
    const std::u16string original = work;
    const std::u16string originalKey = key;
    int number = 0;
    // The hint starts the search after the last number handed out for this name. Forget clears the
    // hints whenever a node leaves, because a freed path can make a lower number free again.
    if (auto h = index.pathHint.find(originalKey); h != index.pathHint.end()) number = h->second;
    bool found = false;
    // Numbers 0 through kMaxPathNumber are tried in turn; when all are taken the call reports
    // failure.
    for (; number <= kMaxPathNumber; ++number) {
        work = NumberedVariant(original, number);
        key = UpperCase(work);
        if (!index.paths.count(key)) {
            found = true;
            break;
        }
    }
    if (!found) return false;
    index.pathHint[originalKey] = number + 1;
    // Only a clash replaces the stored path. Without one, the node keeps the path as given after
    // folder placement, and the sanitised work serves only for the short name.
    node->imagePath = work;
    return true;
}

// The short name of `name`, numbered while it clashes with one the list holds.
std::u16string FreeShortName(std::u16string_view name, IsoFileList::Index* index)
{
    // Number 0 gives the plain 8.3 name; "~1" onward is tried only when that name is taken, e.g.
    // "LONG_FIL.TXT" taken gives "LONG_F~1.TXT".
    std::u16string shortName = MakeShortName(name, 0);
    if (!index || !index->shortNames.count(shortName)) return shortName;
    const std::u16string hintKey = shortName;
    int number = 1;
    if (auto h = index->shortHint.find(hintKey); h != index->shortHint.end()) number = h->second;
    for (; number <= kMaxShortNumber; ++number) {
        shortName = MakeShortName(name, number);
        if (!index->shortNames.count(shortName)) break;
    }
    // Past the last number the last name stays, clash or not.
    if (number > kMaxShortNumber) {
        number = kMaxShortNumber;
        shortName = MakeShortName(name, number);
    }
    // The hint points past the number just used, so the next clash on the same plain name starts
    // there.
    index->shortHint[hintKey] = number + 1;
    return shortName;
}

// The file's own data; an ELF file takes whole size units.
void SetFileData(IsoFileNode* node, std::uint64_t size, std::int64_t time, std::string sourcePath)
{
    // Example: an ELF file of 100000 bytes is recorded as two units, 131072 bytes; size 0 stays 0.
    // The extension test is case-blind through UpperCase.
    node->size = size;
    node->time = time;
    node->sourcePath = std::move(sourcePath);
    if (UpperCase(Extension(node->imagePath)) == u"ELF")
        node->size = (size + kElfSizeUnit - 1) / kElfSizeUnit * kElfSizeUnit;
}

}  // namespace

IsoFileNode* SetNodeFile(IsoFileNode* node, std::u16string imagePath, std::uint64_t size,
                         std::int64_t time, std::uint32_t attributes, std::string sourcePath,
                         IsoFileNode* parent)
{
    IsoFileList::Index* index = node->list ? &node->list->NameIndex() : nullptr;
    // The old entries go before ClearTexts erases the texts they are keyed by.
    if (index) index->Forget(node);
    ClearTexts(node);
    try {
        // Keeps the full requested path before any placement or numbering, so later nodes naming
        // this folder by path find it through the folders index.
        node->requestedKey = UpperCase(imagePath);
        imagePath = PlaceInFolder(node, std::move(imagePath), parent, index);
        node->attributes = attributes;  // the index files folders by it

        std::u16string work = imagePath;
        // The sanitised copy is what clash checks and the short name use.
        SanitizeIsoName(work);
        node->imagePath = std::move(imagePath);
        if (index && !NumberOnClash(node, work, *index)) {
            // A node with no free name is blanked and not in use, so it holds no index entries.
            ClearTexts(node);
            node->status = kNodeNoFreeName;
            return nullptr;
        }
        node->shortName = FreeShortName(FileNamePart(work), index);
        SetFileData(node, size, time, std::move(sourcePath));
        // The node is marked in use and remembered only once every name is final, so a failure
        // above leaves nothing counted.
        node->inUse = true;
        node->status = kNodeFilled;
        if (index) index->Remember(node);
        return node;
    } catch (const std::bad_alloc&) {
        ClearTexts(node);
        node->status = kNodeOutOfMemory;
        return nullptr;
    }
}

// ---- naming rules ---------------------------------------------------------------------------

int SanitizeIsoName(std::u16string& text)
{
    int replaced = 0;
    for (char16_t& c : text) {
        // Kept: space, '!', '"', '%' through '?', A–Z, a–z, '_' and backslash. Everything else,
        // such as '#', '$', '@', brackets and any non-ASCII unit, becomes '_', and the number of
        // replacements is returned.
        const bool ok = c == u' ' || c == u'!' || c == u'"' || (c >= 0x25 && c <= 0x2F) ||
                        (c >= 0x30 && c <= 0x3F) || (c >= u'A' && c <= u'Z') || c == u'_' ||
                        (c >= u'a' && c <= u'z') || c == u'\\';
        if (!ok) {
            c = u'_';
            ++replaced;
        }
    }
    return replaced;
}

int MakeImageName(std::u16string_view sourcePath, std::uint32_t attributes, std::u16string& out)
{
    // Folders keep up to 110 characters and other entries 108. The source path's last component is
    // cut, keeping its extension, then sanitised.
    const std::size_t limit = (attributes & kAttrFolder) ? 110 : 108;
    out = TruncateKeepExtension(FileNamePart(sourcePath), limit);
    return SanitizeIsoName(out);
}

std::u16string MakeShortName(std::u16string_view nameIn, int number)
{
    // At most 260 characters are read; leading backslashes are skipped before the base starts.
    std::u16string_view name = nameIn.substr(0, std::min<std::size_t>(nameIn.size(), 260));
    std::size_t i = 0;
    while (i < name.size() && name[i] == u'\\') ++i;
    const std::u16string upper = UpperCase(name);
    // Spaces become '_' outright; every other character is upper-cased first and then screened by
    // ShortNameBad.
    auto mapped = [&](std::size_t at) -> char16_t {
        if (name[at] == u' ') return u'_';
        const char16_t c = upper[at];
        return ShortNameBad(c) ? u'_' : c;
    };

    std::u16string base;
    // The base keeps at most eight mapped characters, but the loop runs on to the first dot so the
    // extension is still found after a long base.
    for (; i < name.size() && name[i] != u'.'; ++i)
        if (base.size() < 8) base += mapped(i);

    if (number > 0) {
        const std::string digits = std::to_string(number);
        // Makes room for '~' and the digits within eight characters: "LONG FILE NAME.TXT" with 1
        // has base "LONG_FIL", cut to 6, giving "LONG_F~1"; with 999 it is cut to 4, giving
        // "LONG~999".
        const std::size_t at = std::min<std::size_t>(base.size(), 7 - digits.size());
        base.resize(at);
        base += u'~';
        base.append(digits.begin(), digits.end());
    }

    // Up to three characters after the first dot, spaces dropped. A dot with nothing usable after
    // it adds no dot.
    if (i < name.size() && name[i] == u'.') {
        std::u16string ext;
        for (++i; i < name.size() && ext.size() < 3; ++i) {
            if (name[i] == u' ') continue;
            ext += mapped(i);
        }
        if (!ext.empty()) {
            base += u'.';
            base += ext;
        }
    }
    return base;
}

std::u16string TruncateKeepExtension(std::u16string_view name, std::size_t n)
{
    // Example: "verylongname.jpeg" with n 10 keeps ".jpeg" and five base characters, giving
    // "veryl.jpeg". An extension as long as n is cut to n-1 characters, leaving one base
    // character; with no dot or n 0 the name is cut plainly.
    if (name.size() <= n) return std::u16string(name);
    const auto dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || n == 0) return std::u16string(name.substr(0, n));
    std::u16string_view ext = name.substr(dot);
    if (ext.size() >= n) ext = ext.substr(0, n - 1);
    std::u16string out(name.substr(0, n - ext.size()));
    out += ext;
    return out;
}

bool CheckDiscFileName(const std::u16string* name, std::string* reason, std::u16string* repaired,
                       bool strict)
{
    if (!name) {
        if (reason) *reason = " - name is a \"Null\" string";
        return false;
    }
    bool ok = true;
    bool reasoned = false;
    std::u16string copy = *name;
    // Rules run in order, and the first failing rule's reason is kept. Without `repaired`, these
    // first two rules return at once; with it, each fault is replaced by '_' and checking goes on.
    if (!copy.empty() && copy[0] <= u' ') {
        if (reason) *reason = " - the first character in the filename must be alpha-numeric.";
        reasoned = true;
        ok = false;
        if (!repaired) return false;
        copy[0] = u'_';
    }
    // Each pass replaces the first dot of the first ".." and searches again, so "..." becomes
    // "__.".
    for (auto at = copy.find(u".."); at != std::u16string::npos; at = copy.find(u"..")) {
        if (reason) *reason = " - the invalid character sequence \"..\"  is present in the filename";
        reasoned = true;
        ok = false;
        if (!repaired) return false;
        copy[at] = u'_';
    }
    bool bad = false;
    char16_t lastBad = 0;
    // Scans the name as passed, so earlier repairs don't hide characters. Bad: anything below 0x27
    // (controls, space, '!' through '&'), anything past 'z' when strict, and * ? < > | /. The
    // reason shows the last bad character, in UTF-8.
    for (std::size_t i = 0; i < name->size(); ++i) {
        const char16_t c = (*name)[i];
        const bool isBad = c < 0x27 || (strict && c > u'z') || c == u'*' || c == u'?' ||
                           c == u'<' || c == u'>' || c == u'|' || c == u'/';
        if (isBad) {
            bad = true;
            lastBad = c;
            copy[i] = u'_';
        }
    }
    if (bad) {
        ok = false;
        if (reason && !reasoned) {
            std::string shown;
            AppendUtf8(shown, lastBad);
            *reason = " - bad character in filename = '" + shown + "' .";
        }
    }
    if (repaired) *repaired = std::move(copy);
    return ok;
}

// ---- paths and text -------------------------------------------------------------------------

std::u16string_view ParentPath(std::u16string_view path)
{
    // Example: "\DIR\A" gives "\DIR"; "\A" and "A" give the empty path, the top level.
    const auto slash = path.rfind(u'\\');
    if (slash == std::u16string_view::npos || slash == 0) return {};
    return path.substr(0, slash);
}

std::u16string_view FileNamePart(std::u16string_view path)
{
    return path.substr(LastComponentStart(path));
}

std::u16string_view Extension(std::u16string_view path)
{
    // Only the last component counts, so "\V1.0\README" has no extension.
    const std::u16string_view last = FileNamePart(path);
    const auto dot = last.rfind(u'.');
    if (dot == std::u16string_view::npos) return {};
    return last.substr(dot + 1);
}

std::u16string UpperCase(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out) {
        // ASCII a–z and Latin-1 0xE0–0xFE except 0xF7 move down by 0x20. 0xFF maps to U+0178,
        // outside Latin-1.
        if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
            c = static_cast<char16_t>(c - 0x20);
        else if (c == 0xFF)
            c = 0x178;
    }
    return out;
}

std::u16string FromUtf8(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t c = 0;
        std::size_t len = 0;
        // The lead byte sets the length and its payload bits. A byte matching no pattern (a stray
        // continuation, or 0xF8 and up) leaves len 0 and counts as invalid.
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            len = 4;
        }
        bool valid = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xC0) != 0x80) valid = false;
            else c = (c << 6) | (cb & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values past U+10FFFF and surrogate values; e.g. "\xC0\x80"
        // decodes to 0 with length 2, below the two-byte minimum 0x80.
        if (valid && (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
        if (!valid) {
            out += u'\uFFFD';
            // Only one byte is consumed, so decoding resumes at the next byte; "\xC0\x80" yields
            // two U+FFFD.
            ++i;
            continue;
        }
        // Example: U+1F600 minus 0x10000 is 0xF600, giving units 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += len;
    }
    return out;
}

std::string ToUtf8(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high half followed by a low half is joined into one code point; any lone half has no
        // UTF-8 form and becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string LinuxNameForImage(std::string_view nameBytes)
{
    // Decoding comes first, so invalid UTF-8 bytes are already U+FFFD when the replacements run.
    std::u16string name = FromUtf8(nameBytes);
    for (char16_t& c : name) {
        switch (c) {
        // clang-format off
        case u'\\': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
            // clang-format on
            c = u'_';
            break;
        default:
            if (c < 0x20) c = u'_';
        }
    }
    return name;
}

}  // namespace orvane::montu
