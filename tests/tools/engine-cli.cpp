// engine-cli: the recording engine from the shell.
//
//   engine-cli list              one line per device: ADDRESS KIND DRIVERID VENDOR PRODUCT, and
//                                below it, for a device with nodes, "    node BLOCK" and
//                                " generic GENERIC" when it has one ("-": no block node; the
//                                block node is the recorder's root)
//   engine-cli classes           one line per driver id of the drive-model tables and the driver
//                                families: 0xNNNN CLASS, then "interim" when the id is still
//                                served by an interim object ("none": the id builds no device)
//   engine-cli status ADDRESS    the media kind and disc status of the recorder at ha:id:lun
//   engine-cli burn ADDRESS --speed N [--close] [--eject] [--cache MB] FILE...
//                                records each file as one audio track (WAVE, AIFF or raw by its
//                                extension) at speed index N (255: the fastest), printing every
//                                progress report; --close and --eject apply after the last track;
//                                --cache reads the files through a read cache of MB megabytes
//
// The machine's drives are found through SG_IO; with ORVANE_EMULATED_RECORDER=<folder> the
// emulated recorder is listed after them. Exit status 0 on success, 1 on a failure, 2 on bad use.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "recording/device_factory.h"
#include "recording/devices/cd_reader.h"
#include "recording/devices/cd_recorder.h"
#include "recording/engine.h"
#include "recording/error_table.h"
#include "recording/msgvec.h"
#include "recording/read_cache.h"
#include "recording/tao_writer.h"
#include "recording/track_source.h"

#include <cctype>
#include <filesystem>
#include <set>
#include <vector>

using namespace orvane::recording;

namespace {

const char* KindOf(uint8_t deviceClass) {
    switch (deviceClass) {
    case kDeviceClassRecorder: return "recorder";
    case kDeviceClassReader: return "reader";
    case kDeviceClassChanger: return "changer";
    default: return "other";
    }
}

const char* MediaKindText(int kind) {
    switch (kind) {
    case 0: return "CD-R";
    case 1: return "CD-RW";
    case 4: return "DVD-R";
    case 5: return "DVD-RW";
    case 6: return "DVD+R";
    case 7: return "DVD+RW";
    case 8: return "DVD-RAM";
    case 9: return "no readable ATIP";
    case 11: return "read-only DVD";
    default: return "not determined";
    }
}

const char* DiscStatusText(int status) {
    switch (status) {
    case 0: return "empty";
    case 1: return "incomplete";
    case 2: return "complete";
    default: return "other or not determined";
    }
}

const char* SessionText(int state) {
    switch (state) {
    case 0: return "empty";
    case 1: return "incomplete";
    case 2: return "damaged";
    default: return "complete or not determined";
    }
}

// "ha:id:lun" with each part 0..255.
bool ParseAddress(std::string_view text, orvane::platform::ScsiAddress& address) {
    unsigned parts[3];
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t end = i < 2 ? text.find(':', at) : text.size();
        if (end == std::string_view::npos || end == at || end - at > 3) return false;
        unsigned value = 0;
        for (size_t k = at; k < end; ++k) {
            if (text[k] < '0' || text[k] > '9') return false;
            value = value * 10 + static_cast<unsigned>(text[k] - '0');
        }
        if (value > 255) return false;
        parts[i] = value;
        at = end + 1;
    }
    address = {static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]),
               static_cast<uint8_t>(parts[2])};
    return true;
}

// A drive's own text for the terminal: bytes that could steer the terminal become '?'.
std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
    }
    return out;
}

int Usage() {
    std::fputs("usage: engine-cli list\n       engine-cli classes\n       engine-cli status HA:ID:LUN\n"
               "       engine-cli burn HA:ID:LUN --speed N [--close] [--eject] [--cache MB] FILE...\n",
               stderr);
    return 2;
}

int List() {
    const Engine& engine = TheEngine();
    for (int slot = 0; slot < kMaxHostAdapters; ++slot) {
        const HostAdapter* adapter = engine.Registry().Adapter(slot);
        if (adapter == nullptr) continue;
        for (const auto& device : adapter->Devices()) {
            fmt::print("{}:{}:{} {} 0x{:04x} {} {}\n", device->adapter, device->target, device->lun,
                       KindOf(device->deviceClass), device->driverId, Printable(device->vendor),
                       Printable(device->product));
            const orvane::platform::DeviceNodes& nodes = device->nodes;
            if (nodes.block.empty() && nodes.generic.empty()) continue;
            fmt::print("    node {}", nodes.block.empty() ? "-" : Printable(nodes.block));
            if (!nodes.generic.empty()) fmt::print(" generic {}", Printable(nodes.generic));
            fmt::print("\n");
        }
    }
    return 0;
}

