#pragma once
// The machine's volumes as output targets: the mounted file systems of this process's mount
// namespace, each with its kind (optical, removable or fixed), its label and its space.
//
// Mounts are read from /proc/self/mountinfo by our own parser. Kept are file systems on block
// devices and network shares; pseudo file systems, loop-mounted squashfs images (packaged
// applications) and bind mounts of a device already listed are left out. The kind comes from
// sysfs, the label from /dev/disk/by-label, the space from statvfs. Every place read can be moved
// (tests point them at fixture files and a fake sysfs tree).
//
// Standard C++ only; the watcher that follows changes lives in volume_watcher.h.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

// One line of mountinfo, its escapes decoded.
struct MountEntry {
    int mountId = 0;
    int parentId = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;  // the part of the file system mounted here ("/" for the whole)
    std::string mountPoint;
    std::string options;
    std::string fsType;
    std::string source;  // "/dev/sdb1", "server:/share", "proc", ...
    std::string superOptions;
};

// The lines of a mountinfo text; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// Decodes the kernel's octal escapes ("\040" a space, "\011" a tab, "\012" a newline, "\134" a
// backslash); anything else stays as it is.
std::string DecodeMountEscapes(std::string_view field);

enum class VolumeKind { Fixed,
                        Removable,
                        Optical };

// Bytes of a file system: -1 each when they can't be read.
struct VolumeSpace {
    int64_t totalBytes = -1;
    int64_t availableBytes = -1;  // free to this user
};

struct Volume {
    int mountId = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint;
    std::string source;
    std::string fsType;
    VolumeKind kind = VolumeKind::Fixed;
    std::string label;  // empty when the file system has none
    // In KB: capacity (-1 when the space can't be read), used (total less what is free to this
    // user; -1 likewise) and free (capacity less used: 0 when unreadable).
    int64_t totalKB = -1;
    int64_t usedKB = -1;
    int64_t freeKB = 0;

    // The label, or the mount point's last component ("/" for the root).
    std::string DisplayName() const;
};

struct VolumeSourceOptions {
    std::string mountInfoPath = "/proc/self/mountinfo";
    std::string sysRoot = "/sys";
    std::string byLabelDir = "/dev/disk/by-label";
    // The space of a mount point; empty: statvfs.
    std::function<VolumeSpace(const std::string& mountPoint)> space;
    // Which mounts are volumes; empty: the rule above. Bind duplicates are left out either way.
    std::function<bool(const MountEntry&)> accept;
};

// The default rule for keeping a mount.
bool IsVolumeMount(const MountEntry& entry);
// statvfs of a path, 64-bit.
VolumeSpace ReadVolumeSpace(const std::string& path);
// The kind of the block device major:minor (the kernel's name of a device found by `source` when
// the numbers are not a block device's, as on btrfs). A file system type of an optical disc counts
// on a device sysfs can't tell about.
VolumeKind ClassifyDevice(unsigned major, unsigned minor, const std::string& source,
                          const std::string& fsType, const std::string& sysRoot);
// The label of the device whose kernel name is `deviceName` ("sdb1"); empty when none.
std::string LabelOfDevice(const std::string& deviceName, const std::string& byLabelDir);

// The volumes of a mountinfo text, in its order.
std::vector<Volume> VolumesFromMountInfo(std::string_view text, const VolumeSourceOptions& options);
// The volumes now: reads options.mountInfoPath. Empty when it can't be read.
std::vector<Volume> ListVolumes(const VolumeSourceOptions& options = {});

// What changed between two lists, by mount id, each in the new (removals: the old) list's order.
struct VolumeChanges {
    std::vector<Volume> arrived;
    std::vector<Volume> removed;
};
VolumeChanges DiffVolumes(const std::vector<Volume>& before, const std::vector<Volume>& after);

}  // namespace orvane::platform
