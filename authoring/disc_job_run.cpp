// The disc job running: the worker that makes the image and burns it, the progress poller, the
// copy to a drive or folder, abort and shutdown.
//
// Threads: the UI thread starts, aborts and shuts down; the worker (a CThread) runs the image and
// burn job; the poller reports progress while the worker runs; the copy thread runs a copy job.
// The job owns all of them and joins them. Every message to the notify window is queued when it
// comes from a job thread and boxes are posted, so no job thread waits for the UI thread but in a
// question on the job's channel, which Shutdown closes before it joins (platform/ui_handover.h). The end message (WM_JOB_ENDED or WM_COPY_ENDED) is the last thing a job
// sends, after its poller has stopped: when the window sees it, the job's threads are finishing.

#include "authoring/disc_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "authoring/copy_job.h"
#include "authoring/output_claim.h"
#include "authoring/recorder_manager.h"
#include "platform/app_messages.h"

#include <QCoreApplication>

namespace orvane::authoring {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kPollInterval = 50ms;
// A running job's bar stops short of full: only the success it ends on fills it, so a job that
// fails shows where it stopped.
constexpr double kRunningPercentMax = 99;

std::uintptr_t RunningPercent(double percent)
{
    return static_cast<std::uintptr_t>(percent < 0 ? 0 : percent > kRunningPercentMax ? kRunningPercentMax
                                                                                      : percent);
}

// Recorder names are compared on this many characters.
constexpr std::size_t kRecorderNameLength = 199;

bool SameRecorderName(std::string_view a, std::string_view b)
{
    return a.substr(0, kRecorderNameLength) == b.substr(0, kRecorderNameLength);
}

}  // namespace

// ---- messages -----------------------------------------------------------------------------------

void CDiscJob::Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (notifyWindow_) platform::SendAppMessage(notifyWindow_, message, wParam, lParam);
}

void CDiscJob::SendStatus(int textNumber)
{
    lastStatus_.store(textNumber, std::memory_order_release);
    if (notifyWindow_)
        platform::SendStatusText(notifyWindow_, textLookup_ ? textLookup_(textNumber) : QString::number(textNumber));
}

// ---- recorder checks (UI thread) ----------------------------------------------------------------

int CDiscJob::FindRecorder() const
{
    if (!recorderManager_) return -1;
    const int count = recorderManager_->GetRecorderCount();
    for (int i = 0; i < count; ++i) {
        std::string name;
        if (recorderManager_->GetRecorderName(i, name) && SameRecorderName(name, recorderName_)) return i;
    }
    return -1;
}

bool CDiscJob::CheckRecorderMedium()
{
    if (!burn_) return false;
    const int recorder = FindRecorder();
    if (recorder < 0) return false;
    if (recorderManager_->HasWritableMedium(recorder)) return true;
    Show(kTextNoWritableMedium);
    return false;
}

void CDiscJob::SelectRecorderSpeed(int step)
{
    if (!burn_ || !recorderManager_) return;
    const int count = recorderManager_->GetRecorderCount();
    for (int i = 0; i < count; ++i) {
        std::string name;
        if (recorderManager_->GetRecorderName(i, name) && SameRecorderName(name, recorderName_))
            recorderManager_->SetSpeedChoice(i, step);
    }
}

// ---- start, abort, shutdown ---------------------------------------------------------------------

bool CDiscJob::Start()
{
    if (Running()) return false;
    JoinThreads();  // the last job's threads are past their end message
    // Its end message, still queued, reaches the window before anything of the new job.
    if (notifyWindow_) QCoreApplication::sendPostedEvents(notifyWindow_, platform::AppMessageEvent::EventType());
    // Two jobs writing into one folder would replace each other's image or files: the folder is
    // claimed for the whole job, across users too; a claim this user can't check counts as held. A
    // folder where no lock file can be made, or whose file system has no locks, is not refused for
    // that; the job itself then reports what it cannot write.
    if ((copyMode_ || !burn_) && !outputClaim_.Held() && !ClaimOutputFolder()) return false;
    abortTextSent_ = false;
    abortRequested_ = false;
    failureText_ = 0;
    outcome_ = kOutcomeOpen;
    copyCancel_ = false;
    pollStop_.Reset();
    questions_.Open();
    running_.store(true, std::memory_order_release);

    if (copyMode_) {
        try {
            copier_ = std::thread(&CDiscJob::CopyToDriveThread, this);
        } catch (const std::system_error&) {
            SendStatus(kTextProcessingInterrupted);
            EndJob(WM_COPY_ENDED);
            return false;
        }
        return true;
    }

    imaging_ = true;
    // The poller shows the burn percentage until the image's own takes over: no stale figure from
    // an earlier job.
    if (recorderManager_) recorderManager_->SetBurnProgressTotal(totalSectors_);
    StartProgressPoll();
    worker_ = StartWorker(&workerBody_, CThread::kKindDiscJob, 0, nullptr);
    if (!worker_) {
        abortTextSent_ = true;
        SendStatus(kTextProcessingInterrupted);
        EndJob(WM_JOB_ENDED);
        return false;
    }
    activeWorker_.store(worker_.get());
    // An abort from a message handler inside this call came before there was a worker to stop.
    if (abortRequested_) SignalWorkerStop(worker_.get());
    return true;
}

