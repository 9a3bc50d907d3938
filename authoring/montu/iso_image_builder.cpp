/*
 * Lays out an ISO 9660 tree and a Joliet tree from an IsoFileNode list, and builds their volume
 * descriptors. BuildFileSystem finds the list's head and runs Layout. Layout places records depth
 * first in list order, packs each folder's records into sectors, and numbers folders for the path
 * tables. Once the table sizes are known, it shifts Joliet and file extents to their final
 * sectors, then writes both directory areas and stores extents and record positions back into the
 * nodes. The areas and tables stay in member buffers that SectorMap measures. Tables are built
 * little-endian; the Swap methods turn them into big-endian type M form. WriteVolumeDescriptor
 * fills descriptor_ anew on each call.
 */
#include "authoring/montu/iso_image_builder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace orvane::montu {

namespace {

// The "." and ".." records: 33 fixed bytes plus a one-byte name.
constexpr std::uint32_t kDotRecordLength = 34;

void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
void PutBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
void PutBoth32(std::uint8_t* p, std::uint32_t v)
{
    // Both-byte order: the little-endian copy first, then the big-endian copy.
    PutLe32(p, v);
    PutBe32(p + 4, v);
}
void PutBoth16(std::uint8_t* p, std::uint16_t v)
{
    // Same both-byte order for 16 bits in four bytes: e.g. 1 gives 01 00 00 01.
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t SectorsFor(std::uint64_t bytes)
{
    // Rounds up; a zero-byte file takes no sectors and so adds nothing to the data area.
    return static_cast<std::uint32_t>((bytes + kSectorSize - 1) / kSectorSize);
}

std::string IsoName(const IsoFileNode& node)
{
    std::string out;
    // Any non-ASCII unit becomes '_'. Files get the version suffix ";1", folders none.
    for (char16_t c : UpperCase(node.shortName)) out += c < 0x80 ? static_cast<char>(c) : '_';
    if (!node.IsFolder()) out += ";1";
    return out;
}

std::string JolietName(const IsoFileNode& node)
{
    // Built from the stored image path, not the short name. It is cut to 255 units, ";1" is added
    // for files, and the whole is cut to 110 keeping the extension. ";1" rides with the extension:
    // "REPORT.TXT;1". The result is big-endian UCS-2, two bytes per unit, so twelve units take 24
    // bytes.
    std::u16string name(FileNamePart(node.imagePath).substr(0, 255));
    if (!node.IsFolder()) name += u";1";
    name = TruncateKeepExtension(name, 110);
    std::string out;
    out.reserve(name.size() * 2);
    for (char16_t c : name) {
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
    }
    return out;
}

std::uint32_t RecordLength(std::size_t nameLength)
{
    // Example: a 7-byte name gives 40; an 8-byte name gives 41, padded to 42.
    const auto len = static_cast<std::uint32_t>(33 + nameLength);
    return len + (len & 1);
}

void PutRecord(std::uint8_t* p, std::uint32_t extent, std::uint32_t dataLength,
               const std::uint8_t date[7], std::uint8_t flags, std::string_view name)
{
    // ISO 9660 directory record: length byte, extent and data length in both byte orders, 7-byte
    // date, flags, volume sequence number 1, then name length and name. The memset zeroes the
    // extended-attribute length and the padding byte.
    const std::uint32_t len = RecordLength(name.size());
    std::memset(p, 0, len);
    p[0] = static_cast<std::uint8_t>(len);
    PutBoth32(p + 2, extent);
    PutBoth32(p + 10, dataLength);
    std::memcpy(p + 18, date, 7);
    p[25] = flags;
    PutBoth16(p + 28, 1);
    p[32] = static_cast<std::uint8_t>(name.size());
    std::memcpy(p + 33, name.data(), name.size());
}

// A record fits in its sector only when it ends strictly before the sector's end.
std::uint32_t PlaceRecord(std::uint32_t& pos, std::uint32_t length)
{
    // Example: a 48-byte record at a position 48 bytes short of a sector end would end exactly at
    // the end, so it moves to the next sector's start.
    if (pos % kSectorSize + length >= kSectorSize) pos = (pos / kSectorSize + 1) * kSectorSize;
    const std::uint32_t at = pos;
    pos += length;
    return at;
}

// Appends one type L path-table entry, growing the table area the way its sector count is
// defined (one sector whenever the entry might reach the allocated end).
void AppendPathEntry(std::vector<std::uint8_t>& table, std::uint32_t& used, std::string_view name,
                     std::uint32_t extent, std::uint16_t parentNumber)
{
    const auto nl = static_cast<std::uint32_t>(name.size());
    // Example: in a 2048-byte table with 2030 used, an 8-byte name tests 2030+8+9+1=2048, so the
    // table grows a sector even though the 16-byte entry would end at 2046.
    if (used + nl + 9 + ((nl & 1) == 0 ? 1 : 0) >= table.size())
        table.resize(table.size() + kSectorSize, 0);
    std::uint8_t* p = table.data() + used;
    p[0] = static_cast<std::uint8_t>(nl);
    p[1] = 0;
    PutLe32(p + 2, extent);
    p[6] = static_cast<std::uint8_t>(parentNumber);
    p[7] = static_cast<std::uint8_t>(parentNumber >> 8);
    std::memcpy(p + 8, name.data(), nl);
    // Each entry is 8 bytes plus the name, padded to even; the root's one-byte name makes a
    // 10-byte entry.
    used += 8 + nl + (nl & 1);
}

void SwapTable(std::vector<std::uint8_t>& table, std::uint32_t used)
{
    std::uint32_t at = 0;
    // Turns type L entries into type M in place by reversing the extent's four bytes and the
    // parent number's two; names are untouched. Running it twice restores the table. A zero name
    // length stops the walk.
    while (at + 8 <= used) {
        std::uint8_t* p = table.data() + at;
        std::swap(p[2], p[5]);
        std::swap(p[3], p[4]);
        std::swap(p[6], p[7]);
        const std::uint32_t nl = p[0];
        if (nl == 0) break;
        at += 8 + nl + (nl & 1);
    }
}

void PutUcs2(std::uint8_t* p, std::u16string_view text)
{
    for (char16_t c : text) {
        *p++ = static_cast<std::uint8_t>(c >> 8);
        *p++ = static_cast<std::uint8_t>(c & 0xFF);
    }
}
void PutUcs2Blanks(std::uint8_t* p, int count)
{
    for (int i = 0; i < count; ++i) {
        p[2 * i] = 0;
        p[2 * i + 1] = 0x20;
    }
}

int ZoneOffset(const std::tm& t)
{
    // tm_gmtoff (POSIX) is seconds east of UTC. The field counts 15-minute steps from -48 to +52,
    // so one hour east gives 4.
    const long quarters = t.tm_gmtoff / 900;
    return static_cast<int>(std::clamp<long>(quarters, -48, 52));
}

}  // namespace

std::uint32_t VolumeSizeFor(std::uint32_t total)
{
    // Example: with total above the minimum, 301 sectors round up to 304; the result is a multiple
    // of 16 and never below kMinVolumeSectors.
    const std::uint64_t v = std::max<std::uint32_t>(total, kMinVolumeSectors);
    return static_cast<std::uint32_t>((v + 15) / 16 * 16);
}

bool LocalTime(std::int64_t seconds, std::tm& out)
{
    const auto t = static_cast<std::time_t>(seconds);
    // A time that doesn't fit time_t fails here rather than wrapping, and the caller falls back to
    // a fixed date.
    if (static_cast<std::int64_t>(t) != seconds) return false;
    return localtime_r(&t, &out) != nullptr;
}

void EncodeRecordDate(const std::tm& local, std::uint8_t out[7])
{
    // The record holds years 1900 to 2155.
    const long long year = std::clamp<long long>(local.tm_year, 0, 255);
    // tm_year already counts years since 1900, as the record does; the month is made 1-based.
    out[0] = static_cast<std::uint8_t>(year);
    out[1] = static_cast<std::uint8_t>(local.tm_mon + 1);
    out[2] = static_cast<std::uint8_t>(local.tm_mday);
    out[3] = static_cast<std::uint8_t>(local.tm_hour);
    out[4] = static_cast<std::uint8_t>(local.tm_min);
    out[5] = static_cast<std::uint8_t>(local.tm_sec);
    // The signed zone offset is stored as a two's-complement byte.
    out[6] = static_cast<std::uint8_t>(static_cast<std::int8_t>(ZoneOffset(local)));
}

void EncodeDescriptorDate(const std::tm& local, std::uint8_t out[17])
{
    // Sixteen ASCII digits with hundredths fixed at "00", then the zone byte. Each part is clamped
    // so snprintf always yields exactly 16 digits; its terminating NUL is not copied.
    const long long year = std::clamp<long long>(local.tm_year + 1900LL, 1, 9999);
    char digits[24];
    std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d00", static_cast<int>(year),
                  std::clamp(local.tm_mon + 1, 1, 12), std::clamp(local.tm_mday, 1, 31),
                  std::clamp(local.tm_hour, 0, 23), std::clamp(local.tm_min, 0, 59),
                  std::clamp(local.tm_sec, 0, 59));
    std::memcpy(out, digits, 16);
    out[16] = static_cast<std::uint8_t>(static_cast<std::int8_t>(ZoneOffset(local)));
}

