/*
 * Wraps one RecordingEngine. Init starts the engine, takes up to 32 recorder handles and builds a
 * SpeedRecord for each from its write speed mask; the queries use those handles only while the
 * state is kStateRunning. BurnTracks writes two WAVE files as tracks, and the engine's progress
 * callback updates the atomic phase and percentage fields that GetBurnPercent reads from another
 * thread. expectedReports_ is set only by SetBurnProgressTotal; while it is 0, the percentage is
 * never updated. Aborts go through a manual-reset event that the engine is given at Init.
 */
#include "authoring/recorder_manager.h"

#include "recording/write/track_source.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace orvane::authoring {

using recording::MSGVEC;
using namespace std::chrono_literals;

namespace {

// With kSpeedSteps 17, bits 0 to 16 of a write speed mask are examined and map to codes 1 up to
// 65536.
constexpr int kSpeedSteps = 17;  // speed codes 1, 2, 4, ... 65536 stand for speed indexes 0..16
constexpr int SpeedCode(int index) { return 1 << index; }
constexpr int kDefaultSpeedCode = 4;

// The engine reports once per written chunk of the last track; this many reports per sector.
constexpr double kReportsPerSector = 0.03723008190618019;

struct ModelGroup {
    const char* prefix;
    int group;
};

// Recorder models whose reading of the image's start needs a particular preamble, by the start
// of their display name (upper case); the first prefix that matches decides.
constexpr ModelGroup kModelGroups[] = {
    {"LITE-ON LTR-", 0},
    {"PIONEER DVD-RW DVR-", 0},
    {"SONY CD-RW  CRX", 0},
    {"MATSHITA UJDA7", 0},
    {"SONY DVD RW DRU-5", 1},
    {"TDK CDRW16", 2},
};

}  // namespace

CRecorderManager::CRecorderManager(std::unique_ptr<RecordingEngine> engine, ErrorBox errorBox)
    : engine_(std::move(engine)), errorBox_(std::move(errorBox))
{
}

// Shuts down only an engine that started. The callbacks are cleared first because the progress
// lambda captures this.
CRecorderManager::~CRecorderManager()
{
    if (state_ == kStateRunning) {
        engine_->SetAbortEvent(nullptr);
        engine_->SetProgressCallback(nullptr, 0);  // it points back at this manager
        engine_->ShutdownEngine();
    }
}

int CRecorderManager::Init()
{
    recorderCount_ = 0;
    try {
        if (engine_->InitEngine(0, 0, 1) == 1) {
            // Clamped to 0..kMaxRecorders, so a negative or oversized count from the engine cannot
            // index outside recorders_.
            recorderCount_ = std::clamp(engine_->ListRecorders(recorders_.data(), kMaxRecorders), 0,
                                        kMaxRecorders);
            engine_->CountDrives(kMaxRecorders);
            state_ = kStateRunning;
        } else {
            state_ = kStateUnavailable;
        }
        // The abort event is created even when the engine is unavailable, so SetAbort and
        // BurnTracks always find one after Init.
        abortEvent_ = std::make_unique<platform::ManualResetEvent>();
        engine_->SetAbortEvent(abortEvent_.get());
    } catch (const MSGVEC& error) {
        ShowEngineError(error);
        state_ = kStateUnavailable;
        recorderCount_ = 0;
    }
    // Speed choice and speed records are rebuilt on every Init, one record per listed recorder;
    // none are built when the engine failed.
    currentSpeed_ = kFastestSpeed;
    speedRecords_.clear();
    for (int i = 0; i < recorderCount_; ++i)
        speedRecords_.push_back(MakeSpeedRecord(i, recorders_[i]->WriteSpeedMask()));
    return state_;
}

EngineRecorder* CRecorderManager::GetRecorderName(int index, std::string& name) const
{
    if (state_ != kStateRunning || index < 0 || index >= recorderCount_)
        return nullptr;
    EngineRecorder* recorder = recorders_[index];
    name = recorder->VendorId() + " " + recorder->ProductId();
    return recorder;
}

