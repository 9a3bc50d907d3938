/*
 * Finds the Linux optical drives and medium changers, groups them into numbered adapters and
 * targets, and runs SCSI commands on them through the SG_IO ioctl. Enumerate builds adapters_ from
 * sysfs or the /dev/sr nodes, and every later call looks up a Device in it by adapter, target and
 * LUN. Each Device keeps the descriptor it was opened with between commands. Execute opens it
 * shared on first use, Claim replaces it with an exclusive open, and Release closes it so the next
 * command opens it shared again. Messages go to the diagnostic sink, or are held until
 * SetDiagnosticSink supplies one.
 */
#include "platform/scsi/sg_transport.h"

#include <fcntl.h>
#include <grp.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <system_error>

namespace orvane::platform {

namespace fs = std::filesystem;

namespace {

// Host status values of the Linux SCSI midlayer.
enum : uint8_t {
    kDidOk = 0x00,
    kDidNoConnect = 0x01,
    kDidBusBusy = 0x02,
    kDidTimeOut = 0x03,
    kDidBadTarget = 0x04,
    kDidAbort = 0x05,
    kDidParity = 0x06,
    kDidError = 0x07,
    kDidReset = 0x08,
    // Host values without an entry here fall to the default case of MapHostFailure.
    kDidSoftError = 0x0b,
    kDidImmRetry = 0x0c,
    kDidRequeue = 0x0d,
    kDidTransportDisrupted = 0x0e,
    kDidTransportFailfast = 0x0f,
};

// Driver status values (low nibble).
enum : uint8_t {
    // MapOutcome masks driver_status with 0x0f before comparing it with these.
    kDriverOk = 0x00,
    kDriverBusy = 0x01,
    kDriverTimeout = 0x06,
    kDriverSense = 0x08,
};

// Host status given for any midlayer host value that MapHostFailure has no case for.
constexpr uint8_t kHostOther = 0xFF;
// Execute stops after this many SG_IO calls that fail with EINTR; the last EINTR then goes to
// MapIoctlFailure, whose default case makes it kRequestError.
constexpr int kMaxInterruptedTries = 8;

// Only these device types are drives the engine can use.
bool IsOpticalOrChanger(int type)
{
    // SCSI peripheral device types: 4 write-once, 5 CD/DVD, 8 medium changer.
    return type == 4 || type == 5 || type == 8;
}

// Gives nullopt only when the file can't be opened; an empty file gives an empty string. Only the
// first line is read, trimmed at both ends.
std::optional<std::string> ReadLine(const fs::path& path)
{
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    size_t start = 0;
    while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) ++start;
    return line.substr(start);
}

// Accepts only a whole decimal number, so "0x5" parses "0", stops at 'x' and gives nullopt; an
// overflow sets ERANGE and also gives nullopt.
std::optional<long> ReadNumber(const fs::path& path)
{
    const auto text = ReadLine(path);
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    // strtol sets errno only on failure, so it must be cleared first or an older error would
    // reject a good number.
    errno = 0;
    const long value = std::strtol(text->c_str(), &end, 10);
    if (errno != 0 || end == text->c_str() || *end != '\0') return std::nullopt;
    return value;
}

struct Hctl {
    int host, channel, id, lun;
};

// "H:C:T:L", the name sysfs gives a SCSI device.
std::optional<Hctl> ParseHctl(const std::string& name)
{
    // The digit limits keep stoi within int for the first three fields; the LUN may have 12 digits
    // and is read as long long.
    static const std::regex pattern(R"((\d{1,6}):(\d{1,6}):(\d{1,6}):(\d{1,12}))");
    std::smatch m;
    if (!std::regex_match(name, m, pattern)) return std::nullopt;
    Hctl h{};
    try {
        h.host = std::stoi(m[1]);
        h.channel = std::stoi(m[2]);
        h.id = std::stoi(m[3]);
        const long long lun = std::stoll(m[4]);
        // A LUN above INT_MAX is clamped instead of wrapped; Enumerate later drops every LUN above
        // 7.
        h.lun = lun > INT_MAX ? INT_MAX : static_cast<int>(lun);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return h;
}

// The H:C:T:L name of the SCSI device a class entry's "device" link points to.
std::optional<Hctl> HctlOfDeviceLink(const fs::path& deviceLink)
{
    std::error_code ec;
    // The link target is usually relative, but only its last component, the H:C:T:L name, is used;
    // canonical is the fallback when the entry is not a symlink.
    fs::path target = fs::read_symlink(deviceLink, ec);
    if (ec) {
        target = fs::canonical(deviceLink, ec);
        if (ec) return std::nullopt;
    }
    return ParseHctl(target.filename().string());
}

// Entries of a folder whose names match a pattern, in natural order (sr2 before sr10).
std::vector<std::string> NumberedEntries(const fs::path& folder, const std::regex& pattern)
{
    // Pairs sort by number first, so sr10 and sr2 become (2, "sr2"), (10, "sr10"). The pattern's
    // first capture group must be the digits.
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    // A folder that is missing or fails part way ends the scan quietly with whatever was found so
    // far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::smatch m;
        if (std::regex_match(name, m, pattern)) found.emplace_back(std::stol(m[1]), name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& [n, name] : found) names.push_back(std::move(name));
    return names;
}

uint32_t MaxTransferOfQueue(const fs::path& queue)
{
    // The sysfs value is in KiB, so 512 gives 524288 bytes; 0 means the limit is unknown, and
    // Enumerate ignores it.
    const auto kb = ReadNumber(queue / "max_hw_sectors_kb");
    if (!kb || *kb <= 0 || *kb > 4 * 1024 * 1024) return 0;
    return static_cast<uint32_t>(*kb) * 1024u;
}

bool IsLibataHost(const fs::path& hostEntry, const std::string& procName)
{
    static const std::set<std::string> libataDrivers = {"ahci", "ata_piix", "ata_generic"};
    if (libataDrivers.count(procName) || procName.rfind("pata_", 0) == 0 ||
        procName.rfind("sata_", 0) == 0) {
        return true;
    }
    // A libata host hangs below its port's "ataN" device.
    std::error_code ec;
    // Falls back to the resolved sysfs path when the driver name says nothing, checking each path
    // component for an "ataN" port.
    const fs::path real = fs::canonical(hostEntry, ec);
    if (ec) return false;
    static const std::regex port(R"(ata\d+)");
    for (const fs::path& part : real) {
        if (std::regex_match(part.string(), port)) return true;
    }
    return false;
}

// Keeps at most the first 16 characters.
std::string Cut16(std::string text)
{
    if (text.size() > 16) text.resize(16);
    return text;
}

// A drive as discovery finds it, before it has an adapter and a target number.
struct Found {
    Hctl hctl;
    int type;
    // The node commands go to: /dev/sgN, or the block node itself when there is no sg driver.
    std::string node;
    // Empty when the sg device has no srN block device.
    std::string blockNode;
    // Largest transfer in bytes from the block queue; 0 when unknown.
    uint32_t maxTransfer;
};

// The SCSI generic class: one sgN per SCSI device, when the sg driver is loaded.
std::vector<Found> FindGenericDrives(const fs::path& sys, const fs::path& dev)
{
    std::vector<Found> found;
    // Entries without an H:C:T:L link, or without a readable type, or of another type, are
    // skipped.
    for (const std::string& sg : NumberedEntries(sys / "class/scsi_generic", std::regex(R"(sg(\d+))"))) {
        const fs::path entry = sys / "class/scsi_generic" / sg;
        const auto hctl = HctlOfDeviceLink(entry / "device");
        const auto type = ReadNumber(entry / "device/type");
        if (!hctl || !type || !IsOpticalOrChanger(static_cast<int>(*type))) continue;
        Found f{*hctl, static_cast<int>(*type), (dev / sg).string(), {}, 0};
        const auto blocks = NumberedEntries(entry / "device/block", std::regex(R"(sr(\d+))"));
        // Only the first srN is used; with none, blockNode stays empty and maxTransfer 0.
        if (!blocks.empty()) {
            f.blockNode = (dev / blocks.front()).string();
            f.maxTransfer = MaxTransferOfQueue(entry / "device/block" / blocks.front() / "queue");
        }
        found.push_back(std::move(f));
    }
    return found;
}

// Without sg: the CD-ROM block devices, which take SG_IO as well.
std::vector<Found> FindBlockDrives(const fs::path& sys, const fs::path& dev)
{
    std::vector<Found> found;
    for (const std::string& sr : NumberedEntries(sys / "block", std::regex(R"(sr(\d+))"))) {
        const fs::path entry = sys / "block" / sr;
        const auto hctl = HctlOfDeviceLink(entry / "device");
        if (!hctl) continue;
        const auto type = ReadNumber(entry / "device/type");
        // An sr device whose type can't be read is taken as a CD/DVD drive.
        const int t = type ? static_cast<int>(*type) : 5;
        if (!IsOpticalOrChanger(t)) continue;
        const std::string node = (dev / sr).string();
        // node and blockNode are equal here, and Claim, GetDeviceType and MapIoctlFailure read
        // that equality as "no sg driver".
        found.push_back(Found{*hctl, t, node, node, MaxTransferOfQueue(entry / "queue")});
    }
    return found;
}

// Without sysfs: the /dev/sr* nodes, addressed by asking the driver.
std::vector<Found> FindDriveNodes(const fs::path& dev, SgSystem& system,
                                  const std::function<void(const std::string&)>& diagnose)
{
    std::vector<Found> found;
    for (const std::string& sr : NumberedEntries(dev, std::regex(R"(sr(\d+))"))) {
        const std::string node = (dev / sr).string();
        int openError = 0;
        const int fd = system.Open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC, openError);
        if (fd < 0) {
            // A node this user can't open is reported and skipped; the scan goes on.
            diagnose(OpenFailureText(node, openError));
            continue;
        }
        // Two ints, laid out as SCSI_IOCTL_GET_IDLUN fills them.
        struct {
            int devId;
            int hostUniqueId;
        } idlun{};
        int bus = -1;
        int error = 0;
        const bool ok = system.Ioctl(fd, SCSI_IOCTL_GET_IDLUN, &idlun, error) >= 0 &&
                        system.Ioctl(fd, SCSI_IOCTL_GET_BUS_NUMBER, &bus, error) >= 0;
        // The descriptor is only needed for the two ioctls; OpenDevice opens the node again for
        // commands.
        system.Close(fd);
        if (!ok) continue;
        // devId packs id in bits 0-7, LUN in 8-15 and channel in 16-23: devId 0x00010203 gives
        // channel 1, LUN 2, id 3.
        const Hctl h{bus, (idlun.devId >> 16) & 0xff, idlun.devId & 0xff, (idlun.devId >> 8) & 0xff};
        // The type can't be read here, so 5 is assumed, and the transfer limit is unknown.
        found.push_back(Found{h, 5, node, node, 0});
    }
    return found;
}

// The drives of each (host, channel) pair, by host, then by SCSI id and LUN.
std::map<std::pair<int, int>, std::vector<Found>> GroupByAdapter(std::vector<Found> found)
{
    // The map orders keys by host, then channel, and Enumerate appends adapters in that order.
    std::map<std::pair<int, int>, std::vector<Found>> groups;
    for (Found& f : found) groups[{f.hctl.host, f.hctl.channel}].push_back(std::move(f));
    for (auto& [key, members] : groups) {
        std::sort(members.begin(), members.end(), [](const Found& a, const Found& b) {
            return std::tie(a.hctl.id, a.hctl.lun) < std::tie(b.hctl.id, b.hctl.lun);
        });
    }
    return groups;
}

// What a host says about itself in sysfs.
HostAdapterInfo DescribeHost(const fs::path& sys, int host)
{
    const fs::path hostEntry = sys / "class/scsi_host" / ("host" + std::to_string(host));
    // An unreadable proc_name becomes empty; IsLibataHost can still match by path, and otherwise
    // adapterId is empty.
    const std::string procName = ReadLine(hostEntry / "proc_name").value_or("");
    HostAdapterInfo info;
    info.managerId = "Linux SG_IO";
    info.adapterId = Cut16(IsLibataHost(hostEntry, procName) ? "ATAPI" : procName);
    const auto thisId = ReadNumber(hostEntry / "this_id");
    // A missing this_id, or one outside 0..255 such as -1, gives 7.
    info.hostScsiId = (thisId && *thisId >= 0 && *thisId < 256) ? static_cast<uint8_t>(*thisId) : 7;
    info.residualSupported = true;
    return info;
}

// Target numbers of one adapter's drives by SCSI id, and the numbers in use.
struct TargetNumbers {
    // Target number given to each SCSI id; all LUNs of one id share it.
    std::map<int, uint8_t> ofId;
    // Target numbers already taken, kept sorted so Enumerate can read the highest.
    std::set<uint8_t> used;
};

// Keeps SCSI ids as targets where they fit the engine's usual scan (0..7); moves the others to
// the lowest free target numbers.
TargetNumbers NumberTargets(const std::vector<Found>& members)
{
    TargetNumbers t;
    for (const Found& f : members) {
        if (f.hctl.id < 8 && !t.ofId.count(f.hctl.id)) {
            t.ofId[f.hctl.id] = static_cast<uint8_t>(f.hctl.id);
            t.used.insert(static_cast<uint8_t>(f.hctl.id));
        }
    }
    for (const Found& f : members) {
        if (t.ofId.count(f.hctl.id)) continue;
        for (uint8_t target = 0; target < 16; ++target) {
            if (!t.used.count(target)) {
                t.ofId[f.hctl.id] = target;
                t.used.insert(target);
                break;
            }
        }
    }
    return t;
}

}  // namespace

