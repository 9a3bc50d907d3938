#pragma once
// The disc job's image making: turns a compilation into the raw data image "KOL9_DATA.bin" with
// its cue sheet (a folder target), or into the work file "audio.wav" that wraps the same raw
// image for a recorder, plus "TRACK1.WAV" with the silent first track; and sizes the image in a
// dry run. The job never shows anything itself: messages go through a notifier the application
// implements.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "authoring/image_formats.h"
#include "authoring/montu/image_writer.h"
#include "authoring/montu/iso_file_node.h"
#include "authoring/montu/iso_image_builder.h"
#include "authoring/montu/volume_writer.h"
#include "authoring/worker_thread.h"
#include "platform/event.h"
#include "platform/folder_claim.h"
#include "platform/leftovers.h"
#include "platform/paths.h"
#include "platform/temp_file.h"
#include "platform/ui_handover.h"
#include "platform/write_out.h"
#include "platform/write_out_text.h"

#include <QString>

class QObject;

namespace orvane::authoring {

class CRecorderManager;

// Text-table entries the job shows; those that tell a failure to write onto the target are the
// write-out's (platform/write_out_text.h).
using platform::kTextCannotCreateFile;
using platform::kTextCannotWrite;
using platform::kTextMayNotReplace;
using platform::kTextNotOnDevice;
using platform::kTextReadOnlyTarget;
inline constexpr int kTextOutOfMemory = 111;
inline constexpr int kTextCannotOpenFile = 112;
inline constexpr int kTextCannotReadFile = 113;
inline constexpr int kTextBurnInterrupted = 119;
inline constexpr int kTextProcessingInterrupted = 120;
inline constexpr int kTextFileUnreadable = 122;
inline constexpr int kTextNoWorkDisk = 176;
inline constexpr int kTextOutputFolderBusy = 193;
// Why a source can't enter the disc.
inline constexpr int kTextSkipUnreadable = 201;
inline constexpr int kTextSkipNotAFile = 202;
inline constexpr int kTextSkipFolderMissing = 203;
inline constexpr int kTextSkipPathTooLong = 204;
inline constexpr int kTextSkipTooLarge = 205;
inline constexpr int kTextSkipNoName = 206;
inline constexpr int kTextSkipGone = 209;
// An image that would lack a source its layout holds is not made.
inline constexpr int kTextImageSourceUnreadable = 210;

// Why a source that was there when it was added could not be opened now: it has gone, or it can't
// be opened.
inline int SourceOpenFailureText(int error)
{
    return error == ENOENT || error == ENOTDIR ? kTextSkipGone : kTextCannotOpenFile;
}

// The lock file that claims an output folder while a job writes into it.
inline constexpr const char* kOutputFolderLockName = platform::kFolderClaimName;

// What the job tells the user. Called on the thread the job runs on, a worker of the job's while
// it runs: a call tells and never waits for the UI thread (platform/ui_handover.h), so it posts its
// box. A notifier that must wait for an answer asks through the job's Questions().
class DiscJobNotifier {
public:
    virtual ~DiscJobNotifier() = default;
    // A message box (OK) with the text of text-table entry `textNumber`.
    virtual void ShowMessage(int textNumber) = 0;
    // The same naming `path` under the text of entry `why`; a notifier that names no paths shows
    // the text alone.
    virtual void ShowPathMessage(int textNumber, const std::string& /*path*/, int /*why*/) { ShowMessage(textNumber); }
    // A source that cannot enter the disc, and why (plain English, for logs; the user is told the
    // job's Skipped() reasons from the text table).
    virtual void SourceSkipped(const std::string& sourcePath, const std::string& reason) = 0;
    // The job failed as a whole, and why (plain English with the system's word, for logs; the
    // user is told the job's text).
    virtual void JobFailed(const std::string& /*reason*/) {}
};

// A source the job could not take: its path, the text-table entry that tells the user why, and the
// same in plain English with the system's own word where there is one (for logs and the drivers).
struct SkippedSource {
    std::string path;
    int reason = 0;
    std::string detail;
};

class CDiscJob {
public:
    // MakeImage results.
    static constexpr int kImageMade = 0;
    static constexpr int kImageCannotCreate = -1;
    static constexpr int kImageFailed = -2;
    static constexpr int kImageAborted = -3;
    // WriteFileData results.
    static constexpr int kDataOk = 0;
    static constexpr int kDataOpenFailed = -1;
    static constexpr int kDataReadFailed = -2;
    static constexpr int kDataWriteFailed = -3;
    static constexpr int kDataAborted = -4;