void CDiscJob::Abort()
{
    // Too late: the job's result is certain, and it is the one the user sees.
    int outcome = kOutcomeOpen;
    if (!outcome_.compare_exchange_strong(outcome, kOutcomeAborted) && outcome == kOutcomeClaimed) return;
    if (!abortTextSent_.exchange(true)) SendStatus(kTextProcessingInterrupted);
    const bool running = Running();
    abortRequested_ = true;
    SignalWorkerStop(activeWorker_.load());
    if (running && recorderManager_) recorderManager_->SetAbort(1);
    imaging_ = false;
    if (copyMode_) copyCancel_ = true;
    // Nothing runs that could end the job: end it here.
    if (!running) Send(WM_JOB_ENDED, 0, 0);
}

void CDiscJob::Shutdown()
{
    // First: no thread of the job may be left waiting for the UI thread, which is about to join.
    questions_.Close();
    const bool running = Running();
    copyCancel_ = true;
    imaging_ = false;
    if (CThread* worker = activeWorker_.load(std::memory_order_acquire)) worker->AbortEvent().Set();
    if (running && recorderManager_) recorderManager_->SetAbort(1);
    pollStop_.Set();
    JoinThreads();
    running_.store(false, std::memory_order_release);
    ReleaseOutputFolder();
    ClearTree();
    DeleteWorkFiles();
    workDir_.reset();
}

void CDiscJob::Fail()
{
    outcome_ = kOutcomeAborted;
    // A failure is not an interruption: the status says what failed.
    if (const int failure = failureText_.exchange(0); failure != 0 && !abortTextSent_.exchange(true))
        SendStatus(failure);
    Abort();
}

bool CDiscJob::ClaimResult(const platform::ManualResetEvent* abort)
{
    if (abort && abort->IsSet()) return false;
    if (!Running()) return true;  // no one but the abort event can stop a job run on its own
    int outcome = kOutcomeOpen;
    return outcome_.compare_exchange_strong(outcome, kOutcomeClaimed) || outcome == kOutcomeClaimed;
}

CDiscJob::ShutdownOnDestroy::~ShutdownOnDestroy() { job->Shutdown(); }

void CDiscJob::JoinThreads()
{
    // The worker first: it joins the poller itself, and it is the only other user of poller_.
    if (worker_) {
        worker_->Join();
        activeWorker_.store(nullptr, std::memory_order_release);
        worker_.reset();
    }
    if (copier_.joinable()) copier_.join();
    if (poller_.joinable()) poller_.join();
}

void CDiscJob::EndJob(unsigned message)
{
    imaging_ = false;
    pollStop_.Set();
    if (poller_.joinable() && poller_.get_id() != std::this_thread::get_id()) poller_.join();
    imagePercentMode_ = false;
    DeleteWorkFiles();
    workDir_.reset();
    ReleaseOutputFolder();
    if (message == WM_COPY_ENDED) {
        copyCancel_ = false;
        copyMode_ = false;
    }
    running_.store(false, std::memory_order_release);
    Send(message, 0, 0);
}

bool CDiscJob::ClaimOutputFolder()
{
    outputClaim_ = authoring::ClaimOutputFolder(outputFolder_);
    return !RefuseUnclaimedFolder(outputClaim_, outputFolder_, notifier_);
}

void CDiscJob::ReleaseOutputFolder() { outputClaim_.Release(true); }

// ---- the image and burn job (worker) ------------------------------------------------------------

void CDiscJob::Run(platform::ManualResetEvent& abort, int /*parameter*/)
{
    if (recorderManager_) recorderManager_->SetAbort(0);
    // ABORT pressed while Start was still starting this worker.
    if (abortRequested_) abort.Set();
    fs::path image, cue;
    if (MakeImage(image, cue, &abort) != kImageMade)
        Fail();
    else if (burn_)
        BurnImage(image, abort);
    else
        FinishImage();
    EndJob(WM_JOB_ENDED);
}

