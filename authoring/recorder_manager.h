#pragma once
// The application's one client of the recording engine: starts it, lists the recorders with the
// speeds each offers, tells whether a recorder holds a blank disc, records the disc job's two WAVE
// files as audio tracks, and turns the engine's progress reports into a percentage.

#include "authoring/recording_engine.h"
#include "platform/event.h"
#include "recording/scsi/msgvec.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::authoring {

struct SpeedRecord {
    int recorder = 0;
    int slowest = 4;
    int next = 4;
    int afterNext = 4;
};

class CRecorderManager {
public:
    enum State { kStateNew = 0,
                 kStateRunning = 2,
                 kStateUnavailable = 4 };
    enum BurnResult { kBurnRecorded = 0,
                      kBurnAborted = 1,
                      kBurnEngineError = 2 };
    static constexpr int kMaxRecorders = 32;
    static constexpr int kFastestSpeed = 255;

    // Shows an engine error's text to the user ("Error: ..."); the application puts it in a
    // message box. Called on the burning thread: it posts the box and never waits for the UI
    // thread (platform/ui_handover.h).
    using ErrorBox = std::function<void(const std::string& text)>;

    CRecorderManager(std::unique_ptr<RecordingEngine> engine, ErrorBox errorBox);
    virtual ~CRecorderManager();
    CRecorderManager(const CRecorderManager&) = delete;
    CRecorderManager& operator=(const CRecorderManager&) = delete;

    // Starts the engine and lists the recorders; returns the state.
    int Init();
    int GetState() const { return state_; }
    int GetRecorderCount() const { return recorderCount_; }
    // Vendor, one blank, product; null (and `name` untouched) for a bad index or no engine.
    EngineRecorder* GetRecorderName(int index, std::string& name) const;
    // Where a recorder lives: its block node (its root) and its SCSI generic node; empty for a
    // bad index or no engine.
    platform::DeviceNodes GetRecorderNodes(int index) const;
    // The index of the recorder whose block or generic node is `node`, or -1.
    int FindRecorderByNode(std::string_view node) const;
    bool HasWritableMedium(int index);

    // Step 1: the record's next speed, 2: the one after, else its slowest.
    void SetSpeedChoice(int recorder, int step);
    int GetCurrentSpeed() const { return currentSpeed_; }
    const std::vector<SpeedRecord>& SpeedRecords() const { return speedRecords_; }

    // Sets the compatibility group from a recorder's display name; true when a table matched.
    bool ClassifyDriveModel(std::string_view name);
    int GetCompatibility() const { return compatibility_; }
    void SetCompatibility(int mode) { compatibility_ = mode; }

    // 1 asks a running burn to stop; 0 clears the request.
    void SetAbort(int on);
    // Records the two files (the second closes the session and ejects); a BurnResult. A burn the
    // engine completed is recorded even when an abort came after its last data.
    // `committed`, when given, is called on the burning thread once the last track's data has been
    // written: from there on the engine finishes the disc whatever comes, so an abort can no longer
    // change it.
    int BurnTracks(const std::string& first, const std::string& second, int recorder,
                   std::function<void()> committed = {});

    void ShowEngineError(const recording::MSGVEC& error) const;
    // "Error: " + the main text + "\n" + the cause's text; empty for the user's abort (-100).
    static std::string EngineErrorText(const recording::MSGVEC& error);

    // The percentage of the last track written so far; 100 once the final flush began. Read by
    // the job's progress poller while the burn runs.
    double GetBurnPercent() const;
    // Resets the burn progress for an image of `totalSectors` sectors.
    void SetBurnProgressTotal(uint32_t totalSectors);
    // The engine's progress reports, on the burning thread.
    int EngineProgressCallback(int userValue, const recording::ProgressRecord* record);

private:
    static SpeedRecord MakeSpeedRecord(int recorder, uint32_t mask);

    std::unique_ptr<RecordingEngine> engine_;
    ErrorBox errorBox_;
    int state_ = kStateNew;
    int recorderCount_ = 0;
    int currentSpeed_ = kFastestSpeed;
    int compatibility_ = 0;
    std::array<EngineRecorder*, kMaxRecorders> recorders_{};
    std::unique_ptr<platform::ManualResetEvent> abortEvent_;
    std::vector<SpeedRecord> speedRecords_;

    // Burn progress, written by the engine's callback on the burning thread and read by the
    // job's progress poller.
    std::atomic<int> phase_{0};
    std::atomic<bool> counting_{false};
    std::atomic<int> reportCount_{0};
    std::atomic<double> expectedReports_{0};
    std::atomic<double> percent_{0};
    std::function<void()> committed_;  // set for the length of one burn, used on its thread
};

}  // namespace orvane::authoring