    explicit CDiscJob(DiscJobNotifier* notifier = nullptr);
    ~CDiscJob();
    CDiscJob(const CDiscJob&) = delete;
    CDiscJob& operator=(const CDiscJob&) = delete;

    void SetNotifier(DiscJobNotifier* notifier) { notifier_ = notifier; }
    void SetOutputFolder(const std::filesystem::path& folder) { outputFolder_ = folder; }
    const std::filesystem::path& OutputFolder() const { return outputFolder_; }
    // The compatibility mode comes from the recorder manager when one is set.
    void SetRecorderManager(CRecorderManager* manager) { recorderManager_ = manager; }
    void SetCompatibility(int mode) { compatibility_ = mode; }
    int Compatibility() const;
    void SetBurn(bool burn) { burn_ = burn; }
    bool Burn() const { return burn_; }
    void SetTotalSectors(std::uint32_t sectors) { totalSectors_ = sectors; }
    std::uint32_t TotalSectors() const { return totalSectors_; }

    // Empties the file list.
    void ClearTree();
    // Adds one file or folder. `imageName` replaces the source's name when given; `imageFolder`
    // is the disc folder that holds it ("" for the top, else "\A\B" naming folders added
    // before by their source names or given image names). `strict` applies the disc's name
    // rules. A source that cannot enter the disc is reported through the notifier.
    void AddFile(const std::filesystem::path& sourcePath,
                 const std::optional<std::u16string>& imageName, bool moreToCome,
                 const std::u16string& imageFolder, bool strict);
    montu::IsoFileList& FileList() { return list_; }
    // Sources refused since the last ClearTree, in the order they were refused.
    const std::vector<SkippedSource>& Skipped() const { return skipped_; }

    // Without a stream: the dry run, the volume size in sectors. With one: writes the image
    // body (preamble, system area, volume) through the job's writer and returns the volume
    // size, or -1 when it failed or was aborted (the cause already shown).
    std::int64_t WriteVolume(std::FILE* stream, const platform::ManualResetEvent* abort);

    // Makes the image: "audio.wav" in the work folder for a burn, else "KOL9_DATA.bin" and its
    // cue sheet in the output folder (cleared of what killed jobs left by whoever started the
    // job, ClearOutputFolder). Returns
    // kImageMade, kImageCannotCreate, kImageFailed or kImageAborted; no image is left under its
    // final name unless it is complete, and a data image is made only once it is on the device.
    int MakeImage(std::filesystem::path& imagePath, std::filesystem::path& cuePath,
                  const platform::ManualResetEvent* abort);

    // "TRACK1.WAV": the WAVE header and 472 silent sectors. False (with nothing left) when it
    // could not be written completely. The files are made as image_formats.h says.
    static bool WriteSilentTrack(const std::filesystem::path& path) { return WriteSilentTrackFile(path); }
    static int WriteWaveHeader(std::FILE* stream, std::uint32_t dataBytes) { return WriteWaveHeaderTo(stream, dataBytes); }

    // The job's private work folder ("audio.wav" and "TRACK1.WAV" go there); empty, after
    // text 176, when none can be made.
    std::filesystem::path GetWorkRoot();
    // Deletes the job's own work files.
    void DeleteWorkFiles();

