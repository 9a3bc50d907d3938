// engine-cli: the recording engine from the shell.
//
//   engine-cli list              one line per device: ADDRESS KIND DRIVERID VENDOR PRODUCT, and
//                                below it, for a device with nodes, "    node BLOCK" and
//                                " generic GENERIC" when it has one ("-": no block node; the
//                                block node is the recorder's root)
//   engine-cli classes           one line per driver id of the drive-model tables and the driver
//                                families: 0xNNNN CLASS ("none": the id builds no device)
//   engine-cli status ADDRESS    the media kind and disc status of the recorder at ha:id:lun
//   engine-cli burn ADDRESS --speed N [--mode tao|dao|raw] [--title TEXT] [--performer TEXT]
//                   [--catalog DIGITS] [--isrc N=CODE]... [--close] [--eject] [--cache MB] FILE...
//                                records each file as one audio track (WAVE, AIFF or raw by its
//                                extension) at speed index N (255: the fastest), printing every
//                                progress report; --close and --eject apply after the last track;
//                                --cache reads the files through a read cache of MB megabytes.
//                                --mode: track at once (the default), or the whole disc at once
//                                from a cue sheet (dao) or raw with the host's subcode (raw); a
//                                disc written at once is always closed, and left open for a
//                                further session without --close (dao only). --title and
//                                --performer put the disc's CD-TEXT into the lead-in of a dao
//                                disc; --catalog (13 digits) gives a dao disc its media catalogue
//                                number and --isrc N=CCOOOYYSSSSS track N its ISRC. The other
//                                modes refuse all four (raw writing carries the P-Q subcode only).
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

#include "platform/scsi/emulated_disc.h"  // the characters a catalogue number and an ISRC may have
#include "recording/device_factory.h"
#include "recording/engine.h"
#include "recording/families/cd_reader.h"
#include "recording/families/cd_recorder.h"
#include "recording/layout/disc_layout.h"
#include "recording/layout/msf.h"
#include "recording/scsi/error_table.h"
#include "recording/scsi/msgvec.h"
#include "recording/write/read_cache.h"
#include "recording/write/tao_writer.h"
#include "recording/write/track_source.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

using namespace orvane::recording;

namespace {

const char* KindOf(uint8_t deviceClass)
{
    switch (deviceClass) {
    case kDeviceClassRecorder: return "recorder";
    case kDeviceClassReader: return "reader";
    case kDeviceClassChanger: return "changer";
    default: return "other";
    }
}

const char* MediaKindText(int kind)
{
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

const char* DiscStatusText(int status)
{
    switch (status) {
    case 0: return "empty";
    case 1: return "incomplete";
    case 2: return "complete";
    default: return "other or not determined";
    }
}

const char* SessionText(int state)
{
    switch (state) {
    case 0: return "empty";
    case 1: return "incomplete";
    case 2: return "damaged";
    default: return "complete or not determined";
    }
}

// "ha:id:lun" with each part 0..255.
bool ParseAddress(std::string_view text, orvane::platform::ScsiAddress& address)
{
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

// A drive's own text for the terminal: it is ASCII by the standard, so every other byte, and a
// control character that could steer the terminal, becomes '?'.
std::string Printable(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
    }
    return out;
}

// A path for the terminal as it is, in whatever characters its folders are named; only the control
// characters that could steer the terminal become '?': those below 0x20, DEL, and the UTF-8 forms
// of U+0080..U+009F (two bytes, 0xc2 then 0x80..0x9f, shown as one '?').
std::string PathText(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c == 0xc2 && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(path[i + 1]) <= 0x9f) {
            out += '?';
            ++i;
        } else {
            out += c < 0x20 || c == 0x7f ? '?' : path[i];
        }
    }
    return out;
}

int Usage()
{
    std::fputs("usage: engine-cli list\n       engine-cli classes\n       engine-cli status HA:ID:LUN\n"
               "       engine-cli burn HA:ID:LUN --speed N [--mode tao|dao|raw] [--title TEXT] [--performer TEXT]\n"
               "                       [--catalog DIGITS] [--isrc N=CODE]... [--close] [--eject] [--cache MB] FILE...\n"
               "       engine-cli read HA:ID:LUN LBA COUNT --block N OUT\n",
               stderr);
    return 2;
}

int List()
{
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
            fmt::print("    node {}", nodes.block.empty() ? "-" : PathText(nodes.block));
            if (!nodes.generic.empty()) fmt::print(" generic {}", PathText(nodes.generic));
            fmt::print("\n");
        }
    }
    return 0;
}