struct IsoImageBuilder::Folder {
    struct Entry {
        IsoFileNode* node = nullptr;
        int folder = -1;  // index of the folder this entry opens
        std::uint32_t isoPos = 0, jolietPos = 0, fileExtent = 0;
        std::string isoName, jolietName;
    };
    IsoFileNode* node = nullptr;  // null: the root
    // Index of the parent in the folders vector. The root's is 0, itself, so the root's ".." names
    // the root.
    int parent = 0;
    std::vector<Entry> entries;
    std::vector<int> subfolders;
    // A folder takes at least one sector, since "." and ".." are always there.
    std::uint32_t isoSectors = 1, jolietSectors = 1;
    std::uint32_t isoExtent = 0, jolietExtent = 0;  // Joliet relative to the ISO start (19)
    // Path-table number, the root 1; parents are named by it.
    int number = 0;
};

IsoImageBuilder::IsoImageBuilder() { std::memset(descriptor_, 0, sizeof descriptor_); }
IsoImageBuilder::~IsoImageBuilder() = default;

void IsoImageBuilder::Reset()
{
    // All counters start at kFirstDirSector, so file extents counted during placement are offsets
    // from there until the data shift is added.
    isoDirCounter_ = jolietDirCounter_ = fileExtentCounter_ = kFirstDirSector;
    isoArea_ = {};
    jolietArea_ = {};
    isoTable_ = {};
    jolietTable_ = {};
    isoTableLength_ = jolietTableLength_ = 0;
    dataOrder_.clear();
    unplaced_.clear();
}