int SgSystem::Open(const std::string& path, int flags, int& error)
{
    // errno is read at once, before any other call can change it; error is 0 on success.
    const int fd = ::open(path.c_str(), flags);
    error = fd < 0 ? errno : 0;
    return fd;
}

int SgSystem::Close(int fd)
{
    return ::close(fd);
}

int SgSystem::Ioctl(int fd, unsigned long request, void* argument, int& error)
{
    const int result = ::ioctl(fd, request, argument);
    error = result < 0 ? errno : 0;
    return result;
}

SgTransport::SgTransport(SgTransportOptions options) : options_(std::move(options))
{
    // A supplied system is used but not owned; otherwise the transport owns its own.
    if (options_.system == nullptr) {
        ownSystem_ = std::make_unique<SgSystem>();
        system_ = ownSystem_.get();
    } else {
        system_ = options_.system;
    }
    // Runs after system_ is set because FindDriveNodes opens nodes through it.
    Enumerate();
}

SgTransport::~SgTransport()
{
    // Both the command descriptor and the block-node claim descriptor are closed; system_ is still
    // valid because members are destroyed after this body.
    for (Adapter& adapter : adapters_) {
        for (Device& device : adapter.devices) {
            if (device.fd >= 0) system_->Close(device.fd);
            if (device.claimFd >= 0) system_->Close(device.claimFd);
        }
    }
}