// Needs no engine: the answer comes from the tables alone.
int Classes()
{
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
        fmt::print("0x{:04x} {}\n", id, ClassOfDriver(id));
    return 0;
}

int Status(std::string_view addressText)
{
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

int PrintProgress(int, const ProgressRecord* record)
{
    fmt::print("progress {}", record->code);
    for (int i = 0; i < record->argCount; ++i) fmt::print(" {}", record->args[i]);
    fmt::print("\n");
    return 1;
}

uint8_t FileTypeOf(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".wav") return kTrackFileWave;
    if (ext == ".aif" || ext == ".aiff") return kTrackFileAiff;
    return kTrackFileRaw;
}

enum class BurnMode { TrackAtOnce,
                      DiscAtOnce,
                      Raw };

struct BurnRequest {
    orvane::platform::ScsiAddress address;
    int speed = -1;
    BurnMode mode = BurnMode::TrackAtOnce;
    std::string title;
    std::string performer;
    std::string catalog;               // 13 digits, empty when none
    std::map<int, std::string> isrcs;  // by track number
    bool close = false;
    bool eject = false;
    int cacheMB = 0;  // 0: no read cache
    std::vector<std::string> files;
};

// "N=CODE" with a track number 1..99.
bool ParseIsrc(std::string_view text, BurnRequest& request)
{
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0 || equals > 2) return false;
    int track = 0;
    for (size_t k = 0; k < equals; ++k) {
        if (text[k] < '0' || text[k] > '9') return false;
        track = track * 10 + (text[k] - '0');
    }
    const std::string_view code = text.substr(equals + 1);
    if (track < 1 || !orvane::platform::IsIsrc(code)) return false;
    return request.isrcs.emplace(track, std::string(code)).second;  // one ISRC a track
}

// False on bad use; `refusal` then says what is wrong when more than the usage is worth telling.
bool ParseBurn(int argc, char** argv, BurnRequest& request, std::string& refusal)
{
    if (argc < 3 || !ParseAddress(argv[2], request.address)) return false;
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--speed" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 255) return false;
            request.speed = static_cast<int>(value);
        } else if (arg == "--mode" && i + 1 < argc) {
            const std::string_view mode = argv[++i];
            if (mode == "tao") request.mode = BurnMode::TrackAtOnce;
            else if (mode == "dao") request.mode = BurnMode::DiscAtOnce;
            else if (mode == "raw") request.mode = BurnMode::Raw;
            else return false;
        } else if (arg == "--title" && i + 1 < argc) {
            request.title = argv[++i];
        } else if (arg == "--performer" && i + 1 < argc) {
            request.performer = argv[++i];
        } else if (arg == "--catalog" && i + 1 < argc) {
            request.catalog = argv[++i];
            if (!orvane::platform::IsCatalogNumber(request.catalog)) return false;
        } else if (arg == "--isrc" && i + 1 < argc) {
            if (!ParseIsrc(argv[++i], request)) return false;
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
    if (request.speed < 0 || request.files.empty()) return false;
    // CD-TEXT, the catalogue number and ISRCs reach the disc only through the cue sheet: track at
    // once has no lead-in of its own to put text in, and raw writing carries the P-Q subcode only.
    if (request.mode != BurnMode::DiscAtOnce) {
        if (!request.title.empty() || !request.performer.empty()) {
            refusal = "--title and --performer need --mode dao: only the lead-in of a disc written from a cue sheet "
                      "carries CD-TEXT";
            return false;
        }
        if (!request.catalog.empty() || !request.isrcs.empty()) {
            refusal = "--catalog and --isrc need --mode dao: only the cue sheet of a disc written at once carries them";
            return false;
        }
    }
    if (!request.isrcs.empty() && request.isrcs.rbegin()->first > static_cast<int>(request.files.size())) {
        refusal = fmt::format("--isrc names track {}, past the last track ({})", request.isrcs.rbegin()->first,
                              request.files.size());
        return false;
    }
    return true;
}

// ---- A disc written at once ----

// CRC of a CD-TEXT pack: CCITT polynomial x^16 + x^12 + x^5 + 1 from 0 over the first 16
// bytes, stored inverted, high byte first.
uint16_t CdTextCrc(const uint8_t* data, size_t size)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return static_cast<uint16_t>(~crc);
}