VolumeSectorMap IsoImageBuilder::SectorMap() const
{
    VolumeSectorMap m;
    const auto i = static_cast<std::uint32_t>(isoArea_.size() / kSectorSize);
    const auto p1 = static_cast<std::uint32_t>(isoTable_.size() / kSectorSize);
    const auto j = static_cast<std::uint32_t>(jolietArea_.size() / kSectorSize);
    const auto p2 = static_cast<std::uint32_t>(jolietTable_.size() / kSectorSize);
    // Areas follow one another: ISO directories, ISO tables L then M of equal size, Joliet
    // directories, Joliet tables L and M, then data, the same order ShiftsFor uses.
    m.l1 = kFirstDirSector + i;
    m.m1 = m.l1 + p1;
    m.jolietDir = m.m1 + p1;
    m.l2 = m.jolietDir + j;
    m.m2 = m.l2 + p2;
    m.data = m.m2 + p2;
    return m;
}

std::uint32_t IsoImageBuilder::BuildFileSystem(IsoFileNode* list, const std::tm& buildTime)
{
    error_ = 0;
    nextDataOrder_ = 0;
    total_ = 0;
    Reset();
    try {
        IsoFileNode* head = list;
        // Whichever node is passed, layout starts from the list's real head.
        if (head && head->list) head = head->list->Head();
        while (head && head->prev) head = head->prev;
        total_ = Layout(head, buildTime);
    } catch (const std::bad_alloc&) {
        // On allocation failure the result is 0, error_ is 1 and the buffers are emptied; node
        // fields already written stay as they are.
        error_ = 1;
        Reset();
        total_ = 0;
    }
    return total_;
}