void SgTransport::Diagnose(const std::string& text) const
{
    // Without a sink, at most this many messages are kept; later ones are dropped until a sink is
    // set.
    constexpr size_t kMaxPending = 64;
    if (options_.diagnostic)
        options_.diagnostic(text);
    else if (pendingDiagnostics_.size() < kMaxPending)
        pendingDiagnostics_.push_back(text);
}

void SgTransport::SetDiagnosticSink(DiagnosticSink sink)
{
    options_.diagnostic = std::move(sink);
    // An empty sink leaves the held messages in place for a later sink.
    if (!options_.diagnostic) return;
    // Held messages are delivered in the order they arose, then discarded.
    for (const std::string& text : pendingDiagnostics_) options_.diagnostic(text);
    pendingDiagnostics_.clear();
}

bool SgTransport::Claim(const ScsiAddress& address, std::string& reason)
{
    Device* device = Find(address);
    if (device == nullptr) {
        reason = "no such device";
        return false;
    }
    // Claiming twice succeeds without reopening; there is no count, so one Release undoes it.
    if (device->claimed) return true;
    // The sg driver refuses an exclusive open while any descriptor is open on the node, this
    // program's own included.
    if (device->fd >= 0) {
        system_->Close(device->fd);
        device->fd = -1;
    }
    int error = 0;
    const int fd = system_->Open(device->node, O_RDWR | O_NONBLOCK | O_EXCL | O_CLOEXEC, error);
    if (fd < 0) {
        // A block node (no sg driver) is also busy while its disc is mounted.
        const bool block = device->node == device->blockNode;
        reason = error != EBUSY ? OpenFailureText(device->node, error)
                 : block        ? device->node + " is busy: its disc is mounted or another program is using the drive"
                                : device->node + " is busy: another program is using the drive";
        Diagnose(reason);
        return false;  // the next command opens the node shared again
    }
    int blockFd = -1;
    // Skipped when there is no block node, and when commands already go to the block node, whose
    // exclusive open above covers both.
    if (!device->blockNode.empty() && device->blockNode != device->node) {
        int blockError = 0;
        blockFd = system_->Open(device->blockNode, O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC, blockError);
        if (blockFd < 0 && blockError == EBUSY) {
            system_->Close(fd);
            reason = device->blockNode + " is busy: its disc is mounted or another program is using the drive";
            Diagnose(reason);
            return false;
        }
        // A block node this user can't open is no way in for others either: the claim of the
        // generic node stands alone.
    }
    // The exclusive descriptor becomes the command descriptor, so Execute uses it without
    // reopening.
    device->fd = fd;
    device->readOnly = false;
    device->claimFd = blockFd;
    device->claimed = true;
    return true;
}