// Needs no engine: the answer comes from the tables alone.
int Classes() {
    std::set<DriverId> ids;
    for (const DriveModelRecord* table : {RecorderModelTable, ReaderModelTable, ChangerModelTable}) {
        for (const DriveModelRecord* row = table; row->product[0] != '\0'; ++row) ids.insert(row->driverId);
    }
    for (const DriverFamilyRow& family : DriverFamilies()) {
        for (std::size_t i = 0; i < family.ids.count; ++i) {
            for (uint32_t id = family.ids.ranges[i].first; id <= family.ids.ranges[i].last; ++id)
                ids.insert(static_cast<DriverId>(id));
        }
    }
    for (const DriverId id : ids)
        fmt::print("0x{:04x} {}{}\n", id, ClassOfDriver(id), IsInterimDriver(id) ? " interim" : "");
    return 0;
}

int Status(std::string_view addressText) {
    orvane::platform::ScsiAddress address;
    if (!ParseAddress(addressText, address)) return Usage();
    ScsiDevice* device = TheEngine().Registry().FindDevice(address);
    auto* recorder = dynamic_cast<CdRecorder*>(device);
    if (recorder == nullptr) {
        fmt::print(stderr, "engine-cli: no recorder at {}\n", addressText);
        return 1;
    }
    int kind = 255;
    GetMediaKind(*recorder, &kind);
    int status[3] = {255, 255, 255};
    const int code = GetDiscStatus(*recorder, status, 0);
    fmt::print("media kind: {} ({})\n", kind, MediaKindText(kind));
    fmt::print("disc status: {} ({})\n", status[1], DiscStatusText(status[1]));
    fmt::print("last session: {} ({})\n", status[2], SessionText(status[2]));
    if (code != 1) {
        fmt::print(stderr, "engine-cli: the drive gave no disc status\n");
        return 1;
    }
    return 0;
}

int PrintProgress(int, const ProgressRecord* record) {
    fmt::print("progress {}", record->code);
    for (int i = 0; i < record->argCount; ++i) fmt::print(" {}", record->args[i]);
    fmt::print("\n");
    return 1;
}

uint8_t FileTypeOf(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".wav") return kTrackFileWave;
    if (ext == ".aif" || ext == ".aiff") return kTrackFileAiff;
    return kTrackFileRaw;
}

struct BurnRequest {
    orvane::platform::ScsiAddress address;
    int speed = -1;
    bool close = false;
    bool eject = false;
    int cacheMB = 0;  // 0: no read cache
    std::vector<std::string> files;
};

bool ParseBurn(int argc, char** argv, BurnRequest& request) {
    if (argc < 3 || !ParseAddress(argv[2], request.address)) return false;
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--speed" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 255) return false;
            request.speed = static_cast<int>(value);
        } else if (arg == "--close") {
            request.close = true;
        } else if (arg == "--eject") {
            request.eject = true;
        } else if (arg == "--cache" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 1 || value > 32) return false;
            request.cacheMB = static_cast<int>(value);
        } else if (arg.starts_with("--")) {
            return false;
        } else {
            request.files.emplace_back(arg);
        }
    }
    return request.speed >= 0 && !request.files.empty();
}

int Burn(const BurnRequest& request) {
    auto* recorder = dynamic_cast<CdRecorder*>(TheEngine().Registry().FindDevice(request.address));
    if (recorder == nullptr) {
        fmt::print(stderr, "engine-cli: no recorder at {}:{}:{}\n", request.address.adapter,
                   request.address.target, request.address.lun);
        return 1;
    }
    if (request.cacheMB > 0) {
        ReadCacheSettings cache;
        cache.enabled = true;
        cache.sizeMB = static_cast<uint32_t>(request.cacheMB);
        SetReadCacheSettings(cache);
    }
    SetProgressCallback(&PrintProgress, 0);
    TrackOptions options{};
    options.speedIndex = static_cast<uint8_t>(request.speed);
    options.progress = 1;
    for (size_t i = 0; i < request.files.size(); ++i) {
        const bool last = i + 1 == request.files.size();
        options.closeSession = last && request.close;
        options.eject = last && request.eject;
        fmt::print("track {}: {}\n", i + 1, Printable(request.files[i]));
        std::fflush(stdout);
        WriteTrackFromFile(*recorder, request.files[i], FileTypeOf(request.files[i]), 0, 2352, options);
    }
    SetProgressCallback(nullptr, 0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string_view command = argv[1];
    if (command == "classes") return argc == 2 ? Classes() : Usage();
    BurnRequest burn;
    if (!((command == "list" && argc == 2) || (command == "status" && argc == 3) ||
          (command == "burn" && ParseBurn(argc, argv, burn))))
        return Usage();
    int result = 1;
    try {
        InitEngine(0, 0, 1);
        result = command == "list" ? List() : command == "status" ? Status(argv[2]) : Burn(burn);
    } catch (const MSGVEC& e) {
        std::fflush(stdout);
        // The cause's line only when there is one: second codes 0 and 1 stand for none.
        fmt::print(stderr, "engine-cli: {}\n", e.MainText());
        if (e.secondCode != 0 && e.secondCode != 1) fmt::print(stderr, "{}\n", e.SecondText());
        result = 1;
    }
    ShutdownEngine();
    return result;
}