    double ImagePercent() const { return imagePercent_.load(std::memory_order_relaxed); }
    bool ImagePercentMode() const { return imagePercentMode_.load(std::memory_order_relaxed); }

private:
    std::int64_t WriteVolumeBody(std::FILE* stream, const platform::ManualResetEvent* abort,
                                 montu::IsoImageBuilder& builder, const std::tm& local);
    // The file data up to the volume's end; a kData result, its failure already shown.
    int WriteFileData(const montu::IsoImageBuilder& builder, montu::VolumeOutput out);
    void WriteMarkerSector();
    // A write to the image failed: notes its error, when it is the first.
    void NoteWriteError();
    // MakeImage's steps, each returning a MakeImage result (kImageMade: go on) with its failure
    // already shown: where the outputs go and whether the place can take them; the image's
    // stream (null on failure); the image's body written and its stream closed; for a data image,
    // the cue sheet written, both files put on the device and renamed into place.
    int PlaceImage(std::uint32_t volume, std::filesystem::path& imagePath, std::filesystem::path& cuePath);
    int MakeWorkImage(int folderFd, const std::filesystem::path& imagePath, std::uint32_t volume,
                      const platform::ManualResetEvent* abort);
    int MakeDataImage(int folderFd, const std::filesystem::path& imagePath, const std::filesystem::path& cuePath,
                      std::uint32_t volume, const platform::ManualResetEvent* abort);
    // The stream that writes the image through a descriptor of its own (null on failure, shown).
    std::FILE* OpenImageStream(int fd);
    int WriteImage(std::FILE* stream, std::uint32_t volume, const platform::ManualResetEvent* abort);
    // The wave header of a burn's work file, or the lead of a data image; false when not written.
    bool WriteImageStart(std::FILE* stream, std::uint32_t volume);
    // The write-out's failure shown, its reason to the notifier; returns `result`.
    int ShowWriteOutFailure(const platform::WriteOut& out, int result = kImageFailed);
    void Show(int textNumber);
    // The job's own failure: its text shown, its reason to the notifier.
    void ShowFailure(int textNumber, const std::string& reason);
    // A write to the image that failed: why, from the first failed write's error.
    void ShowWriteFailure();
    void Skip(const std::string& path, int reason, const std::string& detail);

    DiscJobNotifier* notifier_;
    CRecorderManager* recorderManager_ = nullptr;
    int compatibility_ = 0;
    bool burn_ = false;
    std::uint32_t totalSectors_ = 0;
    std::filesystem::path outputFolder_;
    montu::IsoFileList list_;
    // Folder nodes by the disc folder their contents name: as given, and upper-cased.
    std::unordered_map<std::u16string, montu::IsoFileNode*> folders_;
    std::vector<SkippedSource> skipped_;
    std::unique_ptr<montu::ImageWriter> writer_;
    std::unique_ptr<platform::PrivateWorkDir> workDir_;
    std::atomic<double> imagePercent_{0};
    std::atomic<bool> imagePercentMode_{false};
    bool writeFailed_ = false;
    // The error of the first write to the image that failed (0 while none); writes come from the
    // pipeline's thread too.
    std::atomic<int> writeError_{0};
    // The text of the running job's failure (0 while none): a failing job ends on it.
    std::atomic<int> failureText_{0};

    // ---- running the job: worker, progress poller, copy thread ----------------------------------
public:
    // Turns a text-table number into the text shown on the status line.
    using TextLookup = std::function<QString(int textNumber)>;

    // Where the job's window messages go; they are queued when sent from a job thread, so no job
    // thread ever waits for the receiver. The receiver must outlive the job's threads.
    void SetNotifyWindow(QObject* window) { notifyWindow_ = window; }
    void SetTextLookup(TextLookup lookup) { textLookup_ = std::move(lookup); }
    // The display name of the chosen recorder ("VENDOR PRODUCT").
    void SetRecorderName(std::string name) { recorderName_ = std::move(name); }
    const std::string& RecorderName() const { return recorderName_; }
    // Copy the compilation to the output folder instead of making an image.
    void SetCopyMode(bool on) { copyMode_ = on; }
    bool CopyMode() const { return copyMode_; }
    bool Imaging() const { return imaging_; }
    bool Polling() const { return polling_; }
    // True from Start until the job's last step, just before its end message (WM_JOB_ENDED or
    // WM_COPY_ENDED). Meanwhile nothing of the job may be changed, its list included (a sizing
    // pass uses a job of its own), and Start refuses.
    bool Running() const { return running_.load(std::memory_order_acquire); }
    // The text-table entry of the last status the job sent (0 before any): once the job has
    // ended, its result.
    int LastStatus() const { return lastStatus_.load(std::memory_order_acquire); }