void SgTransport::Release(const ScsiAddress& address)
{
    Device* device = Find(address);
    // An unknown or unclaimed address changes nothing.
    if (device == nullptr || !device->claimed) return;
    if (device->claimFd >= 0) system_->Close(device->claimFd);
    system_->Close(device->fd);  // the next command opens the node shared again
    device->claimFd = -1;
    device->fd = -1;
    device->claimed = false;
}

// Adds details only for EACCES or EPERM on a node stat can read, e.g. "cannot open /dev/sg0:
// Permission denied; it belongs to group video (mode 0660) and this user is not in that group".
std::string OpenFailureText(const std::string& node, int error)
{
    std::string text = "cannot open " + node + ": " + std::strerror(error);
    struct stat st {};
    if ((error != EACCES && error != EPERM) || ::stat(node.c_str(), &st) != 0) return text;
    std::string group = std::to_string(st.st_gid);
    // getgrgid_r fails when the buffer is too small, and the numeric gid is kept then.
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        group = found->gr_name;
    char mode[8];
    // Permission and special bits only: mode 020660 gives "0660".
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    text += "; it belongs to group " + group + " (mode " + mode + ")";
    bool member = ::getegid() == st.st_gid;
    // getgroups with 0 returns only the count of supplementary groups.
    const int count = ::getgroups(0, nullptr);
    if (!member && count > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(count));
        const int n = ::getgroups(count, groups.data());
        for (int i = 0; i < n && !member; ++i) member = groups[static_cast<size_t>(i)] == st.st_gid;
    }
    // The membership note is left out when this user owns the node, since group bits don't apply
    // then.
    if (!member && ::geteuid() != st.st_uid) text += " and this user is not in that group";
    return text;
}