// The CD-TEXT packs of a disc with a title and a performer (each for the disc; its tracks get
// empty texts), in block 0, ISO 8859-1, English, ending with the three size information packs.
std::vector<CdTextPack> BuildCdTextPacks(const std::string& title, const std::string& performer, int tracks)
{
    std::vector<CdTextPack> packs;
    std::array<int, 16> perType{};
    auto addText = [&](uint8_t type, const std::string& disc) {
        if (disc.empty()) return;
        // The disc's text, then one per track, each ending in a zero byte.
        std::vector<uint8_t> stream;
        std::vector<std::pair<size_t, int>> starts;  // offset of each text, its track
        starts.push_back({0, 0});
        stream.insert(stream.end(), disc.begin(), disc.end());
        stream.push_back(0);
        for (int t = 1; t <= tracks; ++t) {
            starts.push_back({stream.size(), t});
            stream.push_back(0);
        }
        for (size_t at = 0; at < stream.size(); at += 12) {
            size_t text = 0;
            while (text + 1 < starts.size() && starts[text + 1].first <= at) ++text;
            CdTextPack pack{};
            pack[0] = type;
            pack[1] = static_cast<uint8_t>(starts[text].second);
            pack[2] = static_cast<uint8_t>(packs.size());
            pack[3] = static_cast<uint8_t>(std::min<size_t>(at - starts[text].first, 15));
            for (size_t k = 0; k < 12 && at + k < stream.size(); ++k) pack[4 + k] = stream[at + k];
            packs.push_back(pack);
            ++perType[type & 0x0F];
        }
    };
    addText(0x80, title);
    addText(0x81, performer);
    if (packs.empty()) return packs;
    // One block holds 256 packs (their sequence number is a byte), the three size packs included.
    if (packs.size() + 3 > 256) ThrowError(-316);
    perType[0x0F] = 3;
    std::array<uint8_t, 36> size{};
    size[0] = 0x00;  // ISO 8859-1
    size[1] = 1;
    size[2] = static_cast<uint8_t>(tracks);
    for (int type = 0; type < 16; ++type) size[4 + type] = static_cast<uint8_t>(perType[type]);
    size[20] = static_cast<uint8_t>(packs.size() + 2);  // the last sequence number of block 0
    size[28] = 0x09;                                    // English
    for (uint8_t k = 0; k < 3; ++k) {
        CdTextPack pack{};
        pack[0] = 0x8F;
        pack[1] = k;
        pack[2] = static_cast<uint8_t>(packs.size());
        std::copy_n(size.begin() + 12 * k, 12, pack.begin() + 4);
        packs.push_back(pack);
    }
    for (CdTextPack& pack : packs) {
        const uint16_t crc = CdTextCrc(pack.data(), 16);
        pack[16] = static_cast<uint8_t>(crc >> 8);
        pack[17] = static_cast<uint8_t>(crc);
    }
    return packs;
}

CuePoint PointAt(uint8_t track, uint8_t index, int32_t lba)
{
    CuePoint p{0, track, index, {}};
    FramesToMsf(lba + kMsfOffset, p.msf.data());
    return p;
}

