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
//   engine-cli read ADDRESS LBA COUNT --block N OUT
//                                reads COUNT sectors from LBA through the drive's reader family
//                                into the file OUT: audio with block lengths 2352, 2368 (with the
//                                Q subchannel, repaired as the family needs), 2448 and 96, data
//                                (mode 1; 2336: mode 2) with any other block length
//
// The machine's drives are found through SG_IO; with ORVANE_EMULATED_RECORDER=<folder> the
// emulated recorder is listed after them. Exit status 0 on success, 1 on a failure, 2 on bad use.

#include <algorithm>
#include <cerrno>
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
#include <fstream>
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
               "       engine-cli burn HA:ID:LUN --speed N [--close] [--eject] [--cache MB] FILE...\n"
               "       engine-cli read HA:ID:LUN LBA COUNT --block N OUT\n",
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

struct ReadRequest {
    orvane::platform::ScsiAddress address;
    int32_t lba = 0;
    uint32_t count = 0;
    uint16_t blockLength = 0;
    std::string out;
};

bool ParseNumber(const char* text, long min, long max, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= min && value <= max;
}

bool ParseRead(int argc, char** argv, ReadRequest& request) {
    // read ADDRESS LBA COUNT --block N OUT
    if (argc != 8 || !ParseAddress(argv[2], request.address) || std::string_view(argv[5]) != "--block")
        return false;
    long lba = 0, count = 0, block = 0;
    if (!ParseNumber(argv[3], -451150, 0x7FFFFFFF, lba) || !ParseNumber(argv[4], 1, 0xFFFFFF, count) ||
        !ParseNumber(argv[6], 1, 0xFFFF, block) || static_cast<int64_t>(lba) + count - 1 > 0x7FFFFFFF)
        return false;
    request.lba = static_cast<int32_t>(lba);
    request.count = static_cast<uint32_t>(count);
    request.blockLength = static_cast<uint16_t>(block);
    request.out = argv[7];
    return !request.out.empty();
}

bool IsAudioBlockLength(uint16_t length) {
    return length == 2352 || length == 2368 || length == 2448 || length == 96;
}

int Read(const ReadRequest& request) {
    auto* reader = dynamic_cast<CdReader*>(TheEngine().Registry().FindDevice(request.address));
    if (reader == nullptr) {
        fmt::print(stderr, "engine-cli: no reading drive at {}:{}:{}\n", request.address.adapter,
                   request.address.target, request.address.lun);
        return 1;
    }
    const bool audio = IsAudioBlockLength(request.blockLength);
    const uint8_t sectorType = audio ? 0 : request.blockLength == 2336 ? 2 : 1;
    std::ofstream out(request.out, std::ios::binary | std::ios::trunc);
    if (!out) {
        fmt::print(stderr, "engine-cli: cannot write {}\n", Printable(request.out));
        return 1;
    }
    reader->WaitUntilReady(10);
    reader->SetReadParametersChecked(sectorType, request.blockLength, true);
    // As many sectors a command as one transfer of the engine's size holds.
    const uint32_t chunk = std::max<uint32_t>(1, kBounceBufferSize / request.blockLength);
    std::vector<uint8_t> buffer(size_t{chunk} * request.blockLength);
    for (uint32_t done = 0; done < request.count;) {
        const auto n = static_cast<uint16_t>(std::min(chunk, request.count - done));
        const int32_t lba = request.lba + static_cast<int32_t>(done);
        const int code = audio ? reader->ReadAudioSectors(buffer.data(), request.blockLength, n, lba)
                               : reader->ReadDataSectors(buffer.data(), request.blockLength, n, lba);
        if (code == kInvalidBlockLength || code == kInvalidDataType)
            throw MakeError(code);
        if (code != kOk)
            throw reader->CommandError(audio ? "READ AUDIO SECTORS" : "READ DATA SECTORS", code);
        if (audio)
            reader->FixupReadData(buffer.data(), request.blockLength, n);
        out.write(reinterpret_cast<const char*>(buffer.data()),
                  static_cast<std::streamsize>(size_t{n} * request.blockLength));
        done += n;
    }
    out.close();
    if (!out) {
        fmt::print(stderr, "engine-cli: cannot write {}\n", Printable(request.out));
        return 1;
    }
    fmt::print("read {} sectors of {} bytes from {}\n", request.count, request.blockLength, request.lba);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string_view command = argv[1];
    if (command == "classes") return argc == 2 ? Classes() : Usage();
    BurnRequest burn;
    ReadRequest read;
    if (!((command == "list" && argc == 2) || (command == "status" && argc == 3) ||
          (command == "burn" && ParseBurn(argc, argv, burn)) || (command == "read" && ParseRead(argc, argv, read))))
        return Usage();
    int result = 1;
    try {
        InitEngine(0, 0, 1);
        result = command == "list"     ? List()
                 : command == "status" ? Status(argv[2])
                 : command == "read"   ? Read(read)
                                       : Burn(burn);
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