// The layout in steps. Directory extents are first counted from the first directory sector as if
// each tree stood there alone, file extents likewise; once the path tables are sized, two shifts
// move them to their final places (see LayoutShifts).
std::uint32_t IsoImageBuilder::Layout(IsoFileNode* head, const std::tm& buildTime)
{
    // Placements are cleared first, since PlaceRecords skips any node whose dataOrder is already
    // set.
    ResetLayoutFields(head);
    // Folder 0 is the root, with a null node; top-level nodes are those whose parent is null.
    std::vector<Folder> folders(1);
    PlaceRecords(folders, 0, head);
    CollectUnplaced(head);
    const DirectorySectors sectors = PackDirectories(folders);
    BuildPathTables(folders);
    const LayoutShifts shifts = ShiftsFor(sectors);
    MoveJolietPathTableExtents(shifts.joliet);
    WriteDirectoryAreas(folders, sectors, shifts, buildTime);
    // The file counter started at kFirstDirSector, so adding the data shift gives the sector just
    // past the last file: the volume's total.
    return fileExtentCounter_ + shifts.data;
}

// Records in list order, depth first: a subfolder is laid out as soon as its record is placed, so
// folders (and data) come in pre-order.
void IsoImageBuilder::PlaceRecords(std::vector<Folder>& folders, int fi, IsoFileNode* start)
{
    // The folder node is read once because emplace_back below may reallocate folders, which is
    // also why folders are held by index.
    IsoFileNode* const folderNode = folders[fi].node;
    // The scan starts at the folder's own node, so only nodes after it in the list are reached as
    // its children. A child listed before its folder stays unplaced and CollectUnplaced gathers
    // it.
    for (IsoFileNode* n = start; n; n = n->next) {
        if (!n->inUse || n->orphaned || n->parent != folderNode || n == folderNode) continue;
        if (n->dataOrder >= 0) continue;  // already placed: a broken parent chain
        // Orders are handed out in pre-order, to folders as well as files, and dataOrder_ keeps
        // the nodes in that order.
        n->dataOrder = nextDataOrder_++;
        dataOrder_.push_back(n);
        Folder::Entry e;
        e.node = n;
        e.isoName = IsoName(*n);
        e.jolietName = JolietName(*n);
        if (n->IsFolder()) {
            const int ci = static_cast<int>(folders.size());
            folders.emplace_back();
            folders[ci].node = n;
            folders[ci].parent = fi;
            e.folder = ci;
            folders[fi].subfolders.push_back(ci);
            folders[fi].entries.push_back(std::move(e));
            PlaceRecords(folders, ci, n);
        } else {
            // Files get consecutive extents in the same pre-order, so file data lies in data
            // order.
            e.fileExtent = fileExtentCounter_;
            fileExtentCounter_ += SectorsFor(n->size);
            folders[fi].entries.push_back(std::move(e));
        }
    }
}

void IsoImageBuilder::CollectUnplaced(IsoFileNode* head)
{
    // In-use nodes no layout reached: orphans, nodes under a broken parent chain, and children
    // listed before their folder.
    for (IsoFileNode* n = head; n; n = n->next)
        if (n->inUse && n->dataOrder < 0) unplaced_.push_back(n);
}

