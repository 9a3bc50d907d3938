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

#include "authoring/recorder_manager.h"
#include "platform/app_messages.h"

#include <QCoreApplication>

namespace orvane::authoring {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kSilentTrackFile = "TRACK1.WAV";
constexpr auto kPollInterval = 50ms;
constexpr std::size_t kCopyChunk = 1 << 20;
// Recorder names are compared on this many characters.
constexpr std::size_t kRecorderNameLength = 199;

bool SameRecorderName(std::string_view a, std::string_view b) {
    return a.substr(0, kRecorderNameLength) == b.substr(0, kRecorderNameLength);
}

// A file descriptor closed with its owner.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            Reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Closes and says whether the close succeeded (a late write error shows up here).
    bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }
    void Reset() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

private:
    int fd_;
};

std::string ErrorText(int error) { return std::strerror(error); }

// What went wrong with one entry of a copy.
struct CopyFailure {
    int text = 0;  // the text-table entry shown for it
    std::string reason;
    bool stopsCopy = false;  // the destination can take nothing more
};

enum class CopyStep { kDone, kFailed, kStopped };

bool FullDestination(int error) { return error == ENOSPC || error == EDQUOT || error == EROFS; }

// Splits "\A\B\C" into its components; false for a path holding an empty, "." or ".." component,
// which must never leave the destination folder.
bool SplitImagePath(std::u16string_view imagePath, std::vector<std::string>& parts) {
    parts.clear();
    const std::string path = montu::ToUtf8(imagePath);
    std::size_t at = 0;
    if (!path.empty() && path[0] == '\\') at = 1;
    while (at <= path.size()) {
        std::size_t end = path.find('\\', at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) return false;
        parts.push_back(std::move(part));
        at = end + 1;
    }
    return !parts.empty();
}