// Finds the drives (the generic class first; without it the block devices; without sysfs the
// device nodes), groups them into adapters and numbers their targets.
void SgTransport::Enumerate()
{
    const fs::path sys = options_.sysfsRoot;
    const fs::path dev = options_.devRoot;
    std::vector<Found> found = FindGenericDrives(sys, dev);
    // The next source is tried only when the previous one found no drive at all.
    if (found.empty()) found = FindBlockDrives(sys, dev);
    if (found.empty())
        found = FindDriveNodes(dev, *system_, [this](const std::string& text) { Diagnose(text); });

    for (auto& [key, members] : GroupByAdapter(std::move(found))) {
        Adapter adapter;
        adapter.host = key.first;
        adapter.channel = key.second;
        adapter.info = DescribeHost(sys, key.first);
        const TargetNumbers targets = NumberTargets(members);

        uint32_t maxTransfer = 0;
        for (Found& f : members) {
            const auto target = targets.ofId.find(f.hctl.id);
            // Drives whose id got no target number, or whose LUN is outside 0..7, are left out.
            if (target == targets.ofId.end() || f.hctl.lun < 0 || f.hctl.lun > 7) continue;
            Device d;
            d.target = target->second;
            d.lun = static_cast<uint8_t>(f.hctl.lun);
            d.type = static_cast<uint8_t>(f.type);
            d.node = std::move(f.node);
            d.blockNode = std::move(f.blockNode);
            d.maxTransfer = f.maxTransfer;
            // The adapter takes the smallest known drive limit: 524288 and 262144 give 262144; a
            // drive with 0 doesn't lower it.
            if (f.maxTransfer != 0) maxTransfer = maxTransfer == 0 ? f.maxTransfer : std::min(maxTransfer, f.maxTransfer);
            adapter.devices.push_back(std::move(d));
        }
        // Adapters without a usable drive are skipped, so an adapter index is a position in
        // adapters_, not a host number.
        if (adapter.devices.empty()) continue;
        std::sort(adapter.devices.begin(), adapter.devices.end(), [](const Device& a, const Device& b) {
            return std::tie(a.target, a.lun) < std::tie(b.target, b.lun);
        });
        // 8 while every target number is below 8, else 16.
        adapter.info.maxTargets = targets.used.empty() || *targets.used.rbegin() < 8 ? 8 : 16;
        // With no known limit the value from DescribeHost is kept.
        if (maxTransfer != 0) adapter.info.maxTransferLength = maxTransfer;
        adapters_.push_back(std::move(adapter));
    }
}

int SgTransport::AdapterCount()
{
    // Capped at 255 adapters.
    return static_cast<int>(std::min<size_t>(adapters_.size(), 255));
}

bool SgTransport::InquireAdapter(uint8_t adapter, HostAdapterInfo& info)
{
    // adapter is a position in adapters_, in Enumerate's order.
    if (adapter >= adapters_.size()) return false;
    info = adapters_[adapter].info;
    return true;
}

SgTransport::Device* SgTransport::Find(const ScsiAddress& address)
{
    // this is not const here, so casting away const from the result is sound.
    return const_cast<Device*>(static_cast<const SgTransport*>(this)->Find(address));
}

const SgTransport::Device* SgTransport::Find(const ScsiAddress& address) const
{
    // Linear scan; the first device with the same target and LUN is returned.
    if (address.adapter >= adapters_.size()) return nullptr;
    for (const Device& d : adapters_[address.adapter].devices) {
        if (d.target == address.target && d.lun == address.lun) return &d;
    }
    return nullptr;
}

bool SgTransport::GetDeviceType(const ScsiAddress& address, uint8_t& type, DeviceNodes& nodes)
{
    const Device* d = Find(address);
    // 31 (0x1F) is the SCSI peripheral type for an unknown or absent device.
    type = d ? d->type : 31;
    nodes = {};
    if (d != nullptr) {
        nodes.block = d->blockNode;
        // Without the sg driver commands go to the block node: there is no generic node then.
        if (d->node != d->blockNode) nodes.generic = d->node;
    }
    return d != nullptr;
}

std::string SgTransport::DeviceNode(const ScsiAddress& address) const
{
    const Device* d = Find(address);
    return d ? d->node : std::string();
}

std::string SgTransport::BlockNode(const ScsiAddress& address) const
{
    const Device* d = Find(address);
    return d ? d->blockNode : std::string();
}

bool SgTransport::Abort(const ScsiAddress&)
{
    return true;
}