// Packs each folder's records into whole sectors, each tree on its own, and gives every folder its
// extent in each tree, counted from the first directory sector.
IsoImageBuilder::DirectorySectors IsoImageBuilder::PackDirectories(std::vector<Folder>& folders)
{
    for (Folder& f : folders) {
        // Entries start after the "." and ".." records.
        std::uint32_t iso = 2 * kDotRecordLength, joliet = 2 * kDotRecordLength;
        for (auto& e : f.entries) {
            e.isoPos = PlaceRecord(iso, RecordLength(e.isoName.size()));
            e.jolietPos = PlaceRecord(joliet, RecordLength(e.jolietName.size()));
        }
        // A record never ends on a sector boundary, so the position divided by the sector size,
        // plus one, counts the sectors used; an empty folder takes one.
        f.isoSectors = iso / kSectorSize + 1;
        f.jolietSectors = joliet / kSectorSize + 1;
    }
    DirectorySectors sectors;
    for (Folder& f : folders) {
        // Folders sit in pre-order in the vector, so each tree's directories are consecutive in
        // that order.
        f.isoExtent = kFirstDirSector + sectors.iso;
        f.jolietExtent = kFirstDirSector + sectors.joliet;
        sectors.iso += f.isoSectors;
        sectors.joliet += f.jolietSectors;
    }
    // The last directory sector of each tree, counted from kFirstDirSector.
    isoDirCounter_ = kFirstDirSector + sectors.iso - 1;
    jolietDirCounter_ = kFirstDirSector + sectors.joliet - 1;
    return sectors;
}

// Path tables: a folder's subfolders are numbered together, then each one's subtree in turn.
void IsoImageBuilder::BuildPathTables(std::vector<Folder>& folders)
{
    std::vector<int> tableOrder{0};
    folders[0].number = 1;
    int nextNumber = 2;
    // Example: the root is 1 and its subfolders A and B get 2 and 3; A's subfolders then number
    // from 4, and B's follow.
    auto number = [&](auto&& self, int fi) -> void {
        for (int c : folders[fi].subfolders) {
            folders[c].number = nextNumber++;
            tableOrder.push_back(c);
        }
        for (int c : folders[fi].subfolders) self(self, c);
    };
    number(number, 0);

    // Each table starts as one zeroed sector and grows a sector at a time in AppendPathEntry.
    isoTable_.assign(kSectorSize, 0);
    jolietTable_.assign(kSectorSize, 0);
    for (int fi : tableOrder) {
        const Folder& f = folders[fi];
        // The root's parent is itself, so its entry names parent 1.
        const auto parentNumber = static_cast<std::uint16_t>(folders[f.parent].number);
        // The root is named by a single zero byte in both tables.
        std::string isoName(1, '\0'), jolietName(1, '\0');
        if (f.node) {
            isoName = IsoName(*f.node);
            jolietName = JolietName(*f.node);
            f.node->dirNumber = f.number;
            f.node->parentNumber = parentNumber;
        }
        AppendPathEntry(isoTable_, isoTableLength_, isoName, f.isoExtent, parentNumber);
        // Joliet extents are moved to their final place once the tables are sized.
        AppendPathEntry(jolietTable_, jolietTableLength_, jolietName, f.jolietExtent,
                        parentNumber);
    }
}

IsoImageBuilder::LayoutShifts IsoImageBuilder::ShiftsFor(const DirectorySectors& sectors) const
{
    // Tables count in whole allocated sectors; the M copy of each takes the same number as its L
    // table.
    const auto isoTableSectors = static_cast<std::uint32_t>(isoTable_.size() / kSectorSize);
    const auto jolietTableSectors = static_cast<std::uint32_t>(jolietTable_.size() / kSectorSize);
    LayoutShifts shifts;
    // Past the ISO directories and the ISO tables L and M.
    shifts.joliet = sectors.iso + 2 * isoTableSectors;
    // Past everything of both trees: the Joliet directories and tables L and M too.
    shifts.data = shifts.joliet + sectors.joliet + 2 * jolietTableSectors;
    return shifts;
}

void IsoImageBuilder::MoveJolietPathTableExtents(std::uint32_t shift)
{
    std::uint32_t at = 0;
    while (at < jolietTableLength_) {
        std::uint8_t* p = jolietTable_.data() + at;
        // The extent is read little-endian, so this runs while the table is still type L, before
        // any SwapJolietPathTable.
        std::uint32_t extent = p[2] | p[3] << 8 | p[4] << 16 | static_cast<std::uint32_t>(p[5]) << 24;
        PutLe32(p + 2, extent + shift);
        // Steps over the entry exactly as AppendPathEntry laid it out.
        at += 8 + p[0] + (p[0] & 1);
    }
}

