#pragma once
// Lays out an ISO 9660 volume with a Joliet tree over the same file data, from a file list.
// Builds both trees' directory areas and path tables in memory and fills the volume descriptors;
// the caller writes everything in the order of the sector map:
//
//   0-15 system area | 16 primary | 17 Joliet | 18 terminator | 19.. ISO directories (I)
//   | L1 ISO table L (P1) | M1 ISO table M (P1) | J Joliet directories | L2 (P2) | M2 (P2)
//   | D file data in data order | zero sectors up to the volume size

#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

#include "authoring/montu/iso_file_node.h"

namespace orvane::montu {

inline constexpr std::uint32_t kSectorSize = 2048;
inline constexpr std::uint32_t kFirstDirSector = 19;
inline constexpr std::uint32_t kMinVolumeSectors = 600;

// Descriptor types.
inline constexpr int kPrimaryDescriptor = 1;
inline constexpr int kJolietDescriptor = 2;
inline constexpr int kTerminatorDescriptor = 3;

// Sector numbers of a laid-out volume.
struct VolumeSectorMap {
    std::uint32_t isoDir = kFirstDirSector, l1 = 0, m1 = 0, jolietDir = 0, l2 = 0, m2 = 0,
                  data = 0;
};

// The volume size for a layout total: at least 600, then a multiple of 16.
std::uint32_t VolumeSizeFor(std::uint32_t total);

class IsoImageBuilder {
public:
    IsoImageBuilder();
    virtual ~IsoImageBuilder();
    IsoImageBuilder(const IsoImageBuilder&) = delete;
    IsoImageBuilder& operator=(const IsoImageBuilder&) = delete;

    void Reset();

    // Lays out the volume for the list (any node of it) at the given local build time (its
    // tm_gmtoff gives the zone). Returns the total sectors of file system and data, or 0 with
    // Error() set when memory ran out.
    std::uint32_t BuildFileSystem(IsoFileNode* list, const std::tm& buildTime);

    // Fills Descriptor(). `type` 1 primary, 2 Joliet, 3 terminator; `rootRecord` the 34-byte
    // root "." record of the tree (unused for the terminator). Returns 0.
    int WriteVolumeDescriptor(std::string_view volumeId, std::uint32_t volumeSize,
                              std::uint32_t pathTableLength, std::uint32_t typeLSector,
                              std::uint32_t optionalLSector, std::uint32_t typeMSector,
                              std::uint32_t optionalMSector, const std::tm& creation,
                              const std::tm& modification, int type,
                              const std::uint8_t* rootRecord);
    const std::uint8_t* Descriptor() const { return descriptor_; }

    // Turns the type L table into the type M table in place (and back when called again).
    void SwapIsoPathTable();
    void SwapJolietPathTable();

    const std::vector<std::uint8_t>& IsoArea() const { return isoArea_; }
    const std::vector<std::uint8_t>& JolietArea() const { return jolietArea_; }
    const std::vector<std::uint8_t>& IsoPathTable() const { return isoTable_; }
    const std::vector<std::uint8_t>& JolietPathTable() const { return jolietTable_; }
    std::uint32_t IsoPathTableLength() const { return isoTableLength_; }
    std::uint32_t JolietPathTableLength() const { return jolietTableLength_; }
    std::uint32_t Total() const { return total_; }
    int Error() const { return error_; }

    std::uint32_t VolumeSize() const { return VolumeSizeFor(total_); }
    VolumeSectorMap SectorMap() const;
    // The nodes the layout placed, by data order (folders included).
    const std::vector<IsoFileNode*>& DataOrder() const { return dataOrder_; }
    // Nodes in use that no layout walk reached (their folder is not in the list).
    const std::vector<IsoFileNode*>& Unplaced() const { return unplaced_; }

private:
    struct Folder;
    // Sectors of each tree's directories.
    struct DirectorySectors {
        std::uint32_t iso = 0;
        std::uint32_t joliet = 0;
    };
    // What the first layout pass counted from the first directory sector is moved by:
    struct LayoutShifts {
        std::uint32_t joliet = 0;  // Joliet directories: past the ISO directories and tables
        std::uint32_t data = 0;    // file data: past both trees' directories and tables
    };

    // The layout and its steps, in the order it takes them.
    std::uint32_t Layout(IsoFileNode* head, const std::tm& buildTime);
    void PlaceRecords(std::vector<Folder>& folders, int folder, IsoFileNode* start);
    void CollectUnplaced(IsoFileNode* head);
    DirectorySectors PackDirectories(std::vector<Folder>& folders);
    void BuildPathTables(std::vector<Folder>& folders);
    LayoutShifts ShiftsFor(const DirectorySectors& sectors) const;
    void MoveJolietPathTableExtents(std::uint32_t shift);
    void WriteDirectoryAreas(std::vector<Folder>& folders, const DirectorySectors& sectors,
                             const LayoutShifts& shifts, const std::tm& buildTime);

    std::uint8_t descriptor_[kSectorSize];
    int error_ = 0;
    std::int32_t nextDataOrder_ = 0;
    std::uint32_t isoDirCounter_ = kFirstDirSector;
    std::uint32_t jolietDirCounter_ = kFirstDirSector;
    std::uint32_t fileExtentCounter_ = kFirstDirSector;
    std::uint32_t total_ = 0;
    std::vector<std::uint8_t> isoArea_, jolietArea_, isoTable_, jolietTable_;
    std::uint32_t isoTableLength_ = 0, jolietTableLength_ = 0;
    std::vector<IsoFileNode*> dataOrder_;
    std::vector<IsoFileNode*> unplaced_;
};

// Record and descriptor date forms (exposed for tests).
void EncodeRecordDate(const std::tm& local, std::uint8_t out[7]);
void EncodeDescriptorDate(const std::tm& local, std::uint8_t out[17]);
// Local broken-down time of a file time; false when it cannot be converted.
bool LocalTime(std::int64_t seconds, std::tm& out);

}  // namespace orvane::montu