// Opens the folder that will hold the last component, never following a symbolic link on the way.
Fd OpenParentFolder(int root, const std::vector<std::string>& parts, CopyFailure& failure) {
    Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (std::size_t i = 0; current.Valid() && i + 1 < parts.size(); ++i) {
        Fd next(::openat(current.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.Valid()) {
            const int e = errno;
            failure.text = kTextCannotCreateFile;
            failure.reason = "the destination folder " + parts[i] +
                             (e == ELOOP ? " is a symbolic link" : e == ENOTDIR ? " is not a folder" : ": " + ErrorText(e));
            return Fd();
        }
        current = std::move(next);
    }
    return current;
}

CopyStep MakeFolder(int parent, const std::string& name, CopyFailure& failure) {
    if (::mkdirat(parent, name.c_str(), 0777) == 0) return CopyStep::kDone;
    const int e = errno;
    struct stat st{};
    if (e == EEXIST && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return CopyStep::kDone;
    failure.text = e == EEXIST || !FullDestination(e) ? kTextCannotCreateFile : kTextCannotWrite;
    failure.stopsCopy = FullDestination(e);
    failure.reason = e == EEXIST ? "the destination " + name + " exists and is not a folder"
                                 : "cannot create the folder " + name + ": " + ErrorText(e);
    return CopyStep::kFailed;
}

// Writes all of `n` bytes; false with errno set on failure.
bool WriteAllFd(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// A new file beside the destination under a short unique name, renamed over the destination when
// complete: a failed or stopped copy never leaves a partial file under the final name.
Fd CreateTemporaryAt(int parent, std::string& name) {
    static thread_local std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, ".orvane-%08x.tmp", static_cast<unsigned>(random()));
        Fd fd(::openat(parent, buffer, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.Valid() || errno != EEXIST) {
            name = buffer;
            return fd;
        }
    }
    errno = EEXIST;
    return Fd();
}

CopyStep CopyFileTo(int parent, const std::string& name, const std::string& source,
                    const std::atomic<bool>& stopNow, CopyFailure& failure) {
    // O_NONBLOCK: a FIFO that slipped in must not hang the copy; it is refused below.
    Fd in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat src{};
    if (!in.Valid() || ::fstat(in.Get(), &src) != 0) {
        failure = {kTextCannotOpenFile, "cannot open: " + ErrorText(errno)};
        return CopyStep::kFailed;
    }
    if (!S_ISREG(src.st_mode)) {
        failure = {kTextCannotOpenFile, "not a regular file or folder"};
        return CopyStep::kFailed;
    }
    ::fcntl(in.Get(), F_SETFL, 0);

    struct stat dst{};
    if (::fstatat(parent, name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(dst.st_mode)) {
            failure = {kTextCannotCreateFile, "the destination " + name + " is a symbolic link"};
            return CopyStep::kFailed;
        }
        // The destination is the source itself (the output folder holds the source): it already
        // holds the right bytes, and copying it onto itself would destroy it.
        if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) return CopyStep::kDone;
        if (S_ISDIR(dst.st_mode)) {
            failure = {kTextCannotCreateFile, "the destination " + name + " is a folder"};
            return CopyStep::kFailed;
        }
    }

    std::string tempName;
    Fd out = CreateTemporaryAt(parent, tempName);
    if (!out.Valid()) {
        const int e = errno;
        failure = {FullDestination(e) ? kTextCannotWrite : kTextCannotCreateFile,
                   "cannot create " + name + ": " + ErrorText(e), FullDestination(e)};
        return CopyStep::kFailed;
    }
    auto discard = [&] {
        out.Reset();
        ::unlinkat(parent, tempName.c_str(), 0);
    };

    std::vector<char> buffer(kCopyChunk);
    for (;;) {
        if (stopNow.load(std::memory_order_relaxed)) {
            discard();
            return CopyStep::kStopped;
        }
        const ssize_t r = ::read(in.Get(), buffer.data(), buffer.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            failure = {kTextCannotReadFile, "failed to read: " + ErrorText(errno)};
            discard();
            return CopyStep::kFailed;
        }
        if (r == 0) break;
        if (!WriteAllFd(out.Get(), buffer.data(), static_cast<std::size_t>(r))) {
            const int e = errno;
            failure = {kTextCannotWrite, "failed to write " + name + ": " + ErrorText(e), FullDestination(e)};
            discard();
            return CopyStep::kFailed;
        }
    }
    // The copy keeps the source's modification time, as file copies do; a file system that
    // cannot store it still has the right bytes.
    const struct timespec times[2] = {src.st_atim, src.st_mtim};
    ::futimens(out.Get(), times);
    if (!out.Close()) {
        const int e = errno;
        failure = {kTextCannotWrite, "failed to write " + name + ": " + ErrorText(e), FullDestination(e)};
        ::unlinkat(parent, tempName.c_str(), 0);
        return CopyStep::kFailed;
    }
    if (::renameat(parent, tempName.c_str(), parent, name.c_str()) != 0) {
        failure = {kTextCannotCreateFile, "cannot create " + name + ": " + ErrorText(errno)};
        ::unlinkat(parent, tempName.c_str(), 0);
        return CopyStep::kFailed;
    }
    return CopyStep::kDone;
}

} // namespace

// ---- messages -----------------------------------------------------------------------------------

void CDiscJob::Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (notifyWindow_) platform::SendAppMessage(notifyWindow_, message, wParam, lParam);
}

void CDiscJob::SendStatus(int textNumber) {
    if (notifyWindow_)
        platform::SendStatusText(notifyWindow_, textLookup_ ? textLookup_(textNumber) : QString::number(textNumber));
}

// ---- recorder checks (UI thread) ----------------------------------------------------------------

int CDiscJob::FindRecorder() const {
    if (!recorderManager_) return -1;
    const int count = recorderManager_->GetRecorderCount();
    for (int i = 0; i < count; ++i) {
        std::string name;
        if (recorderManager_->GetRecorderName(i, name) && SameRecorderName(name, recorderName_)) return i;
    }
    return -1;
}

bool CDiscJob::CheckRecorderMedium() {
    if (!burn_) return false;
    const int recorder = FindRecorder();
    if (recorder < 0) return false;
    if (recorderManager_->HasWritableMedium(recorder)) return true;
    Show(kTextNoWritableMedium);
    return false;
}

