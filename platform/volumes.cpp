/*
 * Builds the list of volumes from a mountinfo text. Lines are parsed into MountEntry records,
 * filtered by options.accept or IsVolumeMount, and reduced to one entry per device number. Each
 * kept entry then becomes a Volume: its kind from sysfs (ClassifyDevice), its label from the
 * by-label links (LabelOfDevice via KernelName), and its space from statvfs or options.space.
 * ListVolumes reads the text from options.mountInfoPath, and DiffVolumes compares two lists by
 * mount id.
 */
#include "platform/volumes.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <sys/statvfs.h>
#include <utility>

namespace fs = std::filesystem;

namespace orvane::platform {

namespace {

// Runs of spaces produce no empty fields: "a  b" gives {"a", "b"}. When no space is left, find
// gives npos, and min turns it into the line's end.
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = std::min(line.find(' ', at), line.size());
        if (end > at)
            fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

template <typename T>
bool ParseNumber(std::string_view text, T& out)
{
    // The whole text must be the number: "12x", an empty text, a value too big for T and a "-"
    // before an unsigned all fail.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// substr clamps to the text's length, so a text shorter than the prefix just compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// File systems that hold no user data of a device: the kernel's own views and memory-backed ones.
bool IsPseudoFileSystem(std::string_view type)
{
    // Types are matched whole, so a "fuse." subtype not in this list is not treated as pseudo.
    static constexpr std::string_view kPseudo[] = {
        // clang-format off
        "proc",      "sysfs",      "tmpfs",     "devtmpfs",  "devpts",      "cgroup",
        "cgroup2",   "securityfs", "pstore",    "debugfs",   "tracefs",     "configfs",
        "fusectl",   "mqueue",     "hugetlbfs", "bpf",       "autofs",      "binfmt_misc",
        "efivarfs",  "overlay",    "nsfs",      "ramfs",     "rpc_pipefs",  "nfsd",
        "selinuxfs", "fuse.portal", "fuse.gvfsd-fuse", "fuse.lxcfs", "aufs"};
    // clang-format on
    return std::find(std::begin(kPseudo), std::end(kPseudo), type) != std::end(kPseudo);
}

bool IsNetworkFileSystem(std::string_view type)
{
    static constexpr std::string_view kNetwork[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "afs"};
    return std::find(std::begin(kNetwork), std::end(kNetwork), type) != std::end(kNetwork);
}

constexpr unsigned kLoopMajor = 7;

// A device counts as a loop device when either its major number or its source path says so.
bool IsLoopDevice(unsigned major, std::string_view source)
{
    return major == kLoopMajor || StartsWith(source, "/dev/loop");
}

// Only the first line is read; a missing file gives an empty string, which matches no value the
// callers test for.
std::string ReadSmallFile(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// The sysfs folder of a block device: by its numbers, else by the kernel name in `source`.
fs::path SysfsDeviceFolder(unsigned major, unsigned minor, const std::string& source,
                           const std::string& sysRoot)
{
    std::error_code ec;
    // For example, major 8 and minor 17 give sysRoot/dev/block/8:17, a link that canonical
    // resolves to the device's own folder.
    fs::path byNumber = fs::path(sysRoot) / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
    fs::path folder = fs::canonical(byNumber, ec);
    if (!ec)
        return folder;
    // A source outside /dev, such as a network share, has no second way to its folder.
    if (!StartsWith(source, "/dev/"))
        return {};
    // A device reached through a link (/dev/mapper/x, /dev/disk/by-uuid/...) is named by its target.
    fs::path device = fs::canonical(source, ec);
    // When the source can't be resolved, its own last component is taken as the kernel name.
    const std::string name = (ec ? fs::path(source) : device).filename().string();
    folder = fs::canonical(fs::path(sysRoot) / "class" / "block" / name, ec);
    return ec ? fs::path{} : folder;
}

// The kernel name of the device behind a mount ("sdb1", "dm-0"), for the label links.
std::string KernelName(unsigned major, unsigned minor, const std::string& source, const std::string& sysRoot)
{
    const fs::path folder = SysfsDeviceFolder(major, minor, source, sysRoot);
    if (!folder.empty())
        return folder.filename().string();
    // Without a sysfs folder, the last component of a /dev source is used as it stands.
    return StartsWith(source, "/dev/") ? fs::path(source).filename().string() : std::string{};
}

int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// udev writes unsafe characters of a label link's name as "\xHH".
std::string DecodeUdevEscapes(std::string_view name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // An escape needs all four characters, so "My\x20Disk" gives "My Disk"; a cut-off or
        // non-hex escape is copied literally.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && Hex(name[i + 2]) >= 0 &&
            Hex(name[i + 3]) >= 0) {
            out += char(Hex(name[i + 2]) * 16 + Hex(name[i + 3]));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

}  // namespace

std::string DecodeMountEscapes(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // The first digit is limited to 0-3 so the value fits a byte: "\040" gives 0*64 + 4*8 + 0
        // = 32.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += char((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// A last line without a newline is still parsed; empty lines have too few fields and are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountEntry> entries;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::vector<std::string_view> f = SplitFields(text.substr(at, end - at));
        at = end + 1;
        // Six fixed fields, any optional fields, the separator "-", then three more.
        const auto dash = std::find(f.begin() + std::min<size_t>(f.size(), 6), f.end(), "-");
        // At least three fields must follow the separator, because dash[1] to dash[3] are read
        // below.
        if (f.size() < 10 || dash == f.end() || f.end() - dash < 4)
            continue;
        MountEntry e;
        const size_t colon = f[2].find(':');
        // The third field is "major:minor", for example "8:17", split at its colon.
        if (!ParseNumber(f[0], e.mountId) || !ParseNumber(f[1], e.parentId) || colon == std::string_view::npos ||
            !ParseNumber(f[2].substr(0, colon), e.major) || !ParseNumber(f[2].substr(colon + 1), e.minor))
            continue;
        e.root = DecodeMountEscapes(f[3]);
        e.mountPoint = DecodeMountEscapes(f[4]);
        // The option lists are kept as they were written, without decoding.
        e.options = std::string(f[5]);
        e.fsType = DecodeMountEscapes(dash[1]);
        e.source = DecodeMountEscapes(dash[2]);
        e.superOptions = std::string(dash[3]);
        entries.push_back(std::move(e));
    }
    return entries;
}

// Network types are accepted before the source is checked, because their source is not a /dev
// path.
bool IsVolumeMount(const MountEntry& e)
{
    if (IsNetworkFileSystem(e.fsType))
        return true;
    if (!StartsWith(e.source, "/dev/"))
        return false;
    // A squashfs is a packaged application's image: on a loop device it is never a volume.
    if (e.fsType == "squashfs")
        return !IsLoopDevice(e.major, e.source);
    return !IsPseudoFileSystem(e.fsType);
}

VolumeSpace ReadVolumeSpace(const std::string& path)
{
    struct statvfs st {};
    // When statvfs fails, both fields stay -1.
    if (::statvfs(path.c_str(), &st) != 0)
        return {};
    // The product is capped at the largest int64_t instead of wrapping; a block size of 0 gives 0.
    const auto bytes = [](uint64_t blocks, uint64_t size) {
        const uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max());
        return size != 0 && blocks > limit / size ? int64_t(limit) : int64_t(blocks * size);
    };
    return {bytes(st.f_blocks, st.f_frsize), bytes(st.f_bavail, st.f_frsize)};
}

VolumeKind ClassifyDevice(unsigned major, unsigned minor, const std::string& source,
                          const std::string& fsType, const std::string& sysRoot)
{
    // An optical file system on a loop device is a disc image, so it falls through to the sysfs
    // checks.
    if ((fsType == "iso9660" || fsType == "udf") && !IsLoopDevice(major, source))
        return VolumeKind::Optical;
    fs::path folder = SysfsDeviceFolder(major, minor, source, sysRoot);
    // A device that sysfs can't find counts as fixed.
    if (folder.empty())
        return VolumeKind::Fixed;
    std::error_code ec;
    // A partition's folder sits inside its disk's folder (…/sdb/sdb1 goes up to …/sdb), where the
    // removable and device/type files are read.
    if (fs::exists(folder / "partition", ec))
        folder = folder.parent_path();
    const std::string disk = folder.filename().string();
    if (StartsWith(disk, "sr") || ReadSmallFile(folder / "device" / "type") == "5")
        return VolumeKind::Optical;
    // Many SD card readers call their cards fixed; a card is taken out all the same.
    if (ReadSmallFile(folder / "removable") == "1" || StartsWith(disk, "mmcblk"))
        return VolumeKind::Removable;
    return VolumeKind::Fixed;
}

// The links are scanned in directory order and the first one whose target ends in `deviceName`
// wins; an unreadable folder or a failed step of the scan gives an empty label.
std::string LabelOfDevice(const std::string& deviceName, const std::string& byLabelDir)
{
    if (deviceName.empty())
        return {};
    std::error_code ec;
    for (fs::directory_iterator it(byLabelDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(it->path(), linkError);
        if (!linkError && target.filename() == deviceName)
            return DecodeUdevEscapes(it->path().filename().string());
    }
    return {};
}

// "/media/usb" gives "usb"; "/" has an empty last component, so the mount point itself is
// returned.
std::string Volume::DisplayName() const
{
    if (!label.empty())
        return label;
    const fs::path name = fs::path(mountPoint).filename();
    return name.empty() ? mountPoint : name.string();
}

std::vector<Volume> VolumesFromMountInfo(std::string_view text, const VolumeSourceOptions& options)
{
    const std::vector<MountEntry> entries = ParseMountInfo(text);
    // The pointers point into `entries`, which is not changed again, so they stay valid.
    std::vector<const MountEntry*> kept;
    for (const MountEntry& e : entries)
        if (options.accept ? options.accept(e) : IsVolumeMount(e))
            kept.push_back(&e);

    // A device mounted more than once (bind mounts) is listed once: by the mount of its whole file
    // system, else by its first mount.
    std::map<std::pair<unsigned, unsigned>, const MountEntry*> chosen;
    for (const MountEntry* e : kept) {
        // The first mount of a device is kept unless a later one mounts the whole file system: a
        // bind of "/data" followed by a mount of "/" picks the second, while two mounts of "/"
        // keep the first.
        auto [it, added] = chosen.try_emplace({e->major, e->minor}, e);
        if (!added && it->second->root != "/" && e->root == "/")
            it->second = e;
    }

    std::vector<Volume> volumes;
    // The loop runs over `kept` again so the volumes stay in table order, emitting only the chosen
    // entry of each device.
    for (const MountEntry* e : kept) {
        if (chosen[{e->major, e->minor}] != e)
            continue;
        Volume v;
        v.mountId = e->mountId;
        v.major = e->major;
        v.minor = e->minor;
        v.mountPoint = e->mountPoint;
        v.source = e->source;
        v.fsType = e->fsType;
        // Sources outside /dev, such as network shares, keep the kind Fixed and an empty label.
        if (StartsWith(e->source, "/dev/")) {
            v.kind = ClassifyDevice(e->major, e->minor, e->source, e->fsType, options.sysRoot);
            v.label = LabelOfDevice(KernelName(e->major, e->minor, e->source, options.sysRoot),
                                    options.byLabelDir);
        }
        const VolumeSpace space = options.space ? options.space(e->mountPoint) : ReadVolumeSpace(e->mountPoint);
        // When either value is unreadable, totalKB and usedKB stay -1 and freeKB becomes -1 - -1 =
        // 0.
        if (space.totalBytes >= 0 && space.availableBytes >= 0) {
            v.totalKB = space.totalBytes / 1024;
            // Used space is computed in bytes before dividing: a total of 10000 bytes with 5000
            // available gives totalKB 9, usedKB 4 and freeKB 5. The max keeps used space from
            // going negative when more is available than the total.
            v.usedKB = std::max<int64_t>(space.totalBytes - space.availableBytes, 0) / 1024;
        }
        v.freeKB = v.totalKB - v.usedKB;
        volumes.push_back(std::move(v));
    }
    return volumes;
}

std::vector<Volume> ListVolumes(const VolumeSourceOptions& options)
{
    std::ifstream in(options.mountInfoPath);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return VolumesFromMountInfo(text.str(), options);
}

VolumeChanges DiffVolumes(const std::vector<Volume>& before, const std::vector<Volume>& after)
{
    // Each lookup is a linear search, so the comparison grows with the square of the list length.
    // A mount id present in both lists is reported in neither, even if its other fields changed.
    auto has = [](const std::vector<Volume>& list, int id) {
        return std::any_of(list.begin(), list.end(), [id](const Volume& v) { return v.mountId == id; });
    };
    VolumeChanges changes;
    for (const Volume& v : before)
        if (!has(after, v.mountId))
            changes.removed.push_back(v);
    for (const Volume& v : after)
        if (!has(before, v.mountId))
            changes.arrived.push_back(v);
    return changes;
}

}  // namespace orvane::platform