// Directory areas with every extent in its final place.
void IsoImageBuilder::WriteDirectoryAreas(std::vector<Folder>& folders, const DirectorySectors& sectors,
                                          const LayoutShifts& shifts, const std::tm& buildTime)
{
    // Each area is exactly its directory sectors long and zeroed, so space past the last record of
    // a sector stays zero.
    isoArea_.assign(static_cast<std::size_t>(sectors.iso) * kSectorSize, 0);
    jolietArea_.assign(static_cast<std::size_t>(sectors.joliet) * kSectorSize, 0);
    std::uint8_t buildDate[7];
    EncodeRecordDate(buildTime, buildDate);
    for (Folder& f : folders) {
        const Folder& parent = folders[f.parent];
        // Offsets into each area subtract kFirstDirSector, since both trees' extents were counted
        // from there; ISO extents are already final, Joliet ones get the shift.
        std::uint8_t* iso = isoArea_.data() + static_cast<std::size_t>(f.isoExtent - kFirstDirSector) * kSectorSize;
        std::uint8_t* joliet =
            jolietArea_.data() + static_cast<std::size_t>(f.jolietExtent - kFirstDirSector) * kSectorSize;
        const std::string_view dot("\0", 1), dotdot("\1", 1);
        // "." names the folder itself and ".." its parent; both carry the build time, the
        // directory flag and a length of whole directory sectors.
        PutRecord(iso, f.isoExtent, f.isoSectors * kSectorSize, buildDate, 0x02, dot);
        PutRecord(iso + kDotRecordLength, parent.isoExtent, parent.isoSectors * kSectorSize,
                  buildDate, 0x02, dotdot);
        PutRecord(joliet, f.jolietExtent + shifts.joliet, f.jolietSectors * kSectorSize, buildDate, 0x02, dot);
        PutRecord(joliet + kDotRecordLength, parent.jolietExtent + shifts.joliet,
                  parent.jolietSectors * kSectorSize, buildDate, 0x02, dotdot);
        if (f.node) {
            // Final extents go back into the folder node, where FindDirByIsoExtent and
            // FindDirByJolietExtent look for them.
            f.node->isoDirExtent = f.isoExtent;
            f.node->jolietDirExtent = f.jolietExtent + shifts.joliet;
        }
        // Record positions are byte offsets from the start of each tree's directory area.
        const std::uint32_t isoBase = (f.isoExtent - kFirstDirSector) * kSectorSize;
        const std::uint32_t jolietBase = (f.jolietExtent - kFirstDirSector) * kSectorSize;
        for (const auto& e : f.entries) {
            IsoFileNode& n = *e.node;
            std::uint8_t date[7];
            std::tm local{};
            // A file time that can't be converted to local time falls back to a fixed date with
            // zone offset 0.
            if (LocalTime(n.time, local)) {
                EncodeRecordDate(local, date);
            } else {
                const std::uint8_t fallback[7] = {100, 1, 1, 1, 1, 1, 0};
                std::memcpy(date, fallback, 7);
            }
            // Flag bit 0x01 hides the entry and 0x02 marks a directory.
            std::uint8_t flags = (n.attributes & kAttrHidden) ? 0x01 : 0x00;
            std::uint32_t isoExtent, jolietExtent, isoLength, jolietLength;
            if (e.folder >= 0) {
                const Folder& sub = folders[e.folder];
                flags |= 0x02;
                isoExtent = sub.isoExtent;
                jolietExtent = sub.jolietExtent + shifts.joliet;
                isoLength = sub.isoSectors * kSectorSize;
                jolietLength = sub.jolietSectors * kSectorSize;
            } else {
                // Both trees point at the same file data, placed after every directory and table.
                isoExtent = jolietExtent = e.fileExtent + shifts.data;
                // Sizes of 4 GiB and more never enter the list; the record holds 32 bits.
                isoLength = jolietLength = static_cast<std::uint32_t>(n.size);
            }
            PutRecord(iso + e.isoPos, isoExtent, isoLength, date, flags, e.isoName);
            PutRecord(joliet + e.jolietPos, jolietExtent, jolietLength, date, flags, e.jolietName);
            n.isoRecordPos = isoBase + e.isoPos;
            n.jolietRecordPos = jolietBase + e.jolietPos;
        }
    }
}