void CDiscJob::SelectRecorderSpeed(int step) {
    if (!burn_ || !recorderManager_) return;
    const int count = recorderManager_->GetRecorderCount();
    for (int i = 0; i < count; ++i) {
        std::string name;
        if (recorderManager_->GetRecorderName(i, name) && SameRecorderName(name, recorderName_))
            recorderManager_->SetSpeedChoice(i, step);
    }
}

// ---- start, abort, shutdown ---------------------------------------------------------------------

bool CDiscJob::Start() {
    if (Running()) return false;
    JoinThreads();  // the last job's threads are past their end message
    // Its end message, still queued, reaches the window before anything of the new job.
    if (notifyWindow_) QCoreApplication::sendPostedEvents(notifyWindow_, platform::AppMessageEvent::EventType());
    abortTextSent_ = false;
    abortRequested_ = false;
    copyCancel_ = false;
    stopNow_ = false;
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
    CRecorderManager::SetBurnProgressTotal(totalSectors_);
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

void CDiscJob::Abort() {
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

void CDiscJob::Shutdown() {
    // First: no thread of the job may be left waiting for the UI thread, which is about to join.
    questions_.Close();
    const bool running = Running();
    stopNow_ = true;
    copyCancel_ = true;
    imaging_ = false;
    if (CThread* worker = activeWorker_.load(std::memory_order_acquire)) worker->AbortEvent().Set();
    if (running && recorderManager_) recorderManager_->SetAbort(1);
    pollStop_.Set();
    JoinThreads();
    running_.store(false, std::memory_order_release);
    ClearTree();
    DeleteWorkFiles();
    workDir_.reset();
}

CDiscJob::ShutdownOnDestroy::~ShutdownOnDestroy() { job->Shutdown(); }

void CDiscJob::JoinThreads() {
    // The worker first: it joins the poller itself, and it is the only other user of poller_.
    if (worker_) {
        worker_->Join();
        activeWorker_.store(nullptr, std::memory_order_release);
        worker_.reset();
    }
    if (copier_.joinable()) copier_.join();
    if (poller_.joinable()) poller_.join();
}

void CDiscJob::EndJob(unsigned message) {
    imaging_ = false;
    pollStop_.Set();
    if (poller_.joinable() && poller_.get_id() != std::this_thread::get_id()) poller_.join();
    DeleteWorkFiles();
    workDir_.reset();
    if (message == WM_COPY_ENDED) {
        copyCancel_ = false;
        copyMode_ = false;
    }
    running_.store(false, std::memory_order_release);
    Send(message, 0, 0);
}

// ---- the image and burn job (worker) ------------------------------------------------------------

void CDiscJob::Run(platform::ManualResetEvent& abort, int /*parameter*/) {
    if (recorderManager_) recorderManager_->SetAbort(0);
    // ABORT pressed while Start was still starting this worker.
    if (abortRequested_) abort.Set();
    fs::path image, cue;
    if (MakeImage(image, cue, &abort) != kImageMade)
        Abort();
    else if (burn_)
        BurnImage(image, abort);
    else
        FinishImage();
    EndJob(WM_JOB_ENDED);
}

void CDiscJob::BurnImage(const fs::path& imagePath, const platform::ManualResetEvent& abort) {
    // A recorder that vanished since the check burns nothing: that is a failure, not an image.
    const int recorder = FindRecorder();
    if (recorder < 0) {
        Show(kTextCannotWriteDisc);
        Abort();
        return;
    }
    const fs::path root = GetWorkRoot();
    if (root.empty()) {
        Abort();
        return;
    }
    const fs::path silentTrack = root / kSilentTrackFile;
    if (!WriteSilentTrack(silentTrack)) {
        Show(kTextCannotCreateFile);
        Abort();
        return;
    }

    int result = CRecorderManager::kBurnAborted;
    if (!abort.IsSet()) result = recorderManager_->BurnTracks(silentTrack.native(), imagePath.native(), recorder);
    // An abort that came while the last step finished still counts as one.
    if (abort.IsSet()) result = CRecorderManager::kBurnAborted;
    switch (result) {
    case CRecorderManager::kBurnRecorded:
        FinishImage();
        break;
    case CRecorderManager::kBurnAborted:
        Show(kTextProcessingInterrupted);
        Abort();
        break;
    default:
        Show(kTextCannotWriteDisc);
        Abort();
        break;
    }
}

void CDiscJob::FinishImage() {
    SendStatus(kTextImageCreated);
    imaging_ = false;
    DeleteWorkFiles();
}

// ---- progress poller ----------------------------------------------------------------------------

void CDiscJob::StartProgressPoll() {
    Send(WM_JOB_STARTED, 0, 0);
    polling_ = true;
    try {
        poller_ = std::thread(&CDiscJob::ProgressPollThread, this);
    } catch (const std::system_error&) {
        polling_ = false;  // the job runs on; only its progress is not shown
    }
}

void CDiscJob::ProgressPollThread() {
    Send(WM_SET_PROGRESS_RANGE, 100, 0);
    while (imaging_) {
        double value = ImagePercentMode() ? ImagePercent() + 0.5 : CRecorderManager::GetBurnPercent();
        value = value < 0 ? 0 : value > 100 ? 100 : value;
        Send(WM_UPDATE_PROGRESS, static_cast<std::uintptr_t>(value), 2);
        if (pollStop_.WaitFor(kPollInterval)) break;
    }
    polling_ = false;
}

// ---- the copy job (copy thread) -----------------------------------------------------------------

void CDiscJob::FinishCopy(int statusText) {
    SendStatus(statusText);
    imaging_ = false;
    DeleteWorkFiles();
}

void CDiscJob::CopyToDriveThread() {
    SendStatus(kTextAddingFiles);
    int count = 0;
    for (const montu::IsoFileNode* n = list_.Head(); n; n = n->next)
        if (n->inUse) ++count;
    if (count == 0) {  // nothing to copy: done at once
        FinishCopy(kTextProcessingCompleted);
        EndJob(WM_COPY_ENDED);
        return;
    }
    Send(WM_SET_PROGRESS_RANGE, 100, 0);
    Send(WM_UPDATE_PROGRESS, 0, 2);
    const float step = 100.0f / static_cast<float>(count);
    float percent = 0;

    int firstFailure = 0;
    auto fail = [&](const std::string& source, const CopyFailure& failure) {
        if (!firstFailure) {
            firstFailure = failure.text;
            Show(failure.text);
        }
        Skip(source, failure.reason);
    };

    Fd root(::open(outputFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid()) fail(outputFolder_.native(), {kTextCannotCreateFile, "the destination folder cannot be opened: " + ErrorText(errno)});

    bool stopped = false;
    std::vector<std::string> parts;
    for (const montu::IsoFileNode* n = list_.Head(); root.Valid() && n && !copyCancel_; n = n->next) {
        if (!n->inUse) continue;
        CopyFailure failure;
        CopyStep result = CopyStep::kFailed;
        struct stat st{};
        if (!SplitImagePath(n->imagePath, parts)) {
            failure = {kTextCannotCreateFile, "its name on the disc is not a safe destination name"};
        } else if (::stat(n->sourcePath.c_str(), &st) != 0) {
            failure = {kTextCannotOpenFile, "cannot be read: " + ErrorText(errno)};
        } else if (Fd parent = OpenParentFolder(root.Get(), parts, failure); parent.Valid()) {
            if (S_ISDIR(st.st_mode))
                result = MakeFolder(parent.Get(), parts.back(), failure);
            else
                result = CopyFileTo(parent.Get(), parts.back(), n->sourcePath, stopNow_, failure);
        }
        if (result == CopyStep::kStopped) {
            stopped = true;
            break;
        }
        if (result == CopyStep::kFailed) {
            fail(n->sourcePath, failure);
            if (failure.stopsCopy) break;
        }
        percent += step;
        Send(WM_UPDATE_PROGRESS, static_cast<std::uintptr_t>(percent > 100 ? 100 : percent), 2);
    }

    // A cancelled copy ends on text 120 (again: the abort's own may have come before text 157); a
    // failed one on its first failure's text.
    const bool cancelled = stopped || copyCancel_;
    FinishCopy(cancelled ? kTextProcessingInterrupted : firstFailure ? firstFailure : kTextProcessingCompleted);
    EndJob(WM_COPY_ENDED);
}

} // namespace orvane::authoring