// Descriptor-format sense (0x72 current, 0x73 deferred) becomes the 18-byte fixed form (0x70,
// 0x71); any other form is copied as is, up to 32 bytes. Returns the bytes of out in use.
size_t NormaliseSense(const uint8_t* sense, size_t length, std::array<uint8_t, 32>& out)
{
    out.fill(0);
    if (sense == nullptr || length == 0) return 0;
    const uint8_t code = sense[0] & 0x7f;
    if (code != 0x72 && code != 0x73) {
        const size_t n = std::min(length, out.size());
        std::memcpy(out.data(), sense, n);
        return n;
    }
    // Descriptor format: header of 8 bytes, then descriptors of (type, length, data...).
    out[0] = code == 0x73 ? 0x71 : 0x70;
    // Descriptor byte 1 holds the sense key, bytes 2 and 3 the ASC and ASCQ, which fixed form
    // keeps in bytes 2, 12 and 13.
    out[2] = length > 1 ? (sense[1] & 0x0f) : 0;
    out[7] = 10;  // additional length of the 18-byte fixed form
    out[12] = length > 2 ? sense[2] : 0;
    out[13] = length > 3 ? sense[3] : 0;
    // Bounded both by the bytes received and by the header's additional length: with 20 bytes and
    // sense[7] = 24, end is 20.
    const size_t end = length > 7 ? std::min(length, size_t{8} + sense[7]) : 0;
    size_t at = 8;
    while (at + 2 <= end) {
        const uint8_t type = sense[at];
        const size_t size = size_t{2} + sense[at + 1];
        // A descriptor running past the end stops the walk; those before it are kept.
        if (at + size > end) break;
        const uint8_t* d = sense + at;
        switch (type) {
        case 0x00:  // information
            // The descriptor's information field is 8 bytes while fixed form holds 4, so it is
            // copied only when the upper 4 bytes are zero; d[2] bit 7 is the VALID bit.
            if (size >= 12 && d[4] == 0 && d[5] == 0 && d[6] == 0 && d[7] == 0) {
                std::memcpy(&out[3], d + 8, 4);
                if (d[2] & 0x80) out[0] |= 0x80;
            }
            break;
        case 0x01:  // command-specific information
            if (size >= 12) std::memcpy(&out[8], d + 8, 4);
            break;
        case 0x02:  // sense-key specific
            // Three bytes, SKSV bit included, into fixed bytes 15-17.
            if (size >= 7) std::memcpy(&out[15], d + 4, 3);
            break;
        case 0x04:  // stream commands: filemark, end of medium, incorrect length
            // FILEMARK, EOM and ILI sit in bits 7-5, the same bits as in fixed byte 2.
            if (size >= 4) out[2] |= d[3] & 0xe0;
            break;
        case 0x05:  // block commands: incorrect length
            if (size >= 4) out[2] |= d[3] & 0x20;
            break;
        default:
            break;
        }
        at += size;
    }
    // Descriptor input always gives the 18-byte fixed form, even with no descriptors.
    return 18;
}