platform::DeviceNodes CRecorderManager::GetRecorderNodes(int index) const
{
    if (state_ != kStateRunning || index < 0 || index >= recorderCount_)
        return {};
    return recorders_[index]->Nodes();
}

int CRecorderManager::FindRecorderByNode(std::string_view node) const
{
    // An empty node returns -1 at once, so it cannot match a recorder that lacks one of its two
    // nodes.
    if (node.empty())
        return -1;
    for (int i = 0; i < recorderCount_ && state_ == kStateRunning; ++i) {
        const platform::DeviceNodes nodes = recorders_[i]->Nodes();
        if (nodes.block == node || nodes.generic == node)
            return i;
    }
    return -1;
}

bool CRecorderManager::HasWritableMedium(int index)
{
    if (state_ != kStateRunning || index < 0 || index >= recorderCount_)
        return false;
    EngineRecorder* recorder = recorders_[index];
    try {
        // The 255 starting values mean a call that leaves them untouched counts as not writable.
        int kind = 255;
        recorder->GetMediaKind(kind);
        if (kind != 0)
            return false;
        std::array<int, 3> status{255, 255, 255};
        recorder->GetDiscStatus(status, 0);
        return (status[0] == 0 || status[0] == 1) && status[1] == 0 && status[2] == 0;
    } catch (const MSGVEC&) {
        // Asked not to throw; a drive that fails anyway holds nothing we can write.
        return false;
    }
}

// Scans mask bits 0 to 16 for the lowest and highest set bits. For mask 0b10110, the slowest code
// is 2 and the fastest is 16; next(2) is 4 and next(4) is 16, giving the record {recorder, 2, 4,
// 16}. An empty mask gives 4 for all three.
SpeedRecord CRecorderManager::MakeSpeedRecord(int recorder, uint32_t mask)
{
    int lowest = -1;
    int highest = -1;
    for (int n = 0; n < kSpeedSteps; ++n) {
        if (mask & (1u << n)) {
            if (lowest < 0)
                lowest = n;
            highest = n;
        }
    }
    const int slowest = lowest < 0 ? kDefaultSpeedCode : SpeedCode(lowest);
    const int fastest = highest < 0 ? kDefaultSpeedCode : SpeedCode(highest);
    auto next = [&](int code) {
        // Once at the fastest code, the step repeats it instead of leaving the mask's range.
        if (code >= fastest)
            return code;
        for (int n = 0; n < kSpeedSteps; ++n)
            if (SpeedCode(n) > code && (mask & (1u << n)))
                return SpeedCode(n);
        return code;
    };
    SpeedRecord record{recorder, slowest, 0, 0};
    record.next = next(slowest);
    record.afterNext = next(record.next);
    return record;
}

void CRecorderManager::SetSpeedChoice(int recorder, int step)
{
    for (const SpeedRecord& record : speedRecords_) {
        if (record.recorder != recorder)
            continue;
        // A recorder with no record leaves currentSpeed_ unchanged.
        currentSpeed_ = step == 1 ? record.next : step == 2 ? record.afterNext
                                                            : record.slowest;
        return;
    }
}

bool CRecorderManager::ClassifyDriveModel(std::string_view name)
{
    // Reset first, so a name that matches no prefix leaves group 0.
    compatibility_ = 0;
    if (name.empty())
        return false;
    std::string upper(name);
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // Table order matters, since the first prefix that matches the upper-cased name wins.
    for (const ModelGroup& entry : kModelGroups) {
        if (upper.starts_with(entry.prefix)) {
            compatibility_ = entry.group;
            return true;
        }
    }
    return false;
}

void CRecorderManager::SetAbort(int on)
{
    if (!abortEvent_)
        return;
    if (on)
        abortEvent_->Set();
    else
        abortEvent_->Reset();
}