    // UI thread. For a burn: true when the chosen recorder holds a blank disc; text 110 when it
    // holds none. False without a message when the recorder is not listed.
    bool CheckRecorderMedium();
    // UI thread. Speed step 0, 1 or 2 (slowest, next, the one after) for the chosen recorder.
    void SelectRecorderSpeed(int step);
    // UI thread. Starts the copy thread, or the progress poller and the worker; false when a job
    // is still running or no thread could be started (the job then ends at once). A job that
    // writes into the output folder (a copy, a data image) claims the folder first: while another
    // job, of this program or another instance, holds it, the job is refused at once with text
    // 193 (215, naming it, while something else stands at the lock file's name) and nothing is
    // started or sent (output_claim.h). A claim taken by ClaimOutputFolder is kept.
    bool Start();
    // UI thread. Claims the output folder for the job about to start, before anything in it is
    // swept (ClearOutputFolder), so that a job that writes there, wherever it runs, keeps all its
    // files: false, told to the user as Start tells it, when the folder keeps the job out. Let go
    // with ReleaseOutputFolder when the job is not started after all; else Start keeps it.
    bool ClaimOutputFolder();
    // Lets go of the output folder's claim, removing its lock file.
    void ReleaseOutputFolder();
    // Any thread. Status text 120, and every running part of the job is asked to stop; the end
    // message follows when the job's threads have really finished. Once the job's result is
    // certain (the image renamed into place, the burn or the copy done) it does nothing: that
    // result is the job's one final status.
    void Abort();
    // UI thread. Closes the job's question channel (a question pending on a job thread gets its
    // safe answer), then stops and joins every thread of the job, then empties the file list and
    // removes the work files. It never waits for the UI thread itself; the notifier and the
    // recorder manager's error box, called on the job's threads, post their boxes and never wait
    // for it either.
    void Shutdown();
    // Questions asked on the job's threads go through here. Start opens it; Shutdown closes it
    // before it joins.
    platform::QuestionChannel& Questions() { return questions_; }

private:
    struct WorkerBody final : WorkerJob {
        explicit WorkerBody(CDiscJob& owner) : job(owner) {}
        void Run(platform::ManualResetEvent& abort, int parameter) override { job.Run(abort, parameter); }
        CDiscJob& job;
    };
    // Stops and joins the threads when the job is destroyed, before any other member goes.
    struct ShutdownOnDestroy {
        CDiscJob* job;
        ~ShutdownOnDestroy();
    };

    void Run(platform::ManualResetEvent& abort, int parameter);
    void BurnImage(const std::filesystem::path& imagePath, const platform::ManualResetEvent& abort);
    void FinishImage();
    void FinishCopy(int statusText);
    void StartProgressPoll();
    void ProgressPollThread();
    void CopyToDriveThread();
    // The last step of every job: the poller stopped, the work folder removed, `message` sent.
    void EndJob(unsigned message);
    // One job, one result: from the moment the job's own result is certain an abort changes
    // nothing, and from the moment an abort is taken the job cannot succeed. The job claims its
    // result just before it makes it visible (renaming the image, reporting the burn or the copy
    // done); false when an abort came first. Outside a running job only the abort event counts.
    bool ClaimResult(const platform::ManualResetEvent* abort);
    // Abort as the job's own failure: the job ends on the failure's text (processing interrupted
    // when it has none), unless ABORT has ended it already.
    void Fail();
    void JoinThreads();
    void SendStatus(int textNumber);
    void Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // The index of the first recorder whose display name is the job's recorder name; -1 if none.
    int FindRecorder() const;

    QObject* notifyWindow_ = nullptr;
    TextLookup textLookup_;
    std::string recorderName_;
    std::atomic<bool> copyMode_{false};
    std::atomic<bool> copyCancel_{false};
    std::atomic<bool> imaging_{false};
    std::atomic<bool> polling_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> abortTextSent_{false};
    std::atomic<int> lastStatus_{0};
    std::atomic<bool> abortRequested_{false};  // also reaches a worker that starts after Abort
    enum Outcome { kOutcomeOpen,
                   kOutcomeAborted,
                   kOutcomeClaimed };
    std::atomic<int> outcome_{kOutcomeOpen};
    WorkerBody workerBody_{*this};
    std::unique_ptr<CThread> worker_;
    std::atomic<CThread*> activeWorker_{nullptr};
    std::thread poller_;
    std::thread copier_;
    platform::ManualResetEvent pollStop_;
    platform::QuestionChannel questions_;
    // The output folder's claim while a copy or data-image job runs.
    platform::FileLock outputClaim_;
    // Keep this the last member.
    ShutdownOnDestroy shutdownOnDestroy_{this};
};

// Text-table entries of a running job.
inline constexpr int kTextProcessingCompleted = 109;
inline constexpr int kTextNoWritableMedium = 110;
inline constexpr int kTextImageCreated = 117;
inline constexpr int kTextCannotWriteDisc = 121;
inline constexpr int kTextAddingFiles = 157;

}  // namespace orvane::authoring