namespace {

// The request block of one command. `cdb` and `sense` are the transport's copies, which the
// block points to.
sg_io_hdr_t MakeSgIo(const ScsiRequest& request, std::array<uint8_t, 16>& cdb,
                     std::array<uint8_t, 64>& sense)
{
    // A zero length means no data phase, whatever the direction.
    const bool hasData = request.direction != DataDirection::None && request.length != 0;
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = !hasData                                 ? SG_DXFER_NONE
                         : request.direction == DataDirection::In ? SG_DXFER_FROM_DEV
                                                                  : SG_DXFER_TO_DEV;
    // CheckRequest has already bounded cdbLength by the 16-byte cdb.
    io.cmd_len = request.cdbLength;
    io.cmdp = cdb.data();
    io.mx_sb_len = static_cast<unsigned char>(sense.size());
    io.sbp = sense.data();
    io.dxfer_len = hasData ? static_cast<unsigned int>(request.length) : 0;
    io.dxferp = hasData ? request.data : nullptr;
    // Zero or negative means no limit; 30000 ms passes as 30000, and larger values clamp to
    // UINT_MAX.
    const auto ms = request.timeout.count();
    io.timeout = ms <= 0          ? SgTransport::kUnlimitedTimeoutMs
                 : ms >= UINT_MAX ? UINT_MAX
                                  : static_cast<unsigned int>(ms);
    return io;
}

// Bytes moved and sense data of a command SG_IO ran; data the drive did not send is cleared.
// Returns the residual count.
size_t TakeTransfer(const sg_io_hdr_t& io, const ScsiRequest& request, bool hasData,
                    const std::array<uint8_t, 64>& sense, ScsiResult& result)
{
    const size_t length = hasData ? request.length : 0;
    // A negative residual counts as 0, and one above the length is clamped: length 2048 with resid
    // 512 gives transferred 1536 and clears bytes 1536-2047.
    const size_t resid = io.resid > 0 ? std::min<size_t>(static_cast<size_t>(io.resid), length) : 0;
    result.transferred = length - resid;
    if (request.direction == DataDirection::In && hasData && resid != 0) {
        std::memset(request.data + result.transferred, 0, resid);
    }
    // sb_len_wr is capped at the 64-byte buffer.
    const size_t senseBytes = std::min<size_t>(io.sb_len_wr, sense.size());
    result.senseLength = static_cast<uint8_t>(NormaliseSense(sense.data(), senseBytes, result.sense));
    return resid;
}

// The host status of a command the adapter failed.
void MapHostFailure(uint8_t host, ScsiResult& result)
{
    result.requestStatus = kRequestError;
    switch (host) {
    case kDidNoConnect:
    case kDidBadTarget:
    case kDidTransportFailfast:
        result.hostStatus = kHostSelectionTimeout;
        break;
    case kDidBusBusy:
    case kDidSoftError:
    case kDidImmRetry:
    case kDidRequeue:
    case kDidTransportDisrupted:
        result.requestStatus = kRequestTransportBusy;
        break;
    case kDidAbort:
        result.requestStatus = kRequestAborted;
        break;
    case kDidParity:
        result.hostStatus = kHostParityError;
        break;
    case kDidReset:
        result.hostStatus = kHostBusReset;
        break;
    case kDidError:
        result.hostStatus = kHostPhaseSequenceFailure;
        break;
    default:
        result.hostStatus = kHostOther;
        break;
    }
}

// The outcome of a command the adapter delivered, by its SCSI status.
void MapTargetStatus(uint8_t status, uint8_t driver, const ScsiRequest& request, size_t resid,
                     ScsiResult& result)
{
    switch (status) {
    case 0x00:  // good
        // A good status can still come with a driver error, which takes precedence.
        if (driver == kDriverBusy) {
            result.requestStatus = kRequestTransportBusy;
        } else if (driver != kDriverOk && driver != kDriverSense) {
            result.requestStatus = kRequestError;  // the driver failed without saying how
        } else if (request.direction == DataDirection::Out && resid != 0) {
            result.requestStatus = kRequestError;
            result.hostStatus = kHostDataOverUnderrun;
        } else {
            result.requestStatus = kRequestCompleted;
        }
        break;
    case 0x02:  // check condition
        result.requestStatus = kRequestError;
        result.targetStatus = kTargetCheckCondition;
        break;
    case 0x08:  // busy
    case 0x28:  // task set full
        result.requestStatus = kRequestError;
        result.targetStatus = kTargetBusy;
        break;
    default:
        result.requestStatus = kRequestError;
        result.targetStatus = status;
        break;
    }
}

// The outcome of a command SG_IO ran, from its driver, host and SCSI status.
void MapOutcome(const sg_io_hdr_t& io, const ScsiRequest& request, size_t resid, ScsiResult& result)
{
    const uint8_t host = static_cast<uint8_t>(io.host_status);
    const uint8_t driver = static_cast<uint8_t>(io.driver_status & 0x0f);
    // Bit 0 is reserved and masked off. masked_status is the status shifted right by one, so
    // masked_status 1 rebuilds 0x02, check condition.
    uint8_t status = static_cast<uint8_t>(io.status & 0xfe);
    if (status == 0 && io.masked_status != 0) status = static_cast<uint8_t>(io.masked_status << 1);

    // A timeout is checked before the host status and is reported as pending with timedOut set.
    if (driver == kDriverTimeout || host == kDidTimeOut) {
        result.requestStatus = kRequestPending;
        result.timedOut = true;
        return;
    }
    // Any host failure wins over the SCSI status.
    if (host != kDidOk) {
        MapHostFailure(host, result);
        return;
    }
    MapTargetStatus(status, driver, request, resid, result);
}

}  // namespace

// Runs one command in steps: check the request, open the drive's node, run SG_IO (reissued when
// a signal interrupts it), then map what came back to the engine's status terms.
ScsiResult SgTransport::Execute(const ScsiRequest& request)
{
    ScsiResult result;
    Device* device = CheckRequest(request, result);
    if (device == nullptr || !OpenDevice(*device, result)) return result;

    const bool hasData = request.direction != DataDirection::None && request.length != 0;
    // io points at cdb and sense, so both copies must live until SG_IO returns.
    std::array<uint8_t, 16> cdb = request.cdb;
    std::array<uint8_t, 64> sense{};
    // The input buffer is cleared first, so bytes the drive doesn't send never hold older
    // contents.
    if (request.direction == DataDirection::In && hasData) std::memset(request.data, 0, request.length);
    sg_io_hdr_t io = MakeSgIo(request, cdb, sense);

    int error = 0;
    int rc = -1;
    for (int attempt = 0; attempt < kMaxInterruptedTries; ++attempt) {
        rc = system_->Ioctl(device->fd, SG_IO, &io, error);
        // Only EINTR reissues the command, with the same io.
        if (rc >= 0 || error != EINTR) break;
    }
    // This includes EINTR on the last allowed try.
    if (rc < 0) {
        MapIoctlFailure(*device, request, error, result);
        return result;
    }
    const size_t resid = TakeTransfer(io, request, hasData, sense, result);
    MapOutcome(io, request, resid, result);
    return result;
}