int CRecorderManager::BurnTracks(const std::string& first, const std::string& second, int recorder,
                                 std::function<void()> committed)
{
    // The Forget guard clears committed_ on every return path, so no later progress report calls a
    // finished burn's hook.
    committed_ = std::move(committed);
    struct Forget {
        std::function<void()>& hook;
        ~Forget() { hook = nullptr; }
    } forget{committed_};
    // Clears any abort left from before, so a stale request does not stop this burn.
    if (abortEvent_)
        abortEvent_->Reset();
    phase_ = 0;
    reportCount_ = 0;
    counting_ = false;
    if (state_ != kStateRunning || recorder < 0 || recorder >= recorderCount_)
        return kBurnEngineError;
    engine_->SetProgressCallback(
        [this](int userValue, const recording::ProgressRecord* record) {
            return EngineProgressCallback(userValue, record);
        },
        0);

    recording::TrackOptions options{};
    options.speedIndex = 255;
    // currentSpeed_ is matched against the power-of-two codes. kFastestSpeed, 255, matches none,
    // so speedIndex stays 255.
    for (int n = 0; n < kSpeedSteps; ++n)
        if (SpeedCode(n) == currentSpeed_)
            options.speedIndex = uint8_t(n);
    options.progress = 1;

    int result = kBurnRecorded;
    EngineRecorder* device = recorders_[recorder];
    try {
        device->WriteTrackFromFile(first, recording::kTrackFileWave, 0, 2352, options);
        // Only the last track, the image, drives the percentage.
        counting_ = true;
        options.eject = 1;
        options.closeSession = 1;
        device->WriteTrackFromFile(second, recording::kTrackFileWave, 0, 2352, options);
    } catch (const MSGVEC& error) {
        result = kBurnEngineError;
        ShowEngineError(error);
    }
    // The engine looks at the abort event only while it writes data; once the last track's data
    // is written it finishes the track and closes the session whatever comes later. A burn that
    // came through is therefore a complete disc, and an abort seen after that changes nothing.
    if (result != kBurnRecorded && abortEvent_ && abortEvent_->WaitFor(1ms))
        result = kBurnAborted;
    // Left cleared after every burn, whatever its result.
    if (abortEvent_)
        abortEvent_->Reset();
    return result;
}

std::string CRecorderManager::EngineErrorText(const MSGVEC& error)
{
    if (error.code == -100)  // the user's own abort needs no box
        return {};
    std::string text = "Error: " + error.MainText() + "\n";
    // Second codes 0 and 1 add no second text.
    if (error.secondCode != 0 && error.secondCode != 1)
        text += error.SecondText();
    return text;
}

void CRecorderManager::ShowEngineError(const MSGVEC& error) const
{
    std::string text = EngineErrorText(error);
    if (!text.empty() && errorBox_)
        errorBox_(text);
}

// Phase 6 reports 100 regardless of how many reports were counted.
double CRecorderManager::GetBurnPercent() const { return phase_ == 6 ? 100.0 : percent_.load(); }

void CRecorderManager::SetBurnProgressTotal(uint32_t totalSectors)
{
    phase_ = 0;
    counting_ = false;
    reportCount_ = 0;
    percent_ = 0;
    // For 100000 sectors, this expects about 3723 reports, so 1861 reports give about 50 percent.
    expectedReports_ = double(totalSectors) * kReportsPerSector;
}

// Always returns 1, whatever the report. A null record changes nothing.
int CRecorderManager::EngineProgressCallback(int /*userValue*/, const recording::ProgressRecord* record)
{
    if (!record)
        return 1;
    switch (record->code) {
    case 2: phase_ = 1; break;
    case 11: phase_ = 2; break;
    case 14: phase_ = 3; break;
    case 28: phase_ = 4; break;
    case 25: phase_ = 5; break;
    case 30: phase_ = 6; break;
    case 26:
        phase_ = 5;
        // Reports are counted only during the last track; the percentage is capped at 100 when
        // there are more reports than expected.
        if (counting_) {
            int count = ++reportCount_;
            double expected = expectedReports_;
            if (expected > 0)
                percent_ = std::min(100.0, count / expected * 100.0);
        }
        break;
    case 27:
        // Report 27 during the last track calls the hook set by BurnTracks, if one was given.
        if (counting_ && committed_)
            committed_();
        break;
    default: break;
    }
    return 1;
}

}  // namespace orvane::authoring