// The whole disc in one pass: the layout a caller builds from the files (each track directly
// after the one before, the first after the 2-second pregap), then the disc start, the pregap, the
// tracks' data and padding, and the disc end.
void BurnAtOnce(CdRecorder& recorder, const BurnRequest& request)
{
    const int count = static_cast<int>(request.files.size());
    if (count > 99) ThrowError(kInternalError);
    std::vector<TrackRecord> tracks(request.files.size());
    DiscInfo disc;
    CueData cue{&disc, {}};
    int32_t lba = 0;
    cue.points.push_back(PointAt(1, 0, -150));
    for (int i = 0; i < count; ++i) {
        const std::string& path = request.files[i];
        TrackRecord& t = tracks[i];
        const uint8_t type = FileTypeOf(path);
        uint64_t dataOffset = 0;
        uint64_t length = 0;
        const int found = OpenTrackSourceFile(path, type, dataOffset, length);
        if (found == -110) ThrowError(kCannotOpenFile, {path}, 0);
        if (found != kOk) ThrowError(found);
        if (length == 0) ThrowError(-111);
        SizeTrack(length, 2352, false, t.entry.dataSectors, t.entry.paddingSectors);
        t.entry.blockLength = 2352;
        t.entry.trackNumber = static_cast<uint8_t>(i + 1);
        t.source.remainingBytes = length;
        t.source.owner = &t;
        t.source.path = path;
        t.source.dataOffset = dataOffset;
        t.source.fileType = type;
        if (const auto isrc = request.isrcs.find(i + 1); isrc != request.isrcs.end()) {
            t.entry.isrcPresent = true;
            std::copy_n(isrc->second.begin(), t.entry.isrc.size(), t.entry.isrc.begin());
        }
        disc.tracks.push_back(t.entry);
        cue.points.push_back(PointAt(static_cast<uint8_t>(i + 1), 1, lba));
        lba += static_cast<int32_t>(t.entry.dataSectors + t.entry.paddingSectors);
    }
    cue.points.push_back(PointAt(kLeadOutTrack, 1, lba));
    disc.cdTextPacks = BuildCdTextPacks(request.title, request.performer, count);
    disc.catalogPresent = !request.catalog.empty();
    if (disc.catalogPresent) std::copy_n(request.catalog.begin(), disc.catalog.size(), disc.catalog.begin());

    DiscLayout layout;
    layout.cueData = &cue;
    layout.speedIndex = static_cast<uint8_t>(request.speed);
    layout.rawParameters = request.mode == BurnMode::Raw;
    layout.nextSession = !request.close;
    layout.progress = true;

    recorder.ClaimForWriting();
    try {
        recorder.ClearDeviceError();
        int code = recorder.LoadDiscWaiting(false);
        if (code == kOk) {
            recorder.writeMethod = request.mode == BurnMode::Raw ? kWriteRaw : kWriteDiscAtOnce;
            recorder.testWriteFlag = 0;
            recorder.trackDataMode = 0;
            code = recorder.BeginDisc(layout);
        }
        if (code != kOk) recorder.ThrowCommandError("BEGIN DISC", code);
        WriteGapSectors(recorder, kGapPregapOfFirstTrack, 0, 2352, 150, true);
        for (TrackRecord& t : tracks) {
            fmt::print("track {}: {}\n", t.entry.trackNumber, PathText(t.source.path));
            std::fflush(stdout);
            PumpTrackData(recorder, t, true);
        }
        code = recorder.EndDisc(layout);
        if (code != kOk) recorder.ThrowCommandError("END DISC", code);
    } catch (...) {
        recorder.AbortWrite();
        recorder.ReleaseDisc();
        recorder.ReleaseClaim();
        throw;
    }
    recorder.PreventAllowRemoval(false);
    recorder.ReleaseClaim();
    if (request.eject) recorder.EjectDisc(false);
}

int Burn(const BurnRequest& request)
{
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
    if (request.mode != BurnMode::TrackAtOnce) {
        BurnAtOnce(*recorder, request);
        SetProgressCallback(nullptr, 0);
        return 0;
    }
    TrackOptions options{};
    options.speedIndex = static_cast<uint8_t>(request.speed);
    options.progress = 1;
    for (size_t i = 0; i < request.files.size(); ++i) {
        const bool last = i + 1 == request.files.size();
        options.closeSession = last && request.close;
        options.eject = last && request.eject;
        fmt::print("track {}: {}\n", i + 1, PathText(request.files[i]));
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

bool ParseNumber(const char* text, long min, long max, long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= min && value <= max;
}

bool ParseRead(int argc, char** argv, ReadRequest& request)
{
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

bool IsAudioBlockLength(uint16_t length)
{
    return length == 2352 || length == 2368 || length == 2448 || length == 96;
}

int Read(const ReadRequest& request)
{
    auto* reader = dynamic_cast<CdReader*>(TheEngine().Registry().FindDevice(request.address));
    if (reader == nullptr) {
        fmt::print(stderr, "engine-cli: no reading drive at {}:{}:{}\n", request.address.adapter,
                   request.address.target, request.address.lun);
        return 1;
    }
    const bool audio = IsAudioBlockLength(request.blockLength);
    const uint8_t sectorType = audio ? 0 : request.blockLength == 2336 ? 2
                                                                       : 1;
    std::ofstream out(request.out, std::ios::binary | std::ios::trunc);
    if (!out) {
        fmt::print(stderr, "engine-cli: cannot write {}\n", PathText(request.out));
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
        fmt::print(stderr, "engine-cli: cannot write {}\n", PathText(request.out));
        return 1;
    }
    fmt::print("read {} sectors of {} bytes from {}\n", request.count, request.blockLength, request.lba);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    const std::string_view command = argv[1];
    if (command == "classes") return argc == 2 ? Classes() : Usage();
    BurnRequest burn;
    ReadRequest read;
    std::string refusal;
    if (!((command == "list" && argc == 2) || (command == "status" && argc == 3) ||
          (command == "burn" && ParseBurn(argc, argv, burn, refusal)) ||
          (command == "read" && ParseRead(argc, argv, read)))) {
        if (refusal.empty()) return Usage();
        fmt::print(stderr, "engine-cli: {}\n", refusal);
        return 2;
    }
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
