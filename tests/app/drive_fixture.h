#pragma once
// A machine for the drive list: a mountinfo text with a USB stick, a USB hard disk, a data CD, an
// SD card, a packaged application's squashfs, a mount point with a space in its name, an
// unreadable card reader and a recorder's mounted disc; a small sysfs tree that tells their kinds;
// space figures by mount point; and recorders as the engine would list them.

#include "app/drive_list.h"
#include "platform/paths.h"

#include <QString>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace drivetest {

namespace fs = std::filesystem;

inline void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text << '\n';
}

// A disk `name` with one partition, reached from dev/block/MAJ:MIN as the kernel links it.
inline void SysDisk(const fs::path& sys, const std::string& name, const std::string& part,
                    const std::string& partNumbers, const std::string& removable)
{
    const std::string disk = "devices/host/block/" + name;
    WriteText(sys / disk / "removable", removable);
    WriteText(sys / disk / part / "partition", "1");
    fs::create_directories(sys / "dev" / "block");
    fs::create_directory_symlink("../../" + disk + "/" + part, sys / "dev" / "block" / partNumbers);
}

inline const char* kMountInfo =
    "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
    "23 22 0:5 / /proc rw - proc proc rw\n"
    "40 22 8:17 / /media/user/STICK rw - vfat /dev/sdb1 rw\n"
    "41 22 8:33 / /media/user/BigDisk rw - ext4 /dev/sdc1 rw\n"
    "42 22 11:0 / /media/user/DATA_CD ro - iso9660 /dev/sr0 ro\n"
    "43 22 179:1 / /media/user/SDCARD rw - vfat /dev/mmcblk0p1 rw\n"
    "44 22 7:3 / /snap/app/12 ro - squashfs /dev/loop3 ro\n"
    "45 22 8:49 / /media/user/My\\040Photos rw - vfat /dev/sdd1 rw\n"
    "46 22 8:65 / /media/user/READER rw - vfat /dev/sde1 rw\n"
    "47 22 11:1 / /media/user/BURNT ro - iso9660 /dev/sr1 ro\n";

class Machine {
public:
    Machine() : dir_("drive-test")
    {
        const fs::path sys = dir_.Path() / "sys";
        SysDisk(sys, "sdb", "sdb1", "8:17", "1");
        SysDisk(sys, "sdc", "sdc1", "8:33", "0");
        SysDisk(sys, "mmcblk0", "mmcblk0p1", "179:1", "0");
        SysDisk(sys, "sdd", "sdd1", "8:49", "1");
        SysDisk(sys, "sde", "sde1", "8:65", "1");
        mountInfo_ = dir_.Path() / "mountinfo";
        SetMountInfo(kMountInfo);
        // KB figures: total, free to this user.
        space_["/"] = {100000, 40000};
        space_["/media/user/STICK"] = {7800000, 7000000};
        space_["/media/user/BigDisk"] = {976000000, 500000000};
        space_["/media/user/SDCARD"] = {31000000, 31000000};
        space_["/media/user/My Photos"] = {2000, 500};
        space_["/media/user/BURNT"] = {300000, 0};
        // READER: no figures (an empty card reader).
    }

    void SetMountInfo(const std::string& text) const
    {
        std::ofstream(mountInfo_, std::ios::trunc) << text;
    }

    orvane::platform::VolumeSourceOptions Options() const
    {
        orvane::platform::VolumeSourceOptions o;
        o.mountInfoPath = mountInfo_.string();
        o.sysRoot = (dir_.Path() / "sys").string();
        o.byLabelDir = (dir_.Path() / "by-label").string();
        o.space = [this](const std::string& path) {
            orvane::platform::VolumeSpace s;
            // The deepest mount holding the path, as statvfs would measure it.
            std::string best;
            for (const auto& [mount, figures] : space_) {
                const bool under = path == mount || (mount == "/" ? path.rfind('/', 0) == 0
                                                                  : path.rfind(mount + "/", 0) == 0);
                if (under && mount.size() > best.size())
                    best = mount;
            }
            const auto it = space_.find(best);
            if (best.empty() || it == space_.end())
                return s;
            if (path.rfind("/media/user/READER", 0) == 0)
                return s;
            s.totalBytes = it->second.first * 1024;
            s.availableBytes = it->second.second * 1024;
            return s;
        };
        return o;
    }

    std::map<std::string, std::pair<long long, long long>> space_;

private:
    orvane::platform::PrivateWorkDir dir_;
    fs::path mountInfo_;
};

class FakeRecorders : public orvane::app::RecorderSource {
public:
    struct Recorder {
        QString name;
        QString node;
    };
    int GetRecorderCount() const override { return static_cast<int>(recorders.size()); }
    QString GetRecorderName(int index) const override { return recorders[static_cast<std::size_t>(index)].name; }
    QString GetRecorderNode(int index) const override { return recorders[static_cast<std::size_t>(index)].node; }
    std::vector<Recorder> recorders;
};

}  // namespace drivetest
