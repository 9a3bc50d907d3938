/*
 * Emulates a CD recorder on one adapter and target, with its disc kept in a folder. The fault
 * factories build rules that Execute checks before each command. The constructor loads or resets
 * the disc and fills in the mode pages. Execute holds the mutex, records a trace entry, applies
 * the first matching fault rule, runs EmulatedCommands on the shared State, then trims the reply
 * to what the caller allowed. The accessors read that State under the same mutex.
 * CreateEmulatedRecorderFromEnvironment builds a recorder from environment variables, or returns
 * null.
 */
#include "platform/scsi/emulated_recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/scsi/emulated_mmc.h"

namespace orvane::platform {

EmulatedFault EmulatedFault::LongWriteInProgress(int times)
{
    // A Sense rule on WRITE(10) that reports a long write in progress for the given number of
    // matching commands.
    return SenseOn(kWrite10, kLongWriteInProgress, times);
}

// Execute counts every live match in seen and fires only once seen reaches skip: with skip 2, the
// first two matching commands run normally and the third gets the sense.
EmulatedFault EmulatedFault::SenseOn(uint8_t opcode, EmulatedSense sense, int times, int skip)
{
    EmulatedFault f;
    f.kind = Kind::Sense;
    f.opcode = opcode;
    f.sense = sense;
    f.times = times;
    f.skip = skip;
    return f;
}

EmulatedFault EmulatedFault::BusyOn(uint8_t opcode, int times)
{
    EmulatedFault f;
    f.kind = Kind::TargetBusy;
    f.opcode = opcode;
    f.times = times;
    return f;
}

EmulatedFault EmulatedFault::TimeoutOn(uint8_t opcode, int times)
{
    EmulatedFault f;
    f.kind = Kind::Timeout;
    f.opcode = opcode;
    f.times = times;
    return f;
}

EmulatedFault EmulatedFault::ShortAnswerOn(uint8_t opcode, size_t bytes, int times)
{
    EmulatedFault f;
    f.kind = Kind::ShortAnswer;
    f.opcode = opcode;
    f.bytes = bytes;
    f.times = times;
    return f;
}

// Execute passes Underrun rules over before any matching, so this LBA is used only by the command
// handlers.
EmulatedFault EmulatedFault::UnderrunAt(int64_t lba)
{
    EmulatedFault f;
    f.kind = Kind::Underrun;
    f.opcode = kWrite10;
    f.lba = lba;
    return f;
}

// Like Underrun, Execute skips this kind; the handlers apply it.
EmulatedFault EmulatedFault::UnitAttentionAfterClose(int times)
{
    EmulatedFault f;
    f.kind = Kind::UnitAttentionAfterClose;
    f.opcode = kCloseTrackSession;
    f.times = times;
    return f;
}

// When it fires on a completed MODE SENSE(10) with at least 8 bytes, Execute turns the 8-byte
// header into a 4-byte one.
EmulatedFault EmulatedFault::ShortModeHeader(int times)
{
    EmulatedFault f;
    f.kind = Kind::ShortModeHeader;
    f.opcode = kModeSense10;
    f.times = times;
    return f;
}

EmulatedRecorder::EmulatedRecorder(EmulatedRecorderOptions options, Clock& clock)
    : options_(std::move(options)), clock_(clock), state_(std::make_unique<State>(options_.folder))
{
    State& s = *state_;
    // The saved disc is kept only if keeping is asked for, it loads, and (with keepOnlySameMedia)
    // its media equals the configured one; otherwise it is reset and saved.
    if (!(options_.keepDisc && s.disc.Valid() && s.disc.Load() &&
          (!options_.keepOnlySameMedia || s.disc.media == options_.media))) {
        s.disc.Reset(options_.media, options_.leadOutLimit);
        if (s.disc.Valid()) s.disc.Save();
    }

    s.page05Default = {};
    auto& p5 = s.page05Default;
    p5[0] = 0x05;
    // Byte 1 of each page counts the bytes after the first two.
    p5[1] = kPage05Size - 2;
    p5[2] = 0x01;  // track at once
    p5[3] = 0x04;  // data track
    p5[4] = 0x08;  // mode 1, 2048 bytes
    PutBe16(&p5[14], 150);
    s.page05 = p5;
    auto& m5 = s.page05Mask;
    // The underrun-protection bit 0x40 of byte 2 is in the mask only when the option enables it,
    // matching bit 0x80 of byte 4 of page 2A below.
    m5[2] = static_cast<uint8_t>(0x1F | (options_.underrunProtection ? 0x40 : 0));
    m5[3] = 0xFF;
    m5[4] = 0x0F;
    m5[7] = 0x3F;
    m5[8] = 0xFF;
    for (size_t i = 10; i < kPage05Size; ++i) m5[i] = 0xFF;

    auto& p2 = s.page2A;
    p2[0] = 0x2A;
    p2[1] = kPage2ASize - 2;
    p2[2] = 0x03;  // reads CD-R and CD-RW
    p2[3] = 0x07;  // writes CD-R and CD-RW, test writing
    p2[4] = static_cast<uint8_t>(0x71 | (options_.underrunProtection ? 0x80 : 0));
    p2[5] = 0x01;  // CD-DA commands
    p2[6] = 0x29;  // tray, eject, lock
    PutBe16(&p2[8], kMaxReadSpeed);
    PutBe16(&p2[10], 256);
    // Buffer size in units of 1024 bytes, capped at 0xFFFF: 1000 cache blocks of 2352 bytes give
    // 2352000 / 1024 = 2296.
    PutBe16(&p2[12], static_cast<uint32_t>(std::min<size_t>(options_.cacheBlocks * EmulatedDisc::kSectorSize / 1024, 0xFFFF)));
    PutBe16(&p2[14], kMaxReadSpeed);
    PutBe16(&p2[18], kMaxWriteSpeed);
    PutBe16(&p2[20], kMaxWriteSpeed);

    s.page01Default = {0x01, kPage01Size - 2, 0x00, 0x10, 0, 0, 0, 0, 0x10, 0, 0, 0};
    s.page01 = s.page01Default;
    s.page01Mask = {0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0};
    s.page0DDefault = {0x0D, kPage0DSize - 2, 0, 0, 0, 60, 0, 75};
    s.page0D = s.page0DDefault;
    s.page0DMask = {0, 0, 0, 0x0F, 0, 0, 0, 0};
}

EmulatedRecorder::~EmulatedRecorder() = default;

bool EmulatedRecorder::Valid() const
{
    return state_->disc.Valid();
}

int EmulatedRecorder::AdapterCount()
{
    return 1;
}

bool EmulatedRecorder::InquireAdapter(uint8_t adapter, HostAdapterInfo& info)
{
    if (adapter != 0) return false;
    info = HostAdapterInfo{};
    info.managerId = "EMULATED";
    info.adapterId = options_.adapterName.substr(0, 16);
    info.hostScsiId = 7;
    info.maxTargets = 8;
    info.maxTransferLength = 65536;
    return true;
}

bool EmulatedRecorder::GetDeviceType(const ScsiAddress& address, uint8_t& type, DeviceNodes& nodes)
{
    const bool present = address == Address();
    type = present ? 5 : 31;
    // The drive has no device of the system's; the folder holding its disc stands for one.
    nodes = {};
    if (present) nodes.block = options_.folder.string();
    return present;
}

bool EmulatedRecorder::Abort(const ScsiAddress& address)
{
    std::lock_guard lock(mutex_);
    if (!(address == Address())) return false;
    // Nothing is cancelled; the count is only exposed through Aborts.
    ++state_->aborts;
    return true;
}

bool EmulatedRecorder::Claim(const ScsiAddress& address, std::string& reason)
{
    std::lock_guard lock(mutex_);
    if (!(address == Address())) {
        reason = "no such device";
        return false;
    }
    // A second claim while the lock is held succeeds without taking it again.
    if (lock_.Held()) return true;
    const std::filesystem::path path = options_.folder / "drive.lock";
    lock_ = FileLock::Take(path);
    if (!lock_.Held()) {
        // errno is saved before the message strings are built, since building them can change it.
        // EWOULDBLOCK means another holder has the lock file.
        const int error = errno;
        reason = error == EWOULDBLOCK
                     ? "the emulated drive of " + options_.folder.string() + " is busy: another program is writing to it"
                     : "cannot lock " + path.string() + ": " + std::strerror(error);
        return false;
    }
    // The saved disc is reloaded, except while a track is open, whose in-memory state a load would
    // replace.
    if (!state_->trackOpen) state_->disc.Load();
    return true;
}

void EmulatedRecorder::Release(const ScsiAddress& address)
{
    std::lock_guard lock(mutex_);
    if (!(address == Address())) return;
    lock_.Release();
}

ScsiResult EmulatedRecorder::Execute(const ScsiRequest& request)
{
    std::lock_guard lock(mutex_);
    State& s = *state_;
    ScsiResult result;
    // An invalid adapter returns before any trace entry is made.
    if (request.address.adapter != 0) {
        result.requestStatus = kRequestInvalidAdapter;
        return result;
    }
    TraceEntry entry;
    entry.cdb = request.cdb;
    entry.cdbLength = request.cdbLength;
    entry.at = clock_.Now();
    // Data sent to the drive is traced up to kTraceDataLimit bytes, except WRITE(10) payloads.
    if (request.direction == DataDirection::Out && request.data && request.cdb[0] != kWrite10)
        entry.dataOut.assign(request.data, request.data + std::min(request.length, kTraceDataLimit));

    auto finish = [&](const ScsiResult& r) {
        entry.result = r;
        // The trace keeps at most kTraceEntries, dropping the oldest first.
        if (s.trace.size() >= kTraceEntries) s.trace.pop_front();
        s.trace.push_back(std::move(entry));
        return r;
    };

    if (request.address.target != options_.target) {
        // A wrong target looks like a device that never answered selection.
        result.requestStatus = kRequestError;
        result.hostStatus = kHostSelectionTimeout;
        return finish(result);
    }

    const uint8_t opcode = request.cdb[0];
    std::optional<size_t> shortAnswer;
    bool shortModeHeader = false;
    // Rules are tried in the order added, and the first one that fires ends the scan, so earlier
    // rules take precedence.
    for (auto& slot : s.faults) {
        const EmulatedFault& f = slot.rule;
        // Rules the command handlers apply themselves.
        if (f.kind == EmulatedFault::Kind::Underrun || f.kind == EmulatedFault::Kind::UnitAttentionAfterClose)
            continue;
        // A negative opcode matches any command.
        if (f.opcode >= 0 && f.opcode != opcode) continue;
        if (f.lba >= 0 && opcode == kWrite10) {
            const int64_t lba = static_cast<int32_t>(Be32(request.cdb.data() + 2));
            // A rule with an LBA fires only on a WRITE(10) whose range covers it: LBA 100 with 16
            // blocks covers 100 to 115.
            if (f.lba < lba || f.lba >= lba + Be16(request.cdb.data() + 7)) continue;
        }
        if (!slot.Live()) continue;
        if (slot.seen++ < f.skip) continue;
        ++slot.fired;
        switch (f.kind) {
        case EmulatedFault::Kind::Sense: SetSense(result, f.sense); return finish(result);
        case EmulatedFault::Kind::CheckWithoutSense:
            result.requestStatus = kRequestError;
            result.targetStatus = kTargetCheckCondition;
            return finish(result);
        case EmulatedFault::Kind::TargetBusy:
            result.requestStatus = kRequestError;
            result.targetStatus = kTargetBusy;
            return finish(result);
        case EmulatedFault::Kind::TransportBusy:
            result.requestStatus = kRequestTransportBusy;
            return finish(result);
        case EmulatedFault::Kind::TransportError:
            result.requestStatus = f.requestStatus;
            result.hostStatus = f.hostStatus;
            return finish(result);
        case EmulatedFault::Kind::Timeout:
            // The hang lasts the request's own timeout, or hangTime when none is given, before the
            // result is reported as pending and timed out.
            clock_.SleepFor(request.timeout.count() > 0 ? request.timeout : options_.hangTime);
            result.requestStatus = kRequestPending;
            result.timedOut = true;
            return finish(result);
        // A short answer or a short mode header does not stop the command; both change its output
        // after the handler runs.
        case EmulatedFault::Kind::ShortAnswer: shortAnswer = f.bytes; break;
        case EmulatedFault::Kind::ShortModeHeader: shortModeHeader = true; break;
        case EmulatedFault::Kind::Underrun:
        case EmulatedFault::Kind::UnitAttentionAfterClose: break;
        }
        break;
    }

    State::Reply reply;
    SetGood(reply.result);
    try {
        // On a LUN other than 0, only INQUIRY and REQUEST SENSE are run.
        if (request.address.lun != 0 && opcode != kInquiry && opcode != kRequestSense) {
            SetSense(reply.result, kLunNotSupported);
        } else {
            EmulatedCommands(options_, clock_, s, request).Run(reply);
        }
    } catch (const std::exception&) {
        SetSense(reply.result, kWriteError);  // host memory ran out; the drive reports a failure
        reply.data.clear();
    }
    result = reply.result;
    if (shortModeHeader && result.requestStatus == kRequestCompleted && reply.data.size() >= 8) {
        // The 8-byte header becomes mode data length, medium type, device-specific parameter and
        // block descriptor length of one byte each.
        std::vector<uint8_t>& d = reply.data;
        // With 28 bytes of data, the new length byte is 23, the bytes after itself in the 24 that
        // remain. d[7] is the low byte of the old block descriptor length.
        const uint8_t header[4] = {static_cast<uint8_t>(d.size() - 4 - 1), d[2], d[3], d[7]};
        // Erasing the first four bytes and writing the new header over old bytes 4 to 7 leaves the
        // block descriptors and pages in place.
        d.erase(d.begin(), d.begin() + 4);
        std::copy(header, header + 4, d.begin());
    }
    if (result.requestStatus == kRequestCompleted && !reply.data.empty()) {
        // The transfer is the least of the reply, the allocation, the request length and any short
        // answer. With 100, 64, 40 and 8 it is 8. It is 0 unless the request reads into a buffer.
        size_t n = std::min(reply.data.size(), reply.allocation);
        if (request.direction != DataDirection::In || request.data == nullptr) n = 0;
        n = std::min(n, request.length);
        if (shortAnswer) n = std::min(n, *shortAnswer);
        if (n > 0) std::memcpy(request.data, reply.data.data(), n);
        result.transferred = n;
    } else if (result.requestStatus == kRequestCompleted && request.direction == DataDirection::Out) {
        // A completed write reports its whole buffer as taken.
        result.transferred = request.length;
    }
    return finish(result);
}

void EmulatedRecorder::AddFault(const EmulatedFault& fault)
{
    std::lock_guard lock(mutex_);
    // Both counters start at zero, so skip and times count from when the rule is added.
    state_->faults.push_back({fault, 0, 0});
}

void EmulatedRecorder::ClearFaults()
{
    std::lock_guard lock(mutex_);
    state_->faults.clear();
}

void EmulatedRecorder::InsertDisc(EmulatedMedia media)
{
    std::lock_guard lock(mutex_);
    State& s = *state_;
    // Inserting any disc drops the cache, the open track and the written count, and ends any busy
    // period.
    s.cache.clear();
    s.trackOpen = false;
    s.trackSimulated = false;
    s.written = 0;
    s.disc.Reset(media, options_.leadOutLimit);
    // The reset disc is saved even when there is no medium, so the folder reflects the removal.
    s.disc.Save();
    s.trayOpen = false;
    s.busyUntil = Clock::Duration{0};
    // A medium change is flagged only when a medium goes in; removal sets none.
    s.mediumChanged = media != EmulatedMedia::None;
}

void EmulatedRecorder::RemoveDisc()
{
    InsertDisc(EmulatedMedia::None);
}

std::vector<EmulatedRecorder::TraceEntry> EmulatedRecorder::Trace() const
{
    std::lock_guard lock(mutex_);
    return {state_->trace.begin(), state_->trace.end()};
}

void EmulatedRecorder::ClearTrace()
{
    std::lock_guard lock(mutex_);
    state_->trace.clear();
}

EmulatedDiscLayout EmulatedRecorder::Disc() const
{
    std::lock_guard lock(mutex_);
    // Only the layout part of the disc is returned.
    return static_cast<const EmulatedDiscLayout&>(state_->disc);
}

std::vector<uint8_t> EmulatedRecorder::ReadDiscSectors(int32_t lba, size_t count) const
{
    std::lock_guard lock(mutex_);
    // The buffer holds count sectors of kSectorSize bytes each.
    std::vector<uint8_t> out(count * EmulatedDisc::kSectorSize);
    state_->disc.ReadSectors(lba, out.data(), count);
    return out;
}

std::vector<uint8_t> EmulatedRecorder::ModePage(uint8_t page) const
{
    std::lock_guard lock(mutex_);
    const State& s = *state_;
    switch (page) {
    case 0x01: return {s.page01.begin(), s.page01.end()};
    case 0x05: return {s.page05.begin(), s.page05.end()};
    case 0x0D: return {s.page0D.begin(), s.page0D.end()};
    case 0x2A: return {s.page2A.begin(), s.page2A.end()};
    // The vendor speed pages exist only when the identity's read forms enable them; otherwise the
    // page is empty.
    case 0x20: return options_.read.vendorSpeedPages ? std::vector<uint8_t>(s.page20.begin(), s.page20.end()) : std::vector<uint8_t>{};
    case 0x31: return options_.read.vendorSpeedPages ? std::vector<uint8_t>(s.page31.begin(), s.page31.end()) : std::vector<uint8_t>{};
    default: return {};
    }
}

uint8_t EmulatedRecorder::DensityCode() const
{
    std::lock_guard lock(mutex_);
    return state_->density;
}

uint16_t EmulatedRecorder::RequestedReadSpeed() const
{
    std::lock_guard lock(mutex_);
    return state_->readSpeed;
}

uint16_t EmulatedRecorder::RequestedWriteSpeed() const
{
    std::lock_guard lock(mutex_);
    return state_->writeSpeed;
}

bool EmulatedRecorder::TrayOpen() const
{
    std::lock_guard lock(mutex_);
    return state_->trayOpen;
}

bool EmulatedRecorder::RemovalPrevented() const
{
    std::lock_guard lock(mutex_);
    return state_->prevent;
}

size_t EmulatedRecorder::CachedBlocks() const
{
    std::lock_guard lock(mutex_);
    // The cache is counted in whole sectors; a partial sector is not counted.
    return state_->cache.size() / EmulatedDisc::kSectorSize;
}

int EmulatedRecorder::ProtectedUnderruns() const
{
    std::lock_guard lock(mutex_);
    return state_->protectedUnderruns;
}

int EmulatedRecorder::Aborts() const
{
    std::lock_guard lock(mutex_);
    return state_->aborts;
}

std::unique_ptr<EmulatedRecorder> CreateEmulatedRecorderFromEnvironment(Clock& clock, const EmulatedIdentityLookup& lookup)
{
    const char* value = std::getenv(kEmulatedRecorderVariable);
    // Without the folder variable no emulated drive exists.
    if (value == nullptr || *value == '\0') return nullptr;
    std::optional<EmulatedIdentity> identity;
    if (const char* id = std::getenv(kEmulatedRecorderIdVariable); id && *id) {
        // A drive asked for by an id that names none is not there, rather than another drive.
        char* end = nullptr;
        errno = 0;
        const unsigned long number = std::strtoul(id, &end, 16);
        // The id is hexadecimal and must be whole and at most 0xFFFF: "1A2" is 418. A lookup must
        // also exist and know it.
        if (errno != 0 || end == id || *end != '\0' || number > 0xFFFF || !lookup) return nullptr;
        identity = lookup(static_cast<uint16_t>(number));
        if (!identity) return nullptr;
    }
    const std::filesystem::path folder(value);
    // An existing folder is fine, but it must be a directory.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return nullptr;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return nullptr;
    EmulatedRecorderOptions options;
    options.folder = folder;
    // The medium: named by the variable, else by the folder's media file.
    std::string mediaName;
    if (const char* media = std::getenv(kEmulatedRecorderMediaVariable); media && *media) {
        mediaName = media;
    } else {
        std::ifstream file(folder / kEmulatedRecorderMediaFile);
        std::getline(file, mediaName);
        while (!mediaName.empty() && std::isspace(static_cast<unsigned char>(mediaName.back()))) mediaName.pop_back();
    }
    // Only a media name that parses makes the saved disc depend on its media; an empty or unknown
    // name leaves the default media and keeps whatever disc is saved.
    if (!mediaName.empty() && ParseEmulatedMedia(mediaName, options.media)) options.keepOnlySameMedia = true;
    if (identity) {
        options.vendor = identity->vendor;
        options.product = identity->product;
        options.revision = identity->revision;
        options.adapterName = identity->adapterName;
        options.read = identity->read;
    }
    // For tests and demonstrations: the drive's long operations finish at once.
    if (const char* instant = std::getenv(kEmulatedRecorderInstantVariable); instant && *instant) {
        options.fixationTime = options.minimalBlankTime = options.fullBlankTime = options.flushTime =
            Clock::Duration{0};
    }
    auto recorder = std::make_unique<EmulatedRecorder>(std::move(options), clock);
    // A recorder whose disc is not valid is not returned.
    if (!recorder->Valid()) return nullptr;
    return recorder;
}

}  // namespace orvane::platform