// Both turn a built type L table into type M in place; calling again turns it back.
void IsoImageBuilder::SwapIsoPathTable() { SwapTable(isoTable_, isoTableLength_); }
void IsoImageBuilder::SwapJolietPathTable() { SwapTable(jolietTable_, jolietTableLength_); }

int IsoImageBuilder::WriteVolumeDescriptor(std::string_view volumeId, std::uint32_t volumeSize,
                                           std::uint32_t pathTableLength,
                                           std::uint32_t typeLSector,
                                           std::uint32_t optionalLSector,
                                           std::uint32_t typeMSector,
                                           std::uint32_t optionalMSector,
                                           const std::tm& creation, const std::tm& modification,
                                           int type, const std::uint8_t* rootRecord)
{
    std::uint8_t* d = descriptor_;
    // The descriptor is zeroed on each call. Every type starts with "CD001" and version 1; the
    // terminator, type 255, holds nothing more.
    std::memset(d, 0, kSectorSize);
    std::memcpy(d + 1, "CD001", 5);
    d[6] = 1;
    if (type == kTerminatorDescriptor) {
        d[0] = 255;
        return 0;
    }
    const bool joliet = type == kJolietDescriptor;
    // Type 1 is the primary descriptor, type 2 the supplementary (Joliet) one.
    d[0] = joliet ? 2 : 1;

    auto blanks = [&](int offset, int count) { std::memset(d + offset, 0x20, count); };
    auto text = [&](int offset, int size, std::string_view s) {
        blanks(offset, size);
        std::memcpy(d + offset, s.data(), std::min<std::size_t>(s.size(), size));
    };
    if (joliet) {
        PutUcs2Blanks(d + 8, 15);
        // Each byte of volumeId becomes one UCS-2 unit, and only the first five are written.
        std::u16string id(volumeId.begin(), volumeId.end());
        PutUcs2(d + 40, id.substr(0, 5));
        PutUcs2Blanks(d + 40 + 12, 9);
        // The "%/E" escape sequence marks the supplementary descriptor as UCS-2 level 3, the
        // Joliet form.
        std::memcpy(d + 88, "%/E", 3);
        for (int field : {190, 318, 446}) PutUcs2Blanks(d + field, 63);
        PutUcs2(d + 574, u"MONTU CREATOR");
        PutUcs2Blanks(d + 574 + 26, 50);
        for (int field : {702, 739, 776}) {
            PutUcs2Blanks(d + field, 17);
            d[field + 36] = 0x20;
        }
    } else {
        // Blank-padded ASCII fields: system and volume identifiers (32 each), three 128-byte
        // identifiers from 190, the application identifier at 574, and three 37-byte file
        // identifiers from 702.
        blanks(8, 32);
        text(40, 32, volumeId);
        blanks(190, 3 * 128);
        text(574, 128, "MONTU CREATOR");
        blanks(702, 3 * 37);
    }
    // Volume space size, set size 1, sequence number 1, logical block size and path table size,
    // followed by the L table sectors little-endian and the M table sectors big-endian.
    PutBoth32(d + 80, volumeSize);
    PutBoth16(d + 120, 1);
    PutBoth16(d + 124, 1);
    PutBoth16(d + 128, static_cast<std::uint16_t>(kSectorSize));
    PutBoth32(d + 132, pathTableLength);
    PutLe32(d + 140, typeLSector);
    PutLe32(d + 144, optionalLSector);
    PutBe32(d + 148, typeMSector);
    PutBe32(d + 152, optionalMSector);
    // The root's "." record is copied into the descriptor's 34-byte root directory record field.
    if (rootRecord) std::memcpy(d + 156, rootRecord, kDotRecordLength);
    EncodeDescriptorDate(creation, d + 813);
    EncodeDescriptorDate(modification, d + 830);
    // Expiration and effective dates are all '0' digits with the zone byte left zero by the
    // memset, meaning not specified.
    for (int field : {847, 864}) std::memset(d + field, '0', 16);
    // File structure version 1.
    d[881] = 1;
    return 0;
}

}  // namespace orvane::montu