void CDiscJob::BurnImage(const fs::path& imagePath, const platform::ManualResetEvent& abort)
{
    // A recorder that vanished since the check burns nothing: that is a failure, not an image.
    const int recorder = FindRecorder();
    if (recorder < 0) {
        Show(kTextCannotWriteDisc);
        Fail();
        return;
    }
    const fs::path root = GetWorkRoot();
    if (root.empty()) {
        Fail();
        return;
    }
    const fs::path silentTrack = root / kSilentTrackName;
    if (!WriteSilentTrack(silentTrack)) {
        Show(kTextCannotCreateFile);
        Fail();
        return;
    }

    int result = CRecorderManager::kBurnAborted;
    imagePercentMode_ = false;  // the bar follows the burn now
    // Once the last track's data is on the disc the engine closes it whatever comes: the job's
    // result is the disc's from then on, and a later ABORT no longer changes it.
    if (!abort.IsSet())
        result = recorderManager_->BurnTracks(silentTrack.native(), imagePath.native(), recorder,
                                              [this] { ClaimResult(nullptr); });
    // An abort that came before that point counts as the user's; after it, the disc's true result
    // stands.
    if (result == CRecorderManager::kBurnRecorded && !ClaimResult(&abort)) result = CRecorderManager::kBurnAborted;
    switch (result) {
    case CRecorderManager::kBurnRecorded:
        FinishImage();
        break;
    case CRecorderManager::kBurnAborted:
        Show(kTextProcessingInterrupted);
        Fail();
        break;
    default:
        Show(kTextCannotWriteDisc);
        Fail();
        break;
    }
}

void CDiscJob::FinishImage()
{
    // The folder's lock file goes before the job says it is done: a drive taken away then holds
    // nothing of the job's but its outputs.
    ReleaseOutputFolder();
    SendStatus(kTextImageCreated);
    imaging_ = false;
    DeleteWorkFiles();
}

// ---- progress poller ----------------------------------------------------------------------------

void CDiscJob::StartProgressPoll()
{
    Send(WM_JOB_STARTED, 0, 0);
    polling_ = true;
    try {
        poller_ = std::thread(&CDiscJob::ProgressPollThread, this);
    } catch (const std::system_error&) {
        polling_ = false;  // the job runs on; only its progress is not shown
    }
}

void CDiscJob::ProgressPollThread()
{
    Send(WM_SET_PROGRESS_RANGE, 100, 0);
    while (imaging_) {
        const double value = ImagePercentMode() ? ImagePercent() + 0.5
                             : recorderManager_ ? recorderManager_->GetBurnPercent()
                                                : 0.0;
        Send(WM_UPDATE_PROGRESS, RunningPercent(value), 2);
        if (pollStop_.WaitFor(kPollInterval)) break;
    }
    polling_ = false;
}

// ---- the copy job (copy thread) -----------------------------------------------------------------

void CDiscJob::FinishCopy(int statusText)
{
    ReleaseOutputFolder();  // as FinishImage does
    SendStatus(statusText);
    imaging_ = false;
    DeleteWorkFiles();
}

void CDiscJob::CopyToDriveThread()
{
    SendStatus(kTextAddingFiles);
    CopyJob copy(list_, outputFolder_, copyCancel_);
    if (copy.Count() == 0) {  // nothing to copy: done at once
        FinishCopy(ClaimResult(nullptr) ? kTextProcessingCompleted : kTextProcessingInterrupted);
        EndJob(WM_COPY_ENDED);
        return;
    }
    Send(WM_SET_PROGRESS_RANGE, 100, 0);
    Send(WM_UPDATE_PROGRESS, 0, 2);
    copy.progress = [this](float percent) { Send(WM_UPDATE_PROGRESS, RunningPercent(percent), 2); };
    // An entry not copied is named, with why, in the box of sources left out once the job has
    // ended; the copy's own failure, which ends it, is told once, with its reason.
    copy.failed = [&](const std::string& source, const CopyJob::Failure& failure) {
        Skip(source, failure.text, failure.reason);
    };
    copy.claim = [this] { return ClaimResult(nullptr); };
    const CopyJob::Outcome outcome = copy.Run();
    if (outcome.failure.text) ShowFailure(outcome.failure.text, outcome.failure.reason);

    // A cancelled copy ends on text 120 (again: the abort's own may have come before text 157); a
    // failed one on the copy's own failure, else on its first entry's.
    const bool cancelled = outcome.stopped || !ClaimResult(nullptr);
    FinishCopy(cancelled              ? kTextProcessingInterrupted
               : outcome.failure.text ? outcome.failure.text
               : outcome.firstFailure ? outcome.firstFailure
                                      : kTextProcessingCompleted);
    EndJob(WM_COPY_ENDED);
}

}  // namespace orvane::authoring