// Checked in order: adapter, device, request block, then length; the first failure sets the
// status, and nullptr tells Execute to stop.
SgTransport::Device* SgTransport::CheckRequest(const ScsiRequest& request, ScsiResult& result)
{
    if (request.address.adapter >= adapters_.size()) {
        result.requestStatus = kRequestInvalidAdapter;
        return nullptr;
    }
    Device* device = Find(request.address);
    if (device == nullptr) {
        result.requestStatus = kRequestNoDevice;
        return nullptr;
    }
    const bool hasData = request.direction != DataDirection::None && request.length != 0;
    if (request.cdbLength == 0 || request.cdbLength > request.cdb.size() ||
        (hasData && request.data == nullptr)) {
        result.requestStatus = 0xE0;  // invalid request block
        return nullptr;
    }
    // dxfer_len is an unsigned int, so larger lengths can't be expressed.
    if (request.length > UINT_MAX) {
        result.requestStatus = 0xE6;  // buffer too big
        return nullptr;
    }
    return device;
}

bool SgTransport::OpenDevice(Device& device, ScsiResult& result)
{
    // An open descriptor, shared or claimed, is reused for every command.
    if (device.fd >= 0) return true;
    // Writing commands need a read-write open; fall back to read-only so a drive can at least be
    // identified by a user who may not write to it.
    int error = 0;
    bool readOnly = false;
    int fd = system_->Open(device.node, O_RDWR | O_NONBLOCK | O_CLOEXEC, error);
    if (fd < 0 && (error == EACCES || error == EPERM || error == EROFS)) {
        const int writeError = error;
        fd = system_->Open(device.node, O_RDONLY | O_NONBLOCK | O_CLOEXEC, error);
        if (fd >= 0) {
            readOnly = true;
            Diagnose(device.node + " is open for reading only (" + OpenFailureText(device.node, writeError) + ")");
        } else {
            // The read-write error is kept, since it tells why writing commands fail.
            error = writeError;
        }
    }
    if (fd < 0) {
        Diagnose(OpenFailureText(device.node, error));
        // Permission errors become an invalid command; a busy node becomes transport busy;
        // anything else, no device.
        if (error == EACCES || error == EPERM) {
            result.requestStatus = kRequestInvalidCommand;
        } else if (error == EBUSY || error == EAGAIN) {
            result.requestStatus = kRequestTransportBusy;
        } else {
            result.requestStatus = kRequestNoDevice;
        }
        return false;
    }
    device.fd = fd;
    device.readOnly = readOnly;
    return true;
}

void SgTransport::MapIoctlFailure(const Device& device, const ScsiRequest& request, int error,
                                  ScsiResult& result) const
{
    switch (error) {
    case EBUSY:
    case EAGAIN:
        result.requestStatus = kRequestTransportBusy;
        break;
    case ENOMEM:
        result.requestStatus = 0xE9;
        break;
    case EINVAL:
        result.requestStatus = 0xE0;
        break;
    case EPERM:
    case EACCES:
        result.requestStatus = kRequestInvalidCommand;
        char opcode[8];
        std::snprintf(opcode, sizeof opcode, "%02Xh", request.cdb[0]);
        // The kernel filters the commands a user may send. Through a SCSI generic node open for
        // writing every command passes; through a block node, or a node open for reading only,
        // vendor commands (those of the recorders from before the MMC command set among them)
        // are refused. Say which case this is: it is no answer of the drive's.
        if (device.node == device.blockNode) {
            Diagnose(device.node + " refused command " + opcode +
                     ": the kernel does not pass it through a block device node to a user without "
                     "privileges; the SCSI generic driver (sg) gives the drive a node that does");
        } else if (device.readOnly) {
            Diagnose(device.node + " refused command " + opcode +
                     ": the node is open for reading only, and the kernel passes this command only "
                     "through a node open for writing");
        } else {
            Diagnose(device.node + " refused command " + opcode +
                     ": it needs more privileges than this user has");
        }
        break;
    case ENODEV:
    case ENXIO:
    case EBADF:
        result.requestStatus = kRequestNoDevice;
        break;
    case EIO:
        // An EIO on a request above the drive's limit is reported as too big: with a limit of
        // 524288, a 1048576-byte request gets 0xE6, the code CheckRequest uses for lengths above
        // UINT_MAX.
        if (device.maxTransfer != 0 && request.length > device.maxTransfer) {
            result.requestStatus = 0xE6;
            break;
        }
        [[fallthrough]];
    default:
        // Host and target status are set good, so the failure shows only in the request status.
        result.requestStatus = kRequestError;
        result.hostStatus = kHostOk;
        result.targetStatus = kTargetGood;
        break;
    }
}

}  // namespace orvane::platform
