// The disc job running on its threads: image, copy and burn jobs with the window messages they
// send, aborts, and destroying a job mid-run. A burn goes through the real recording engine onto
// the emulated recorder; its disc is checked with libfec and osirrox.

#include <gtest/gtest.h>

#include "fault_fs_run.h"
#include "raw_block_check.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include "authoring/copy_job.h"
#include "authoring/disc_job.h"
#include "authoring/image_formats.h"
#include "authoring/montu/iso_file_node.h"
#include "authoring/output_claim.h"
#include "authoring/recorder_manager.h"
#include "authoring/recording_engine.h"
#include "platform/app_messages.h"
#include "platform/descriptors.h"
#include "platform/folder_claim.h"
#include "platform/sanitizers.h"
#include "platform/scsi/emulated_recorder.h"
#include "recording/engine.h"
#include "recording/scsi/msgvec.h"
#include "test_util.h"

using namespace orvane::authoring;
namespace fs = std::filesystem;
using orvane::platform::AppMessage;

namespace {

constexpr std::size_t kSector = 2352;
constexpr std::size_t kBlock = 16 * kSector;

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "disc_job_run_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void WriteFile(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }
using orvane::test::Contents;
using orvane::test::Quote;
using orvane::test::ReadFile;
using orvane::test::Shell;

// The bytes this thread has handed to the system's write calls so far, as the kernel counts them:
// it sees every byte a copy writes, whatever it writes them with.
std::uint64_t BytesThisThreadWrote()
{
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    ADD_FAILURE() << "no write count in /proc/thread-self/io";
    return 0;
}

// The main window's stand-in: keeps every message and ends the wait at the job's end message.
class Receiver final : public QObject, public orvane::platform::AppMessageHandler {
public:
    bool event(QEvent* e) override { return orvane::platform::DispatchAppMessage(e, *this) || QObject::event(e); }
    std::intptr_t OnAppMessage(const AppMessage& m) override
    {
        messages.push_back(m);
        if (onMessage) onMessage(m);
        if ((m.message == WM_JOB_ENDED || m.message == WM_COPY_ENDED) && loop) loop->quit();
        return 0;
    }
    bool Ended() const
    {
        return std::any_of(messages.begin(), messages.end(), [](const AppMessage& m) {
            return m.message == WM_JOB_ENDED || m.message == WM_COPY_ENDED;
        });
    }
    // Runs the event loop until the end message. The guard only keeps a broken job from hanging
    // the test program; nothing is measured by it.
    void WaitForEnd()
    {
        if (Ended()) return;
        QEventLoop l;
        loop = &l;
        QTimer::singleShot(300000, &l, [&l] {
            ADD_FAILURE() << "the job never ended";
            l.quit();
        });
        l.exec();
        loop = nullptr;
    }
    std::vector<unsigned> Sequence(bool withProgress = false) const
    {
        std::vector<unsigned> s;
        for (const auto& m : messages)
            if (withProgress || m.message != WM_UPDATE_PROGRESS) s.push_back(m.message);
        return s;
    }
    std::vector<int> Statuses() const
    {
        std::vector<int> s;
        for (const auto& m : messages)
            if (m.message == WM_SET_STATUS_TEXT) s.push_back(m.text.toInt());
        return s;
    }
    std::vector<int> Progress() const
    {
        std::vector<int> s;
        for (const auto& m : messages)
            if (m.message == WM_UPDATE_PROGRESS) {
                EXPECT_EQ(m.lParam, 2);
                s.push_back(static_cast<int>(m.wParam));
            }
        return s;
    }
    int EndMessages() const
    {
        return static_cast<int>(std::count_if(messages.begin(), messages.end(), [](const AppMessage& m) {
            return m.message == WM_JOB_ENDED || m.message == WM_COPY_ENDED;
        }));
    }

    std::vector<AppMessage> messages;
    std::function<void(const AppMessage&)> onMessage;
    QEventLoop* loop = nullptr;
};

class Notifier final : public DiscJobNotifier {
public:
    void ShowMessage(int n) override
    {
        std::lock_guard lock(mutex);
        boxes.push_back(n);
        if (onBox) onBox(n);
    }
    void SourceSkipped(const std::string& path, const std::string& reason) override
    {
        std::lock_guard lock(mutex);
        skipped.emplace_back(path, reason);
        if (onSkip) onSkip(path);
    }
    std::mutex mutex;
    std::vector<int> boxes;
    std::vector<std::pair<std::string, std::string>> skipped;
    std::function<void(int)> onBox;
    std::function<void(const std::string&)> onSkip;
};

// ---- a fake engine for burns that must fail or stop at a chosen point ---------------------------

class FakeRecorder final : public EngineRecorder {
public:
    std::string VendorId() const override { return "FAKE"; }
    std::string ProductId() const override { return "WRITER"; }
    orvane::platform::DeviceNodes Nodes() const override { return {"/dev/sr0", "/dev/sg0"}; }
    orvane::platform::ScsiAddress Address() const override { return {}; }
    uint32_t WriteSpeedMask() const override { return 0x1C; }
    int GetMediaKind(int& kind) override
    {
        kind = 0;
        return 1;
    }
    int GetDiscStatus(std::array<int, 3>& status, int) override
    {
        status = discStatus;
        return 1;
    }
    std::array<int, 3> discStatus{0, 0, 0};  // media kind, disc status, last session
    void WriteTrackFromFile(const std::string& path, uint8_t, uint8_t, uint16_t,
                            const orvane::recording::TrackOptions&) override
    {
        written.push_back(path);
        EXPECT_TRUE(fs::exists(path)) << path;
        if (onWrite) onWrite(static_cast<int>(written.size()));
        // The engine stops at its next chunk once the abort event is set.
        if (abortEvent && abortEvent->IsSet()) throw orvane::recording::MakeError(-100);
    }
    std::vector<std::string> written;
    std::function<void(int)> onWrite;
    orvane::platform::ManualResetEvent* abortEvent = nullptr;
};

class FakeEngine final : public RecordingEngine {
public:
    explicit FakeEngine(FakeRecorder* recorder) : recorder_(recorder) {}
    int InitEngine(int, int, int) override { return 1; }
    void ShutdownEngine() override {}
    int ListRecorders(EngineRecorder** out, int max) override
    {
        if (max < 1 || !recorder_) return 0;
        out[0] = recorder_;
        return 1;
    }
    int CountDrives(int) override { return recorder_ ? 1 : 0; }
    void SetAbortEvent(orvane::platform::ManualResetEvent* event) override
    {
        if (recorder_) recorder_->abortEvent = event;
    }
    void SetProgressCallback(orvane::recording::ProgressCallback, int) override {}

private:
    FakeRecorder* recorder_;
};

// ---- fixture ------------------------------------------------------------------------------------

class DiscJobRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        if (!tmp_.Valid())
            GTEST_SKIP() << tmp_.Why();
        dir_ = tmp_.Path();
        fs::create_directories(dir_ / "src");
        fs::create_directories(dir_ / "out");
        fs::create_directories(dir_ / "cache");
        // The job's work folder goes under here, where the test can see it come and go.
        oldCache_ = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
        ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
        job_ = std::make_unique<CDiscJob>(&notifier_);
        job_->SetNotifyWindow(&receiver_);
        job_->SetTextLookup([](int n) { return QString::number(n); });
        job_->SetOutputFolder(dir_ / "out");
    }
    void TearDown() override
    {
        job_.reset();
        manager_.reset();
        if (oldCache_.empty())
            ::unsetenv("XDG_CACHE_HOME");
        else
            ::setenv("XDG_CACHE_HOME", oldCache_.c_str(), 1);
    }

    // Adds an entry the way CREATE does: a folder followed by its contents, each naming the disc
    // folder that holds it.
    void AddTree(const fs::path& path, bool strict, const std::u16string& folder = u"")
    {
        job_->AddFile(path, std::nullopt, true, folder, strict);
        if (!fs::is_directory(path) || fs::is_symlink(path)) return;
        std::vector<fs::path> entries;
        for (const auto& e : fs::directory_iterator(path)) entries.push_back(e.path());
        std::sort(entries.begin(), entries.end());
        const std::u16string inner = folder + u"\\" + orvane::montu::FromUtf8(path.filename().string());
        for (const auto& e : entries) AddTree(e, strict, inner);
    }
    void MakeSources()
    {
        WriteFile(dir_ / "src" / "a.bin", Contents(300000, 1));
        fs::create_directories(dir_ / "src" / "sub" / "deeper");
        WriteFile(dir_ / "src" / "sub" / "b.txt", "hello\n");
        WriteFile(dir_ / "src" / "sub" / "deeper" / "c.dat", Contents(70001, 2));
        WriteFile(dir_ / "src" / "empty", "");
        fs::create_directories(dir_ / "src" / "nothing");
    }
    void DryRun()
    {
        const std::int64_t v = job_->WriteVolume(nullptr, nullptr);
        ASSERT_GT(v, 0);
        job_->SetTotalSectors(static_cast<std::uint32_t>(v));
    }
    std::vector<std::string> WorkFolders() const
    {
        std::vector<std::string> left;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir_ / "cache", ec))
            if (e.path().filename().string().find("disc-job") != std::string::npos)
                left.push_back(e.path().string());
        return left;
    }
    static constexpr auto& Listing = orvane::test::SortedNames;
    // Starts the job and waits for its end.
    void RunJob()
    {
        ASSERT_TRUE(job_->Start());
        receiver_.WaitForEnd();
        EXPECT_FALSE(job_->Running());
    }
    void UseManager(std::unique_ptr<RecordingEngine> engine)
    {
        manager_ = std::make_unique<CRecorderManager>(std::move(engine), [this](const std::string& t) {
            std::lock_guard lock(notifier_.mutex);
            engineErrors_.push_back(t);
        });
        ASSERT_EQ(manager_->Init(), CRecorderManager::kStateRunning);
        job_->SetRecorderManager(manager_.get());
    }

    // Open to the other user some cases run the driver as.
    orvane::test::OpenTempDir tmp_{"disc-job-run", 65534};
    fs::path dir_;
    std::string oldCache_;
    Receiver receiver_;
    Notifier notifier_;
    std::vector<std::string> engineErrors_;
    std::unique_ptr<CRecorderManager> manager_;
    std::unique_ptr<CDiscJob> job_;
};

// ---- image jobs ---------------------------------------------------------------------------------

TEST_F(DiscJobRunTest, ImageJobReportsItsProgressAndEndsOnce)
{
    MakeSources();
    AddTree(dir_ / "src", true);
    DryRun();
    RunJob();

    const auto seq = receiver_.Sequence();
    ASSERT_GE(seq.size(), 4u);
    EXPECT_EQ(seq.front(), WM_JOB_STARTED);
    EXPECT_EQ(seq.back(), WM_JOB_ENDED);
    EXPECT_EQ(receiver_.EndMessages(), 1);
    // Nothing at all follows the end message, progress included.
    EXPECT_EQ(receiver_.Sequence(true).back(), WM_JOB_ENDED);
    EXPECT_EQ(receiver_.Statuses(), std::vector<int>{kTextImageCreated});
    for (const auto& m : receiver_.messages) {
        if (m.message == WM_SET_PROGRESS_RANGE) {
            EXPECT_EQ(m.wParam, 100u);
            EXPECT_EQ(m.lParam, 0);
        }
    }
    for (int p : receiver_.Progress()) EXPECT_TRUE(p >= 0 && p <= 100) << p;
    EXPECT_TRUE(notifier_.boxes.empty());
    EXPECT_EQ(Listing(dir_ / "out"), (std::vector<std::string>{"KOL9_DATA.bin", "KOL9_DATA.cue"}));
    EXPECT_FALSE(job_->Imaging());
    EXPECT_FALSE(job_->Polling());

    // The job runs again once ended, and a second start while it runs is refused.
    receiver_.messages.clear();
    bool secondStart = true;
    receiver_.onMessage = [&](const AppMessage& m) {
        if (m.message == WM_JOB_STARTED) secondStart = job_->Start();
    };
    ASSERT_TRUE(job_->Start());
    EXPECT_FALSE(secondStart);
    receiver_.WaitForEnd();
    EXPECT_EQ(receiver_.EndMessages(), 1);
    EXPECT_EQ(receiver_.Statuses(), std::vector<int>{kTextImageCreated});
}

TEST_F(DiscJobRunTest, AbortedImageLeavesNoImageAndEndsWithTheAbortText)
{
    MakeSources();
    AddTree(dir_ / "src", true);
    DryRun();
    // ABORT pressed as the job starts: the stop must still reach the worker that follows.
    receiver_.onMessage = [this](const AppMessage& m) {
        if (m.message == WM_JOB_STARTED) job_->Abort();
    };
    RunJob();

    const auto statuses = receiver_.Statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), kTextProcessingInterrupted);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kTextImageCreated), 0);
    EXPECT_EQ(receiver_.EndMessages(), 1);
    EXPECT_EQ(receiver_.Sequence(true).back(), WM_JOB_ENDED);
    EXPECT_EQ(notifier_.boxes, std::vector<int>{kTextProcessingInterrupted});
    EXPECT_TRUE(Listing(dir_ / "out").empty());
    EXPECT_TRUE(WorkFolders().empty());
}

TEST_F(DiscJobRunTest, AnAbortAfterTheResultIsCertainChangesNothing)
{
    // ABORT pressed as the job reports its result: the job has one final status, the true one.
    MakeSources();
    for (bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "image");
        receiver_.messages.clear();
        job_->ClearTree();
        AddTree(dir_ / "src", !copy);
        job_->SetCopyMode(copy);
        if (!copy) DryRun();
        const int done = copy ? kTextProcessingCompleted : kTextImageCreated;
        receiver_.onMessage = [&](const AppMessage& m) {
            if (m.message == WM_SET_STATUS_TEXT && m.text.toInt() == done) job_->Abort();
        };
        RunJob();
        QCoreApplication::processEvents();
        const auto statuses = receiver_.Statuses();
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.back(), done);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kTextProcessingInterrupted), 0);
        EXPECT_EQ(receiver_.EndMessages(), 1);
        EXPECT_TRUE(fs::exists(dir_ / "out" / (copy ? "src/a.bin" : "KOL9_DATA.bin")));
    }
}

TEST_F(DiscJobRunTest, AbortWithNothingRunningEndsAtOnce)
{
    job_->Abort();
    EXPECT_EQ(receiver_.Sequence(), (std::vector<unsigned>{WM_SET_STATUS_TEXT, WM_JOB_ENDED}));
    EXPECT_EQ(receiver_.Statuses(), std::vector<int>{kTextProcessingInterrupted});
}

TEST_F(DiscJobRunTest, ASourceThatCantBeReadDuringTheJobIsNamedAndTheJobDoesNotSucceed)
{
    // Sources changed between CREATE and the job's reaching them. A copy copies everything else and
    // ends on why it left the one out, its bar short of full; an image would lack a file its layout
    // holds, so none is made. Either way no nameless box: the source is in the job's list of those
    // left out, with why, for the box that names them.
    const struct {
        const char* name;
        bool copy;
        std::function<void(const fs::path& src)> change;
        const char* source;
        int reason;
        std::vector<int> statuses;
    } cases[] = {
        {"copy, a file gone", true, [](const fs::path& src) { fs::remove(src / "sub" / "b.txt"); }, "sub/b.txt", kTextSkipGone, {kTextAddingFiles, kTextSkipGone}},
        {"image, a file gone", false, [](const fs::path& src) { fs::remove(src / "sub" / "b.txt"); }, "sub/b.txt", kTextSkipGone, {kTextImageSourceUnreadable}},
        {"image, a file cut short", false, [](const fs::path& src) { fs::resize_file(src / "a.bin", 1000); }, "a.bin", kTextCannotReadFile, {kTextImageSourceUnreadable}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "src");
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "src");
        fs::create_directories(dir_ / "out");
        MakeSources();
        job_->ClearTree();
        AddTree(dir_ / "src", !c.copy);
        const std::atomic<bool> never{false};
        const int entries = CopyJob(job_->FileList(), dir_ / "out", never).Count();
        job_->SetCopyMode(c.copy);
        if (!c.copy) DryRun();
        c.change(dir_ / "src");
        receiver_.messages.clear();
        notifier_.boxes.clear();
        RunJob();

        EXPECT_TRUE(notifier_.boxes.empty());
        EXPECT_EQ(receiver_.Statuses(), c.statuses);
        EXPECT_EQ(receiver_.EndMessages(), 1);
        ASSERT_EQ(job_->Skipped().size(), 1u);
        EXPECT_EQ(job_->Skipped()[0].path, (dir_ / "src" / c.source).string());
        EXPECT_EQ(job_->Skipped()[0].reason, c.reason);
        if (c.copy) {
            // Everything else is there; the bar stops at the share that is.
            EXPECT_FALSE(fs::exists(dir_ / "out" / "src" / c.source));
            EXPECT_EQ(ReadFile(dir_ / "out" / "src" / "a.bin"), Contents(300000, 1));
            EXPECT_EQ(ReadFile(dir_ / "out" / "src" / "sub" / "deeper" / "c.dat"), Contents(70001, 2));
            ASSERT_FALSE(receiver_.Progress().empty());
            EXPECT_EQ(receiver_.Progress().back(), 100 * (entries - 1) / entries);
        } else {
            EXPECT_TRUE(Listing(dir_ / "out").empty());
        }
    }
}

// ---- copy jobs ----------------------------------------------------------------------------------

TEST_F(DiscJobRunTest, CopyReproducesTheTreeUnderItsDiscNames)
{
    MakeSources();
    AddTree(dir_ / "src", false);
    job_->SetCopyMode(true);
    RunJob();

    EXPECT_EQ(Shell("diff -r " + Quote(dir_ / "src") + " " + Quote(dir_ / "out" / "src")).status, 0);
    EXPECT_EQ(receiver_.Statuses(), (std::vector<int>{kTextAddingFiles, kTextProcessingCompleted}));
    EXPECT_EQ(receiver_.Sequence().back(), WM_COPY_ENDED);
    EXPECT_EQ(receiver_.Sequence(true).back(), WM_COPY_ENDED);
    EXPECT_EQ(receiver_.EndMessages(), 1);
    const auto progress = receiver_.Progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // 100/n summed in single precision may stop just short; full is only for the end state.
    EXPECT_EQ(progress.back(), 99);
    EXPECT_TRUE(notifier_.boxes.empty());
    EXPECT_FALSE(job_->CopyMode());
    // The copy keeps the source's modification time.
    EXPECT_EQ(fs::last_write_time(dir_ / "out" / "src" / "a.bin"), fs::last_write_time(dir_ / "src" / "a.bin"));
}

TEST_F(DiscJobRunTest, CopyIntoTheFolderHoldingTheSourcesLeavesThemIntact)
{
    MakeSources();
    const std::string before = ReadFile(dir_ / "src" / "a.bin");
    // The destination of every entry is the source itself.
    job_->SetOutputFolder(dir_);
    AddTree(dir_ / "src", false);
    job_->SetCopyMode(true);
    RunJob();
    EXPECT_EQ(ReadFile(dir_ / "src" / "a.bin"), before);
    EXPECT_EQ(ReadFile(dir_ / "src" / "sub" / "deeper" / "c.dat"), Contents(70001, 2));
    EXPECT_EQ(receiver_.Statuses().back(), kTextProcessingCompleted);
    EXPECT_EQ(Listing(dir_ / "src"), (std::vector<std::string>{"a.bin", "empty", "nothing", "sub"}));
}

TEST_F(DiscJobRunTest, CopyRefusesSymlinkedDestinations)
{
    MakeSources();
    fs::create_directories(dir_ / "elsewhere");
    WriteFile(dir_ / "elsewhere" / "victim", "keep me");
    struct Case {
        const char* name;
        std::function<void()> plant;  // prepares the destination
        fs::path untouched;           // must still read "keep me"
    };
    const std::vector<Case> cases = {
        {"a folder on the way is a link", [&] { fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "out" / "src"); },
         dir_ / "elsewhere" / "victim"},
        {"the file itself is a link", [&] {
             fs::create_directories(dir_ / "out" / "src");
             fs::create_symlink(dir_ / "elsewhere" / "victim", dir_ / "out" / "src" / "a.bin");
         },
         dir_ / "elsewhere" / "victim"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        c.plant();
        job_->ClearTree();
        AddTree(dir_ / "src", false);
        job_->SetCopyMode(true);
        receiver_.messages.clear();
        notifier_.boxes.clear();
        RunJob();
        EXPECT_EQ(ReadFile(c.untouched), "keep me");
        EXPECT_EQ(Listing(dir_ / "elsewhere"), std::vector<std::string>{"victim"});
        ASSERT_FALSE(job_->Skipped().empty());
        EXPECT_EQ(job_->Skipped().front().reason, kTextCannotCreateFile);
        // The log tells the link, the folder's and those of the files below it alike.
        for (const SkippedSource& skipped : job_->Skipped())
            EXPECT_TRUE(skipped.detail.ends_with(" is a symbolic link")) << skipped.path << ": " << skipped.detail;
        EXPECT_EQ(receiver_.Statuses().back(), kTextCannotCreateFile);
        EXPECT_EQ(receiver_.Sequence().back(), WM_COPY_ENDED);
    }
}

TEST_F(DiscJobRunTest, AFileTooLargeForTheDestinationIsNamedAndNoPartOfItIsLeft)
{
    MakeSources();
    AddTree(dir_ / "src", false);
    job_->SetCopyMode(true);
    {
        // A file size limit makes the writes fail (EFBIG) as a file system whose largest file is
        // smaller than the source makes them: no sign of a full disk.
        const orvane::test::FileSizeLimit limit(100000);
        ASSERT_TRUE(job_->Start());
        receiver_.WaitForEnd();
    }

    // The file too large for the destination is named with why once the copy has ended; the copy
    // goes on with the others.
    EXPECT_EQ(receiver_.Statuses().back(), orvane::platform::kTextTooLarge);
    EXPECT_TRUE(notifier_.boxes.empty());
    // a.bin did not fit: it is not there, under its name or any other.
    EXPECT_EQ(Listing(dir_ / "out" / "src"), (std::vector<std::string>{"empty", "nothing", "sub"}));
    EXPECT_EQ(ReadFile(dir_ / "out" / "src" / "sub" / "b.txt"), "hello\n");
    ASSERT_FALSE(job_->Skipped().empty());
    EXPECT_EQ(job_->Skipped().front().path, (dir_ / "src" / "a.bin").string());
    EXPECT_EQ(job_->Skipped().front().reason, orvane::platform::kTextTooLarge);
}

TEST_F(DiscJobRunTest, CopyWithNothingToCopyEndsAtOnce)
{
    job_->SetCopyMode(true);
    RunJob();
    EXPECT_EQ(receiver_.Sequence(true), (std::vector<unsigned>{WM_SET_STATUS_TEXT, WM_SET_STATUS_TEXT, WM_COPY_ENDED}));
    EXPECT_EQ(receiver_.Statuses(), (std::vector<int>{kTextAddingFiles, kTextProcessingCompleted}));
}

TEST_F(DiscJobRunTest, AbortDuringACopyStopsAfterTheCurrentEntry)
{
    MakeSources();
    WriteFile(dir_ / "first", "x");
    job_->AddFile(dir_ / "first", std::nullopt, true, u"", false);
    AddTree(dir_ / "src", false);
    fs::remove(dir_ / "first");  // its copy fails; ABORT is pressed as that is reported
    notifier_.onSkip = [this](const std::string&) { job_->Abort(); };
    job_->SetCopyMode(true);
    RunJob();
    EXPECT_EQ(receiver_.Statuses(), (std::vector<int>{kTextAddingFiles, kTextProcessingInterrupted, kTextProcessingInterrupted}));
    EXPECT_EQ(receiver_.Sequence().back(), WM_COPY_ENDED);
    EXPECT_EQ(receiver_.EndMessages(), 1);
    EXPECT_TRUE(Listing(dir_ / "out").empty());
}

TEST_F(DiscJobRunTest, ACancelledCopyStopsInsideTheFileAndLeavesNothingOfIt)
{
    // A file of many chunks (32 MiB), then one more entry; the copy is cancelled as the first
    // file's first chunk is written (its progress inside the file says so).
    const fs::path big = dir_ / "src" / "big";
    {
        std::ofstream out(big, std::ios::binary);
        out << Contents(1 << 20, 7);
    }
    fs::resize_file(big, 32u << 20);
    WriteFile(dir_ / "src" / "after", "after\n");
    job_->AddFile(big, std::nullopt, true, u"", false);
    job_->AddFile(dir_ / "src" / "after", std::nullopt, false, u"", false);

    std::atomic<bool> cancel{false};
    CopyJob copy(job_->FileList(), dir_ / "out", cancel);
    std::vector<float> progress;
    std::uint64_t writtenAtCancel = 0;
    copy.progress = [&](float percent) {
        progress.push_back(percent);
        if (!cancel.exchange(true)) writtenAtCancel = BytesThisThreadWrote();
    };
    const CopyJob::Outcome outcome = copy.Run();
    const std::uint64_t writtenAfterCancel = BytesThisThreadWrote() - writtenAtCancel;
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.firstFailure, 0);
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.front(), 50.0f);  // heard inside the first file
    // The copy stops at the next chunk (1 MiB) and does not write the rest of the file first.
    EXPECT_LE(writtenAfterCancel, 2u << 20);
    // Neither the file (whole or in part, under any name) nor anything after it.
    EXPECT_TRUE(Listing(dir_ / "out").empty());
}

TEST_F(DiscJobRunTest, AStoppedCopyTakesAlongTheEmptyFoldersItMadeAndNoOther)
{
    // A copy stopped inside a file of a folder it made, and one stopped once everything is on the
    // device (an abort came first at the claim), while the user saved a file of their own into a
    // folder the copy made. What stays is what stood before, and the folder that holds the
    // user's file; no folder the copy made for nothing, and none that stood is removed, empty
    // though it is.
    fs::create_directories(dir_ / "src" / "empty");
    fs::create_directories(dir_ / "src" / "inner" / "deeper");
    {
        std::ofstream out(dir_ / "src" / "inner" / "deeper" / "big", std::ios::binary);
        out << Contents(4u << 20, 3);
    }
    WriteFile(dir_ / "src" / "inner" / "z.dat", "z");
    AddTree(dir_ / "src", false);
    const fs::path out = dir_ / "out";
    // Everything below `out`, folders with a '/' after them.
    const auto tree = [&out] {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(out))
            names.push_back(e.path().lexically_relative(out).string() + (e.is_directory() ? "/" : ""));
        std::sort(names.begin(), names.end());
        return names;
    };
    struct Case {
        const char* name;
        bool atClaim;  // stopped at the claim, else inside the big file
        bool linked;   // a folder the copy made is a link to an empty folder elsewhere by then
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {"stopped inside a file", false, false, {"src/", "src/empty/"}},
        {"stopped at the claim", true, false, {"src/", "src/empty/", "src/inner/", "src/inner/mine.txt"}},
        {"stopped at the claim, a folder made now a link",
         true,
         true,
         {"src/", "src/empty/", "src/inner/", "src/inner/deeper/", "src/inner/mine.txt"}},
    };
    const fs::path elsewhere = dir_ / "elsewhere";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane::test::RemoveTree(out);
        orvane::test::RemoveTree(elsewhere);
        fs::create_directories(out / "src" / "empty");
        fs::create_directories(elsewhere / "empty");
        std::atomic<bool> cancel{false};
        CopyJob copy(job_->FileList(), out, cancel);
        copy.progress = [&](float) {
            if (!c.atClaim && fs::exists(out / "src" / "inner" / "deeper")) cancel = true;
        };
        copy.claim = [&] {
            WriteFile(out / "src" / "inner" / "mine.txt", "the user's");
            if (c.linked) {
                fs::rename(out / "src" / "inner" / "deeper", elsewhere / "deeper");
                fs::create_directory_symlink(elsewhere / "empty", out / "src" / "inner" / "deeper");
            }
            return !c.atClaim;
        };
        EXPECT_TRUE(copy.Run().stopped);
        EXPECT_EQ(tree(), c.left);
        EXPECT_TRUE(fs::is_directory(elsewhere / "empty"));
    }
}

TEST_F(DiscJobRunTest, AJobIntoAFolderAnotherJobHoldsIsRefusedAtOnce)
{
    // Another instance writing into the folder holds its claim (the lock file beside the outputs).
    MakeSources();
    for (bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "image");
        job_->ClearTree();
        AddTree(dir_ / "src", !copy);
        job_->SetCopyMode(copy);
        if (!copy) DryRun();
        receiver_.messages.clear();
        notifier_.boxes.clear();
        {
            orvane::platform::FileLock other = orvane::platform::FileLock::Take(dir_ / "out" / kOutputFolderLockName);
            ASSERT_TRUE(other.Held());
            EXPECT_FALSE(job_->Start());
            EXPECT_FALSE(job_->Running());
            EXPECT_EQ(notifier_.boxes, std::vector<int>{193});
            QCoreApplication::processEvents();
            EXPECT_TRUE(receiver_.messages.empty());
            EXPECT_EQ(Listing(dir_ / "out"), std::vector<std::string>{kOutputFolderLockName});
        }
        // Once it has let go, the job runs, and its own claim goes with it.
        notifier_.boxes.clear();
        RunJob();
        EXPECT_TRUE(notifier_.boxes.empty());
        EXPECT_EQ(receiver_.Statuses().back(), copy ? 109 : 117);
        EXPECT_EQ(Listing(dir_ / "out"), (copy ? std::vector<std::string>{"src"}
                                               : std::vector<std::string>{"KOL9_DATA.bin", "KOL9_DATA.cue"}));
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
    }
}

// ---- burns --------------------------------------------------------------------------------------

struct BurnCase {
    const char* name;
    bool removeRecorder;  // the recorder is gone at burn time
    int throwOn;          // the track whose writing fails (0: none)
    int abortOn;          // the track during which ABORT is pressed (0: none; -1: as the job starts)
    std::vector<int> boxes;
    int tracksTried;
    int status;  // the one the job ends on: the failure's, or the interruption's
};

TEST_F(DiscJobRunTest, BurnsThatDoNotCompleteEndAsFailures)
{
    const std::vector<BurnCase> cases = {
        {"recorder missing", true, 0, 0, {kTextCannotWriteDisc}, 0, kTextCannotWriteDisc},
        {"engine error on track 1", false, 1, 0, {kTextCannotWriteDisc}, 1, kTextCannotWriteDisc},
        {"abort during track 2", false, 0, 2, {kTextProcessingInterrupted}, 2, kTextProcessingInterrupted},
        {"abort while the image is made", false, 0, -1, {kTextBurnInterrupted}, 0, kTextProcessingInterrupted},
    };
    WriteFile(dir_ / "src" / "a.bin", Contents(5000, 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRecorder recorder;
        job_.reset();
        job_ = std::make_unique<CDiscJob>(&notifier_);
        job_->SetNotifyWindow(&receiver_);
        job_->SetTextLookup([](int n) { return QString::number(n); });
        UseManager(std::make_unique<FakeEngine>(&recorder));
        job_->SetBurn(true);
        job_->SetRecorderName("FAKE WRITER");
        ASSERT_TRUE(job_->CheckRecorderMedium());
        if (c.removeRecorder) job_->SetRecorderName("FAKE OTHER");
        recorder.onWrite = [&](int track) {
            if (track == c.throwOn) throw orvane::recording::MakeError(-1);
            if (track == c.abortOn) job_->Abort();
        };
        job_->AddFile(dir_ / "src" / "a.bin", std::nullopt, false, u"", true);
        DryRun();
        receiver_.messages.clear();
        notifier_.boxes.clear();
        engineErrors_.clear();
        receiver_.onMessage = [&](const AppMessage& m) {
            if (c.abortOn < 0 && m.message == WM_JOB_STARTED) job_->Abort();
        };
        RunJob();
        receiver_.onMessage = nullptr;
        EXPECT_EQ(notifier_.boxes, c.boxes);
        EXPECT_EQ(static_cast<int>(recorder.written.size()), c.tracksTried);
        const std::vector<int> statuses = receiver_.Statuses();
        EXPECT_EQ(statuses.back(), c.status);
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kTextImageCreated), 0);
        EXPECT_EQ(receiver_.EndMessages(), 1);
        EXPECT_EQ(receiver_.Sequence(true).back(), WM_JOB_ENDED);
        EXPECT_EQ(engineErrors_.size(), c.throwOn ? 1u : 0u);
        EXPECT_TRUE(WorkFolders().empty());
        job_.reset();
        manager_.reset();
    }
}

TEST_F(DiscJobRunTest, RecorderChecksFollowTheChosenName)
{
    FakeRecorder recorder;
    UseManager(std::make_unique<FakeEngine>(&recorder));
    job_->SetRecorderName("FAKE WRITER");
    EXPECT_FALSE(job_->CheckRecorderMedium());  // not a burn
    job_->SetBurn(true);
    EXPECT_TRUE(job_->CheckRecorderMedium());
    job_->SelectRecorderSpeed(1);  // mask bits 2, 3, 4: 4, then 8, then 16
    EXPECT_EQ(manager_->GetCurrentSpeed(), 8);
    job_->SelectRecorderSpeed(2);
    EXPECT_EQ(manager_->GetCurrentSpeed(), 16);
    job_->SetRecorderName("NOBODY");
    EXPECT_FALSE(job_->CheckRecorderMedium());
    EXPECT_TRUE(notifier_.boxes.empty());
    job_->SetRecorderName("FAKE WRITER");
    recorder.discStatus = {0, 2, 3};  // a finished disc
    EXPECT_FALSE(job_->CheckRecorderMedium());
    EXPECT_EQ(notifier_.boxes, std::vector<int>{kTextNoWritableMedium});
    manager_.reset();  // before the recorder it lists
}

// The emulated recorder, and a hook run once the drive has taken a session close.
class CloseWatcher final : public orvane::platform::ScsiTransport {
public:
    CloseWatcher(std::unique_ptr<orvane::platform::ScsiTransport> drive, std::function<void()> onClose)
        : drive_(std::move(drive)), onClose_(std::move(onClose)) {}
    int AdapterCount() override { return drive_->AdapterCount(); }
    bool InquireAdapter(uint8_t adapter, orvane::platform::HostAdapterInfo& info) override
    {
        return drive_->InquireAdapter(adapter, info);
    }
    bool GetDeviceType(const orvane::platform::ScsiAddress& a, uint8_t& type,
                       orvane::platform::DeviceNodes& nodes) override
    {
        return drive_->GetDeviceType(a, type, nodes);
    }
    orvane::platform::ScsiResult Execute(const orvane::platform::ScsiRequest& r) override
    {
        const auto result = drive_->Execute(r);
        if (r.cdb[0] == 0x5B && (r.cdb[2] & 7) == 2 && result.requestStatus == orvane::platform::kRequestCompleted)
            onClose_();
        return result;
    }
    bool Abort(const orvane::platform::ScsiAddress& a) override { return drive_->Abort(a); }

private:
    std::unique_ptr<orvane::platform::ScsiTransport> drive_;
    std::function<void()> onClose_;
};

TEST_F(DiscJobRunTest, AnAbortAfterTheSessionCloseLeavesTheBurnComplete)
{
    const fs::path disc = dir_ / "disc";
    struct FactoryReset {
        ~FactoryReset() { orvane::recording::SetEngineTransportFactory({}); }
    } factoryReset;
    orvane::platform::EmulatedRecorderOptions options;
    options.folder = disc;
    options.fixationTime = options.flushTime = std::chrono::milliseconds(0);
    orvane::recording::SetEngineTransportFactory([&]() -> std::unique_ptr<orvane::platform::ScsiTransport> {
        // ABORT pressed the moment the drive took the close: nothing can change the disc any more.
        return std::make_unique<CloseWatcher>(std::make_unique<orvane::platform::EmulatedRecorder>(options),
                                              [this] { job_->Abort(); });
    });
    fs::create_directories(disc);
    WriteFile(dir_ / "src" / "a.bin", Contents(5000, 3));
    UseManager(CreateSystemRecordingEngine());
    job_->SetBurn(true);
    std::string name;
    ASSERT_NE(manager_->GetRecorderName(0, name), nullptr);
    job_->SetRecorderName(name);
    ASSERT_TRUE(job_->CheckRecorderMedium());
    job_->AddFile(dir_ / "src" / "a.bin", std::nullopt, false, u"", true);
    DryRun();
    RunJob();
    manager_.reset();

    // The disc is complete, and the job says so last: it ends as the disc it made.
    orvane::platform::EmulatedRecorder drive(options);
    EXPECT_TRUE(drive.Disc().complete);
    EXPECT_EQ(drive.Disc().tracks.size(), 2u);
    EXPECT_TRUE(notifier_.boxes.empty());
    EXPECT_TRUE(engineErrors_.empty());
    ASSERT_FALSE(receiver_.Statuses().empty());
    EXPECT_EQ(receiver_.Statuses().back(), kTextImageCreated);
    EXPECT_EQ(receiver_.EndMessages(), 1);
    EXPECT_TRUE(WorkFolders().empty());
}

TEST_F(DiscJobRunTest, BurnOnTheEmulatedRecorder)
{
    ORVANE_REQUIRE_TOOL("osirrox", "xorriso");
    const fs::path disc = dir_ / "disc";
    struct FactoryReset {
        ~FactoryReset() { orvane::recording::SetEngineTransportFactory({}); }
    } factoryReset;
    orvane::recording::SetEngineTransportFactory([disc]() -> std::unique_ptr<orvane::platform::ScsiTransport> {
        orvane::platform::EmulatedRecorderOptions options;
        options.folder = disc;
        options.fixationTime = std::chrono::milliseconds(300);
        options.flushTime = std::chrono::milliseconds(100);
        return std::make_unique<orvane::platform::EmulatedRecorder>(options);
    });
    fs::create_directories(disc);
    MakeSources();
    UseManager(CreateSystemRecordingEngine());
    job_->SetBurn(true);
    std::string name;
    ASSERT_NE(manager_->GetRecorderName(0, name), nullptr);
    job_->SetRecorderName(name);
    ASSERT_TRUE(job_->CheckRecorderMedium());
    manager_->SetCompatibility(1);
    AddTree(dir_ / "src", true);
    const std::int64_t v = job_->WriteVolume(nullptr, nullptr);
    job_->SetTotalSectors(static_cast<std::uint32_t>(v));
    RunJob();
    manager_.reset();

    EXPECT_TRUE(notifier_.boxes.empty());
    EXPECT_TRUE(engineErrors_.empty());
    EXPECT_EQ(receiver_.Statuses(), std::vector<int>{kTextImageCreated});
    EXPECT_EQ(receiver_.Sequence(true).back(), WM_JOB_ENDED);
    EXPECT_TRUE(WorkFolders().empty());
    // Two rising runs: the image's own percentage, then the burn's.
    const auto progress = receiver_.Progress();
    int drops = 0;
    for (std::size_t i = 1; i < progress.size(); ++i) drops += progress[i] < progress[i - 1];
    EXPECT_LE(drops, 1);

    // The disc as the drive holds it: the layout names each track's start and length.
    std::map<int, std::pair<long, long>> tracks;
    std::istringstream layout(ReadFile(disc / "medium.layout"));
    for (std::string line; std::getline(layout, line);) {
        std::istringstream in(line);
        std::string word;
        int number, session;
        long pregap, start, length;
        if (in >> word && word == "track" && in >> number >> session >> pregap >> start >> length)
            tracks[number] = {start, length};
    }
    ASSERT_EQ(tracks.size(), 2u);
    const std::string image = ReadFile(disc / "disc.bin");
    EXPECT_EQ(tracks[1], std::make_pair(0L, 472L));
    const std::string track1 = image.substr(0, 472 * kSector);
    EXPECT_EQ(track1, std::string(472 * kSector, '\0'));
    const auto [start, length] = tracks[2];
    const std::size_t preamble = PreambleLength(1);
    ASSERT_GE(static_cast<std::size_t>(length) * kSector, preamble + static_cast<std::size_t>(v) * kSector);
    const std::string track2 = image.substr(static_cast<std::size_t>(start) * kSector, static_cast<std::size_t>(length) * kSector);
    const auto p = MakePreamble(1);
    EXPECT_EQ(track2.substr(0, preamble), std::string(p.begin(), p.end()));
    std::string volume;
    for (std::int64_t b = 0; b < v / 16; ++b)
        volume += orvane::testing::CheckRawBlock(reinterpret_cast<const unsigned char*>(track2.data() + preamble + b * kBlock));
    WriteFile(dir_ / "volume.iso", volume);
    ASSERT_EQ(Shell("osirrox -indev " + Quote(dir_ / "volume.iso") + " -extract / " + Quote(dir_ / "x") + " 2>&1").status, 0);
    EXPECT_EQ(Shell("diff -r " + Quote(dir_ / "src") + " " + Quote(dir_ / "x" / "src")).status, 0);
}

// ---- teardown -----------------------------------------------------------------------------------

TEST_F(DiscJobRunTest, DestroyingARunningJobStopsAndJoinsEverything)
{
    WriteFile(dir_ / "src" / "big", Contents(8 << 20, 4));
    for (bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "image");
        job_->ClearTree();
        job_->AddFile(dir_ / "src" / "big", std::nullopt, false, u"", !copy);
        job_->SetCopyMode(copy);
        if (!copy) DryRun();
        ASSERT_TRUE(job_->Start());
        job_.reset();  // mid-run or just after: either way nothing may be left running
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        EXPECT_TRUE(WorkFolders().empty());
        job_ = std::make_unique<CDiscJob>(&notifier_);
        job_->SetNotifyWindow(&receiver_);
        job_->SetOutputFolder(dir_ / "out");
    }
    // Messages queued by the destroyed jobs' threads still arrive whole.
    QCoreApplication::processEvents();
}

}  // namespace

// ---- the disc-job driver ------------------------------------------------------------------------

using orvane::test::Lines;

TEST_F(DiscJobRunTest, DriverPrintsTheMessagesOfEachJob)
{
    MakeSources();
    const std::string driver = Quote(orvane::test::BinDir() + "/disc-job");
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        std::vector<std::string> mustHave;  // lines in this order (others may come between)
    };
    const std::vector<Case> cases = {
        {"image", "image --compat 1 " + Quote(dir_ / "out") + " " + Quote(dir_ / "src"), 0, {"WM_JOB_STARTED 0 0", "WM_SET_PROGRESS_RANGE 100 0", "WM_SET_STATUS_TEXT 0 0 text=117", "WM_JOB_ENDED 0 0"}},
        {"copy", "copy " + Quote(dir_ / "copy") + " " + Quote(dir_ / "src"), 0, {"WM_SET_STATUS_TEXT 0 0 text=157", "WM_UPDATE_PROGRESS 0 2", "WM_SET_STATUS_TEXT 0 0 text=109", "WM_COPY_ENDED 0 0"}},
        {"copy to a folder that is not there", "copy " + Quote(dir_ / "nowhere") + " " + Quote(dir_ / "src"), 1, {"box 105", "WM_SET_STATUS_TEXT 0 0 text=105", "WM_COPY_ENDED 0 0"}},
        // A file that can't be made there is named, its cause under it, never the same sentence
        // twice: a folder at its name is no more than "could not create the file".
        {"image onto a folder at the cue sheet's name", "image --compat 0 " + Quote(dir_ / "blocked") + " " + Quote(dir_ / "src"), 1, {"box 105 0 " + (dir_ / "blocked" / "KOL9_DATA.cue").string(), "WM_SET_STATUS_TEXT 0 0 text=105", "WM_JOB_ENDED 0 0"}},
        {"bad use", "image " + Quote(dir_ / "out"), 2, {}},
    };
    fs::create_directories(dir_ / "copy");
    fs::create_directories(dir_ / "blocked" / "KOL9_DATA.cue");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const orvane::test::ShellRun run = Shell(driver + " " + c.arguments + " 2>/dev/null");
        const auto lines = Lines(run.out);
        EXPECT_EQ(run.status, c.status);
        auto at = lines.begin();
        for (const auto& want : c.mustHave) {
            at = std::find(at, lines.end(), want);
            EXPECT_NE(at, lines.end()) << want;
        }
        if (!c.mustHave.empty()) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), c.mustHave.back());
        }
    }
    EXPECT_TRUE(fs::exists(dir_ / "out" / "KOL9_DATA.bin"));
    EXPECT_EQ(Shell("diff -r " + Quote(dir_ / "src") + " " + Quote(dir_ / "copy" / "src")).status, 0);
}

TEST_F(DiscJobRunTest, DriverRefusesAFolderAnotherProgramHolds)
{
    // Two instances writing images into one folder: the second is refused before it writes
    // anything, while the first (here the system's flock tool, holding the folder's lock file
    // for as long as the second runs) is at work.
    ORVANE_REQUIRE_TOOL("flock", "util-linux");
    MakeSources();
    const std::string driver = Quote(orvane::test::BinDir() + "/disc-job");
    for (const char* command : {"image --compat 0", "copy"}) {
        SCOPED_TRACE(command);
        const orvane::test::ShellRun run =
            Shell("flock -o " + Quote(dir_ / "out" / kOutputFolderLockName) + " " + driver + " " + command + " " +
                  Quote(dir_ / "out") + " " + Quote(dir_ / "src") + " 2>/dev/null");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Lines(run.out), std::vector<std::string>{"box " + std::to_string(kTextOutputFolderBusy)});
        EXPECT_EQ(Listing(dir_ / "out"), std::vector<std::string>{kOutputFolderLockName});
    }
}

TEST_F(DiscJobRunTest, DriverKeepsTheClaimWhateverTheFileSystemsLocks)
{
    // The driver's locks act as a file system of another kind (test_locks.cpp): a network file
    // system grants an exclusive lock only on a descriptor open for writing, and some file
    // systems have no locks at all. A folder held here is refused wherever a claim can exist;
    // where none can, the job goes on and leaves no lock file that would look like a killed
    // job's.
    MakeSources();
    const fs::path lock = dir_ / "out" / kOutputFolderLockName;
    struct Case {
        const char* name;
        const char* locks;
        const char* command;
        bool held;
        int status;
        std::vector<std::string> listing;
    };
    const std::vector<Case> cases = {
        {"image into a held folder, byte-range locks", "byte-range", "image --compat 0", true, 1, {kOutputFolderLockName}},
        {"copy into a held folder, byte-range locks", "byte-range", "copy", true, 1, {kOutputFolderLockName}},
        {"image into a free folder, byte-range locks", "byte-range", "image --compat 0", false, 0, {"KOL9_DATA.bin", "KOL9_DATA.cue"}},
        {"image, no locks", "none", "image --compat 0", false, 0, {"KOL9_DATA.bin", "KOL9_DATA.cue"}},
        {"copy, no locks", "none", "copy", false, 0, {"src"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        orvane::platform::FileLock holder;
        if (c.held) {
            holder = orvane::platform::FileLock::Take(lock);
            ASSERT_TRUE(holder.Held());
        }
        const orvane::test::ShellRun run =
            Shell(std::string("ORVANE_TEST_LOCKS=") + c.locks + " " + Quote(orvane::test::BinDir() + "/disc-job") +
                  " " + c.command + " " + Quote(dir_ / "out") + " " + Quote(dir_ / "src") + " 2>/dev/null");
        EXPECT_EQ(run.status, c.status);
        if (c.held) {
            EXPECT_EQ(Lines(run.out), std::vector<std::string>{"box " + std::to_string(kTextOutputFolderBusy)});
        }
        EXPECT_EQ(Listing(dir_ / "out"), c.listing);
    }
}

TEST_F(DiscJobRunTest, DriverNamesWhatStandsAtTheLockFilesNameAndWhere)
{
    // Something at the lock file's name keeps every job out until it is removed: the box says
    // what it is, under the text that asks for it to go, and names its path.
    MakeSources();
    const fs::path lock = dir_ / "out" / kOutputFolderLockName;
    const std::string driver = Quote(orvane::test::BinDir() + "/disc-job");
    std::string othersDriver;  // a copy of it that the other user can run
    struct Case {
        const char* name;
        std::function<void()> plant;
        int why;
        std::string asUser;  // a command prefix that runs the driver as another user
        const char* locks;
        int box = kTextClaimBlocked;
    };
    std::vector<Case> cases = {
        {"a folder", [&] { fs::create_directory(lock); }, kTextClaimBlockedByFolder, "", ""},
        {"a link", [&] { fs::create_symlink(dir_ / "src" / "a.bin", lock); }, kTextClaimBlockedByLink, "", ""},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0); }, kTextSkipNotAFile, "", ""},
    };
    if (::geteuid() == 0 && orvane::test::HaveTool("setpriv")) {
        // Another user's lock file left behind, which this user may only read, on a file system
        // that locks only files open for writing: no job holds it, and in a sticky folder of
        // another's only its owner (or the folder's) can remove it, and the box says so.
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
        othersDriver = Quote(tmp_.Program("disc-job"));
        cases.push_back({"another user's lock file this user can't lock",
                         [&] {
                             ASSERT_EQ(::chmod((dir_ / "out").c_str(), 01777), 0);
                             std::ofstream(lock).flush();
                             ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
                         },
                         0, "setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/nonexistent ", "byte-range",
                         kTextClaimLeftByOtherUser});
        // The same in a folder of this user's: they may remove it, and the box tells them so.
        cases.push_back({"another user's lock file in this user's folder",
                         [&] {
                             ASSERT_EQ(::chown((dir_ / "out").c_str(), 65534, 65534), 0);
                             std::ofstream(lock).flush();
                             ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
                         },
                         0, "setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/nonexistent ", "byte-range",
                         kTextClaimLeftByOtherUserRemovable});
    }
    for (const Case& c : cases) {
        for (const char* command : {"image --compat 0", "copy"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + command);
            fs::remove_all(dir_ / "out");
            fs::create_directories(dir_ / "out");
            c.plant();
            ASSERT_FALSE(HasFatalFailure());
            const std::vector<std::string> before = Listing(dir_ / "out");
            const orvane::test::ShellRun run =
                Shell(std::string("ORVANE_TEST_LOCKS=") + c.locks + " " + c.asUser +
                      (c.asUser.empty() ? driver : othersDriver) + " " + command + " " +
                      Quote(dir_ / "out") + " " + Quote(dir_ / "src") + " 2>/dev/null");
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(Lines(run.out), std::vector<std::string>{"box " + std::to_string(c.box) + " " +
                                                               std::to_string(c.why) + " " + lock.string()});
            EXPECT_EQ(Listing(dir_ / "out"), before);
        }
    }
}

TEST_F(DiscJobRunTest, DriverOfAnotherUserRefusesAFolderOneUserHolds)
{
    // Two users writing images into a folder both may write to: while the first user's job holds
    // it, the second user's job is refused, though the second can't read the first's private
    // files. The first's claim is made under a umask that lets no one else read.
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    ORVANE_REQUIRE_TOOL("setpriv", "util-linux");
    MakeSources();
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir_ / "out").c_str(), 0777), 0);
    const std::string asSecondUser = "setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/nonexistent " +
                                     Quote(tmp_.Program("disc-job")) + " ";
    const mode_t umask = ::umask(077);
    orvane::platform::FileLock first = orvane::platform::FileLock::Take(dir_ / "out" / kOutputFolderLockName);
    ::umask(umask);
    ASSERT_TRUE(first.Held());
    for (const char* command : {"image --compat 0", "copy"}) {
        SCOPED_TRACE(command);
        const orvane::test::ShellRun run =
            Shell(asSecondUser + command + " " + Quote(dir_ / "out") + " " + Quote(dir_ / "src") + " 2>/dev/null");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Lines(run.out), std::vector<std::string>{"box " + std::to_string(kTextOutputFolderBusy)});
        EXPECT_EQ(Listing(dir_ / "out"), std::vector<std::string>{kOutputFolderLockName});
    }
    // Once the first has let go, the second's job runs.
    first.Release(true);
    const orvane::test::ShellRun run =
        Shell(asSecondUser + "image --compat 0 " + Quote(dir_ / "out") + " " + Quote(dir_ / "src") + " 2>/dev/null");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Listing(dir_ / "out"), (std::vector<std::string>{"KOL9_DATA.bin", "KOL9_DATA.cue"}));
}

TEST_F(DiscJobRunTest, AJobEndsOnlyOnceItsFilesAreOnTheDevice)
{
    // The output folder is a file system of its own on a loop device whose backing file lies on a
    // tmpfs. With room on that tmpfs every write reaches the backing file; without, the kernel
    // takes the writes into its cache and fails them only as it writes them back, as a failing
    // stick does. What reached the device is read from the backing file itself with debugfs
    // while the file system is still mounted (unmounting would write everything out); what the
    // job wrote is read through the mount.
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "no loop devices here";
    ORVANE_REQUIRE_TOOL("unshare", "util-linux");
    ORVANE_REQUIRE_TOOL("mkfs.ext2", "e2fsprogs");
    ORVANE_REQUIRE_TOOL("debugfs", "e2fsprogs");
    MakeSources();
    WriteFile(dir_ / "src" / "big.bin", Contents(3 << 20, 5));  // more than the small tmpfs holds
    const fs::path dev = dir_ / "dev";
    struct Case {
        const char* name;
        const char* job;
        const char* room;  // of the tmpfs that holds the device's backing file
        bool healthy;
    };
    const std::vector<Case> cases = {
        {"copy", "copy", "64m", true},
        {"image", "image --compat 0", "64m", true},
        {"copy, the device failing at write-back", "copy", "1m", false},
        {"image, the device failing at write-back", "image --compat 0", "1m", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dev);
        for (const char* folder : {"back", "mnt", "on-device", "written"}) fs::create_directories(dev / folder);
        // Run in `dev`: the device is made, the job writes onto it, and what reached the device
        // and what the job wrote are copied out before the file system is unmounted.
        const std::string script = "cd " + Quote(dev) + " || exit 99\n" +
                                   "mount -t tmpfs -o size=" + c.room +
                                   " tmpfs back && truncate -s 32m back/disk && mkfs.ext2 -q -F back/disk && "
                                   "mount -o loop back/disk mnt || exit 99\n" +
                                   Quote(orvane::test::BinDir() + "/disc-job") + " " + c.job + " " +
                                   Quote(dev / "mnt") + " " + Quote(dir_ / "src") + " >out 2>err; echo $? >status\n" +
                                   "debugfs -R 'rdump / on-device' back/disk 2>/dev/null\n"
                                   "cp -a mnt/. written\n"
                                   "umount mnt\n";
        const orvane::test::ShellRun setUp = Shell("unshare -m sh -c " + Quote(script) + " 2>&1");
        if (setUp.status == 99) GTEST_SKIP() << "no file system on a loop device can be made here: " << setUp.out;
        const std::string status = ReadFile(dev / "status");
        const auto lines = Lines(ReadFile(dev / "out"));
        const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
        fs::remove_all(dev / "written" / "lost+found");
        fs::remove_all(dev / "on-device" / "lost+found");
        if (c.healthy) {
            // Done, and everything the job wrote is on the device when it says so.
            EXPECT_EQ(status, "0\n") << ReadFile(dev / "err");
            EXPECT_TRUE(has("WM_SET_STATUS_TEXT 0 0 text=109") || has("WM_SET_STATUS_TEXT 0 0 text=117"));
            EXPECT_FALSE(Listing(dev / "written").empty());
            EXPECT_EQ(Shell("diff -r " + Quote(dev / "written") + " " + Quote(dev / "on-device") + " >&2").status, 0);
        } else {
            // Never "completed" or "created": the job's failure, with its reason.
            EXPECT_EQ(status, "1\n");
            EXPECT_FALSE(has("WM_SET_STATUS_TEXT 0 0 text=109"));
            EXPECT_FALSE(has("WM_SET_STATUS_TEXT 0 0 text=117"));
            // The device failed: no box asks to look for room.
            EXPECT_TRUE(has("box " + std::to_string(kTextNotOnDevice))) << ReadFile(dev / "out");
            if (std::string(c.job) == "copy") {
                EXPECT_TRUE(has("WM_SET_STATUS_TEXT 0 0 text=" + std::to_string(kTextNotOnDevice)));
                EXPECT_NE(ReadFile(dev / "err").find("could not be put on the device: "), std::string::npos)
                    << ReadFile(dev / "err");
            } else {
                // No image is left that the device may not hold.
                EXPECT_TRUE(Listing(dev / "written").empty());
            }
        }
    }
}

using orvane::test::FaultFsRun;
using orvane::test::FilesBelow;
using orvane::test::RunCommandOnFaultFs;
using orvane::test::RunOnFaultFs;

namespace {

std::vector<int> ProgressOf(const std::vector<std::string>& out)
{
    std::vector<int> progress;
    for (const auto& line : out)
        if (line.rfind("WM_UPDATE_PROGRESS ", 0) == 0) progress.push_back(std::stoi(line.substr(19)));
    return progress;
}

}  // namespace

TEST_F(DiscJobRunTest, OnAFileSystemInUserSpaceEachFileIsFlushedBeforeItTakesItsName)
{
    // Such a file system (a remote folder, a phone) is asked to write a file out only by the file's
    // own flush: a job that flushed only the file system as a whole would say it is done while
    // nothing of it is on the device.
    REQUIRE_FAULT_FS();
    MakeSources();
    const fs::path dev = dir_ / "dev";
    struct Case {
        const char* name;
        const char* job;
        std::vector<std::string> files;  // what stands in the file system afterwards
    };
    const std::vector<Case> cases = {
        {"copy", "copy", {"/src/a.bin", "/src/empty", "/src/sub/b.txt", "/src/sub/deeper/c.dat"}},
        {"image", "image --compat 0", {"/KOL9_DATA.bin", "/KOL9_DATA.cue"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dev);
        fs::create_directories(dev / "back");
        fs::create_directories(dev / "mnt");
        const FaultFsRun run = RunOnFaultFs(dev, "", c.job, dir_ / "src");
        if (run.status == -1) GTEST_SKIP() << "no file system in user space can be mounted here";
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(FilesBelow(dev / "back"), c.files);
        if (std::string(c.job) == "copy") {
            EXPECT_EQ(Shell("diff -r " + Quote(dir_ / "src") + " " + Quote(dev / "back" / "src")).status, 0);
        }
        // Each file was flushed under its temporary name before it took its name, and its folder
        // was flushed after.
        for (const std::string& file : c.files) orvane::test::ExpectFlushedBeforeNamed(run.log, file);
    }
}

TEST_F(DiscJobRunTest, ALowOpenFileLimitCostsACopyTimeNotEntries)
{
    // A copy keeps folders and written files open for the ones that follow; a process allowed few
    // descriptors must still get every file placed, however many folders there are.
    for (int folder = 0; folder < 100; ++folder) {
        fs::create_directories(dir_ / "src" / ("album" + std::to_string(folder)));
        for (int song = 0; song < 30; ++song)
            WriteFile(dir_ / "src" / ("album" + std::to_string(folder)) / ("song" + std::to_string(song) + ".mp3"),
                      Contents(100 + song, folder * 30 + song));
    }
    const auto underLimit = [this](int limit, const std::string& target) {
        return "sh -c " + Quote("ulimit -n " + std::to_string(limit) + " && exec " + Quote(orvane::test::BinDir() + "/disc-job") +
                                " copy " + Quote(target) + " " + Quote(dir_ / "src"));
    };
    fs::create_directories(dir_ / "out");
    const orvane::test::ShellRun local = Shell(underLimit(64, dir_ / "out") + " 2>&1");
    EXPECT_EQ(local.status, 0) << local.out;
    EXPECT_EQ(Shell("diff -r " + Quote(dir_ / "src") + " " + Quote(dir_ / "out" / "src")).status, 0) << local.out;

    // A file system in user space keeps each written file open until it is flushed, with others.
    REQUIRE_FAULT_FS();
    const fs::path dev = dir_ / "dev";
    fs::create_directories(dev / "back");
    fs::create_directories(dev / "mnt");
    // A sanitizer's runtime takes descriptors of its own (a pipe for each look at an object's type
    // on a thread's start): the copy is given as few as leave it room for them.
#if ORVANE_UNDER_ASAN || ORVANE_UNDER_TSAN
    const int fewest = 40;
#else
    const int fewest = 20;
#endif
    const FaultFsRun run = RunCommandOnFaultFs(dev, "mnt", "", underLimit(fewest, "mnt"));
    if (run.status == -1) GTEST_SKIP() << "no file system in user space can be mounted here";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Shell("diff -r " + Quote(dir_ / "src") + " " + Quote(dev / "back" / "src")).status, 0) << run.err;
}

TEST_F(DiscJobRunTest, AJobWhoseTargetFailsToTakeItLeavesNothingLookingCompleteAndSaysWhy)
{
    // The target is a file system in user space that fails as a remote folder or a failing
    // device does: its flushes fail, or it turns read-only in the middle of the job. The job
    // fails with one box, the true one, and the bar ends short of full where the job stopped;
    // none of its files stands under its final name.
    REQUIRE_FAULT_FS();
    MakeSources();
    WriteFile(dir_ / "src" / "sub" / "more.bin", Contents(400000, 3));
    const fs::path dev = dir_ / "dev";
    // Holds the flush until the bar has been reported twice more after it began, so what the bar
    // shows while the job flushes is seen; a wait that gave up says so (gate-timed-out).
    const std::string gateAfterTwoReports =
        "n=0; until grep -q '^fsync' log 2>/dev/null; do n=$((n+1)); [ $n -gt 30000 ] && { touch gate-timed-out; break; }\n"
        "  sleep 0.01; done\n"
        "seen=$(grep -c WM_UPDATE_PROGRESS out)\n"
        "n=0; until [ $(grep -c WM_UPDATE_PROGRESS out) -ge $((seen+2)) ]; do n=$((n+1)); "
        "[ $n -gt 30000 ] && { touch gate-timed-out; break; }; sleep 0.01; done\n"
        "touch gate\n";
    struct Case {
        const char* name;
        const char* job;
        std::string options;
        int box;
        const char* reason;  // the system's word, on the standard error (none: not checked)
        std::string whileRunning;
    };
    const std::vector<Case> cases = {
        {"copy, its flushes failing", "copy", "--fail-fsync", kTextNotOnDevice, "Input/output error", ""},
        {"image, its flushes failing", "image --compat 0", "--fail-fsync", kTextNotOnDevice, "Input/output error", ""},
        {"copy, turning read-only", "copy", "--read-only-after 500000", kTextReadOnlyTarget, "Read-only file system", ""},
        {"image, turning read-only", "image --compat 0", "--read-only-after 500000", kTextReadOnlyTarget, nullptr, ""},
        {"image, its flush failing late", "image --compat 0", "--fail-fsync --fsync-gate gate", kTextNotOnDevice,
         "Input/output error", gateAfterTwoReports},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dev);
        fs::create_directories(dev / "back");
        fs::create_directories(dev / "mnt");
        const FaultFsRun run = RunOnFaultFs(dev, c.options, c.job, dir_ / "src", c.whileRunning);
        if (run.status == -1) GTEST_SKIP() << "no file system in user space can be mounted here";
        EXPECT_EQ(run.status, 1);
        std::vector<std::string> boxes;
        std::copy_if(run.out.begin(), run.out.end(), std::back_inserter(boxes),
                     [](const std::string& line) { return line.rfind("box ", 0) == 0; });
        EXPECT_EQ(boxes, std::vector<std::string>{"box " + std::to_string(c.box)});
        const auto status = std::find_if(run.out.rbegin(), run.out.rend(), [](const std::string& line) {
            return line.rfind("WM_SET_STATUS_TEXT ", 0) == 0;
        });
        ASSERT_NE(status, run.out.rend());
        EXPECT_EQ(*status, "WM_SET_STATUS_TEXT 0 0 text=" + std::to_string(c.box));
        if (c.reason) {
            EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        }
        // The destination folder is never named as a source the disc can't take.
        EXPECT_EQ(run.err.find((dev / "mnt").string() + ":"), std::string::npos) << run.err;
        // Of a copy, only its folders; of an image, nothing (a read-only target keeps the temporary
        // file it can no longer remove).
        for (const std::string& file : FilesBelow(dev / "back"))
            EXPECT_EQ(fs::path(file).filename().string().rfind(".orvane-", 0), 0u) << file;
        const std::vector<int> progress = ProgressOf(run.out);
        ASSERT_FALSE(progress.empty());
        EXPECT_LT(progress.back(), 100);
        EXPECT_EQ(progress.back(), *std::max_element(progress.begin(), progress.end()));
        if (!c.whileRunning.empty()) {
            EXPECT_FALSE(fs::exists(dev / "gate-timed-out"));
            EXPECT_GT(progress.back(), 50);  // the data was all written
        }
    }
}

TEST_F(DiscJobRunTest, AnImageThatCantTakeItsNameLeavesTheEarlierImageAndCueSheet)
{
    REQUIRE_FAULT_FS();
    MakeSources();
    const fs::path dev = dir_ / "dev";
    for (const char* failing : {"KOL9_DATA.bin", "KOL9_DATA.cue"}) {
        SCOPED_TRACE(failing);
        fs::remove_all(dev);
        fs::create_directories(dev / "back");
        fs::create_directories(dev / "mnt");
        WriteFile(dev / "back" / "KOL9_DATA.bin", "an earlier image");
        WriteFile(dev / "back" / "KOL9_DATA.cue", CueSheetText());
        const FaultFsRun run =
            RunOnFaultFs(dev, std::string("--fail-rename-to ") + failing, "image --compat 0", dir_ / "src");
        if (run.status == -1) GTEST_SKIP() << "no file system in user space can be mounted here";
        EXPECT_EQ(run.status, 1);
        // The earlier cue sheet stays, and whichever image stands beside it has it.
        EXPECT_EQ(ReadFile(dev / "back" / "KOL9_DATA.cue"), CueSheetText());
        EXPECT_TRUE(fs::exists(dev / "back" / "KOL9_DATA.bin"));
        EXPECT_EQ(FilesBelow(dev / "back"), (std::vector<std::string>{"/KOL9_DATA.bin", "/KOL9_DATA.cue"}));
    }
}

TEST_F(DiscJobRunTest, AJobWhoseDestinationCantBeOpenedSaysWhy)
{
    // The copy and the image job into a destination folder they can't open: each shows the one
    // box that tells the cause, the same for both, and logs the system's words: a folder that is
    // not there, and a file system in user space whose daemon died (ENOTCONN).
    MakeSources();
    const std::string driver = Quote(orvane::test::BinDir() + "/disc-job");
    const struct {
        const char* name;
        bool deadFileSystem;
        int error;
        int box;
    } cases[] = {
        {"a folder that is not there", false, ENOENT, kTextCannotCreateFile},
        {"a file system whose daemon died", true, ENOTCONN, kTextNotOnDevice},
    };
    for (const auto& c : cases) {
        if (c.deadFileSystem && ::geteuid() != 0) continue;  // fault-fs needs root: the other case still runs
        for (const char* job : {"copy", "image --compat 0"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + job);
            FaultFsRun run;
            if (c.deadFileSystem) {
                REQUIRE_FAULT_FS();
                const fs::path dev = dir_ / "dev";
                fs::remove_all(dev);
                fs::create_directories(dev / "back");
                fs::create_directories(dev / "mnt");
                // The daemon (its process id in $fs) killed, and the job run once the mount says so.
                run = orvane::test::RunCommandOnFaultFs(
                    dev, "mnt", "",
                    "sh -c " + Quote("kill -KILL \"$0\"; until ! ls mnt >/dev/null 2>&1; do sleep 0.01; done; exec " + driver + " " + job + " mnt " + Quote(dir_ / "src")) +
                        " $fs");
                if (run.status == -1) GTEST_SKIP() << "no file system in user space can be mounted here";
            } else {
                // The system's words in English, as this test reads them, whatever the developer's language.
                const orvane::test::ShellRun shell =
                    Shell("LC_ALL=C.UTF-8 " + driver + " " + job + " " + Quote(dir_ / "nowhere") + " " + Quote(dir_ / "src") +
                          " 2>" + Quote(dir_ / "err"));
                run.status = shell.status;
                run.out = orvane::test::Lines(shell.out);
                run.err = ReadFile(dir_ / "err");
            }
            EXPECT_NE(run.status, 0);
            std::vector<std::string> boxes;
            std::copy_if(run.out.begin(), run.out.end(), std::back_inserter(boxes),
                         [](const std::string& line) { return line.rfind("box ", 0) == 0; });
            EXPECT_EQ(boxes, std::vector<std::string>{"box " + std::to_string(c.box)}) << run.err;
            EXPECT_NE(run.err.find(std::strerror(c.error)), std::string::npos) << run.err;
        }
    }
}

TEST_F(DiscJobRunTest, WhatAJobKilledMidWriteLeftTheNextJobRemoves)
{
    // A job killed while it writes leaves its temporary file and the folder's lock file; the next
    // job into that folder removes both where it may write itself: the folder, and the folders of
    // its compilation below it. A folder it never writes into keeps what is there. The file size
    // limit's signal ends the driver where it writes, as a kill would: nothing of it runs after.
    MakeSources();
    fs::create_directories(dir_ / "other");
    WriteFile(dir_ / "other" / "x.txt", "another compilation\n");
    const std::string driver = Quote(orvane::test::BinDir() + "/disc-job");
    const auto job = [&](const std::string& command, const fs::path& source) {
        return driver + " " + command + " " + Quote(dir_ / "out") + " " + Quote(source);
    };
    struct Case {
        const char* name;
        const char* killed;              // the job that was killed
        fs::path folder;                 // where it was writing
        std::string next;                // the next job
        std::vector<std::string> after;  // in `folder` once the next job has run
        std::vector<std::string> top;    // in the output folder then
        bool kept;                       // whether the killed job's temporary file is still in `folder`
    };
    const std::vector<Case> cases = {
        {"image, then the same image", "image --compat 0", dir_ / "out", job("image --compat 0", dir_ / "src"), {"KOL9_DATA.bin", "KOL9_DATA.cue"}, {"KOL9_DATA.bin", "KOL9_DATA.cue"}, false},
        {"copy, then the same copy", "copy", dir_ / "out" / "src", job("copy", dir_ / "src"), {"a.bin", "empty", "nothing", "sub"}, {"src"}, false},
        {"copy, then an image", "copy", dir_ / "out" / "src", job("image --compat 0", dir_ / "src"), {}, {"KOL9_DATA.bin", "KOL9_DATA.cue", "src"}, true},
        {"copy, then a copy of another compilation", "copy", dir_ / "out" / "src", job("copy", dir_ / "other"), {}, {"other", "src"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        EXPECT_NE(Shell("exec 2>/dev/null; (ulimit -c 0; ulimit -f 100; exec " + job(c.killed, dir_ / "src") +
                        ") >/dev/null")
                      .status,
                  0);
        std::vector<std::string> left = Listing(c.folder);
        const auto temporary = std::find_if(left.begin(), left.end(), [](const std::string& name) {
            return name.rfind(".orvane-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp";
        });
        ASSERT_NE(temporary, left.end()) << "the killed job left no temporary file";
        EXPECT_TRUE(fs::exists(dir_ / "out" / kOutputFolderLockName));

        EXPECT_EQ(Shell(c.next + " >/dev/null 2>&1").status, 0);
        std::vector<std::string> after = c.after;
        if (c.kept) after.insert(after.begin(), *temporary);
        EXPECT_EQ(Listing(c.folder), after);
        EXPECT_EQ(Listing(dir_ / "out"), c.top);
    }
}

TEST_F(DiscJobRunTest, EveryJobRemovesDeadTemporariesWhereItWritesAndNowhereElse)
{
    // Dead temporary files in the output folder and below it: the next job removes them where it
    // may write (an image: the folder; a copy: the folders of its compilation too), whether or not
    // the killed job's claim is still there (a later job may have removed its lock file, and a file
    // system without locks has none); never in a folder it does not write into, nor through a link.
    MakeSources();
    const std::string gone = std::to_string(orvane::test::EndedProcess());
    const auto dead = [&](const fs::path& folder) {
        fs::create_directories(folder);
        const fs::path path = folder / (".orvane-" + gone + "-Ab3xYz.tmp");
        WriteFile(path, "left over");
        return path;
    };
    for (const bool copy : {false, true}) {
        for (const char* locks : {"", "none"}) {
            for (const bool killed : {true, false}) {
                SCOPED_TRACE(std::string(copy ? "copy" : "image") + (killed ? ", a killed job's claim" : ", no claim left") +
                             (*locks ? ", no locks" : ""));
                fs::remove_all(dir_ / "out");
                fs::remove_all(dir_ / "elsewhere");
                const fs::path top = dead(dir_ / "out");
                const fs::path ofTheCopy = dead(dir_ / "out" / "src" / "sub" / "deeper");
                const fs::path unrelated = dead(dir_ / "out" / "d1" / "d2");
                const fs::path linked = dead(dir_ / "elsewhere");
                fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "out" / "src" / "link");
                if (killed) WriteFile(dir_ / "out" / kOutputFolderLockName, "");
                EXPECT_EQ(Shell(std::string("ORVANE_TEST_LOCKS=") + locks + " " + Quote(orvane::test::BinDir() + "/disc-job") +
                                (copy ? " copy " : " image --compat 0 ") + Quote(dir_ / "out") + " " + Quote(dir_ / "src") +
                                " >/dev/null 2>&1")
                              .status,
                          0);
                EXPECT_FALSE(fs::exists(top));
                EXPECT_EQ(fs::exists(ofTheCopy), !copy);
                EXPECT_TRUE(fs::exists(unrelated));
                EXPECT_TRUE(fs::exists(linked));
                std::vector<std::string> results = {"d1", "src"};
                if (!copy) results.insert(results.begin(), {"KOL9_DATA.bin", "KOL9_DATA.cue"});
                if (killed && *locks) results.insert(results.begin(), kOutputFolderLockName);  // not ours to remove
                EXPECT_EQ(Listing(dir_ / "out"), results);
            }
        }
    }
}

TEST_F(DiscJobRunTest, WhatAKilledJobLeftIsRemovedBeforeTheRoomIsMeasured)
{
    // A 4 MB stick (a tmpfs in a mount namespace of the driver's own) mostly taken by a killed
    // job's 3.5 MB temporary: a job that needs more than the rest still has room once that is
    // gone.
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    ORVANE_REQUIRE_TOOL("unshare", "util-linux");
    fs::create_directories(dir_ / "small");
    WriteFile(dir_ / "small" / "clip.bin", Contents(600000, 3));
    const std::string dead = ".orvane-" + std::to_string(orvane::test::EndedProcess()) + "-Ab3xYz.tmp";
    const fs::path dev = dir_ / "dev";
    struct Case {
        const char* name;
        const char* job;
        std::string temporary;  // where the killed job left it, on the stick
        bool claimLeft;         // its lock file too
        std::vector<std::string> after;
    };
    const std::vector<Case> cases = {
        {"image, after a killed image", "image --compat 0", dead, true, {"KOL9_DATA.bin", "KOL9_DATA.cue", "d1"}},
        {"image, a dead temporary alone", "image --compat 0", dead, false, {"KOL9_DATA.bin", "KOL9_DATA.cue", "d1"}},
        {"copy, after a killed copy", "copy", "small/" + dead, true, {"d1", "small"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dev);
        fs::create_directories(dev / "stick");
        const std::string script = "cd " + Quote(dev) + " || exit 99\n" +
                                   "mount -t tmpfs -o size=4m tmpfs stick || exit 99\n" +
                                   "mkdir -p stick/d1 $(dirname stick/" + c.temporary + ") && head -c 3670016 /dev/zero >stick/" + c.temporary +
                                   " || exit 98\n" + (c.claimLeft ? "touch stick/.orvane-creator.lock\n" : "") +
                                   Quote(orvane::test::BinDir() + "/disc-job") + " " + c.job + " stick " +
                                   Quote(dir_ / "small") + " >out 2>err; echo $? >status\n" +
                                   "ls -A stick >listing; ls -A stick/d1 >below\n"
                                   "umount stick\n";
        const orvane::test::ShellRun setUp = Shell("unshare -m sh -c " + Quote(script) + " 2>&1");
        if (setUp.status == 99) GTEST_SKIP() << "no tmpfs can be mounted here: " << setUp.out;
        ASSERT_EQ(setUp.status, 0) << setUp.out;
        EXPECT_EQ(ReadFile(dev / "status"), "0\n") << ReadFile(dev / "out") << ReadFile(dev / "err");
        EXPECT_EQ(Lines(ReadFile(dev / "listing")), c.after);
        EXPECT_EQ(ReadFile(dev / "below"), "");
    }
}

TEST_F(DiscJobRunTest, AReadOnlyTargetIsNotCalledFull)
{
    // A read-only file system mounted on "ro" in a mount namespace of the driver's own, so nothing
    // outside the command sees it.
    if (Shell("unshare -rm true 2>/dev/null").status != 0) GTEST_SKIP() << "no private mount namespace here";
    MakeSources();
    fs::create_directories(dir_ / "ro");
    const auto onReadOnly = [&](const std::string& arguments) {
        const std::string script = "mount -t tmpfs -o ro tmpfs " + Quote(dir_ / "ro") + " && exec " +
                                   Quote(orvane::test::BinDir() + "/disc-job") + " " + arguments;
        return Lines(Shell("unshare -rm sh -c " + Quote(script) + " 2>/dev/null").out);
    };
    for (const char* mode : {"copy ", "image --compat 0 "}) {
        SCOPED_TRACE(mode);
        const auto lines = onReadOnly(mode + Quote(dir_ / "ro") + " " + Quote(dir_ / "src"));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "box " + std::to_string(kTextReadOnlyTarget)), 1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "box " + std::to_string(kTextCannotWrite)), 0);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back() == "WM_COPY_ENDED 0 0" || lines.back() == "WM_JOB_ENDED 0 0") << lines.back();
    }
    // The copy ends on the reason itself.
    const auto copy = onReadOnly("copy " + Quote(dir_ / "ro") + " " + Quote(dir_ / "src"));
    EXPECT_NE(std::find(copy.begin(), copy.end(), "WM_SET_STATUS_TEXT 0 0 text=" + std::to_string(kTextReadOnlyTarget)),
              copy.end());
}

TEST_F(DiscJobRunTest, DriverNeverFollowsALinkToAFolderAboveTheSource)
{
    // src/up leads to the folder that holds src: following it once would copy src again, and
    // everything beside it.
    WriteFile(dir_ / "src" / "a.txt", "a\n");
    fs::create_directory_symlink("..", dir_ / "src" / "up");
    fs::create_directories(dir_ / "copy");
    EXPECT_EQ(Shell(Quote(orvane::test::BinDir() + "/disc-job") + " copy " + Quote(dir_ / "copy") + " " +
                    Quote(dir_ / "src") + " 2>" + Quote(dir_ / "errors"))
                  .status,
              0);
    EXPECT_EQ(Listing(dir_ / "copy" / "src"), std::vector<std::string>{"a.txt"});
    EXPECT_NE(ReadFile(dir_ / "errors").find("src/up: a link back to a folder that holds it"), std::string::npos)
        << ReadFile(dir_ / "errors");
}

TEST_F(DiscJobRunTest, DriverBurnsOnTheEmulatedRecorder)
{
    MakeSources();
    const std::string bin = orvane::test::BinDir();
    const std::string env = "ORVANE_EMULATED_RECORDER_INSTANT=1 ORVANE_EMULATED_RECORDER=" + Quote(dir_ / "drive") +
                            " XDG_STATE_HOME=" + Quote(dir_ / "state") + " XDG_CACHE_HOME=" + Quote(dir_ / "cache") + " ";
    const std::string list = Shell(env + Quote(bin + "/engine-cli") + " list 2>/dev/null").out;
    const std::size_t at = list.find(" recorder 0x0f07 EMULATED CRD-BP1500P");
    ASSERT_NE(at, std::string::npos) << list;
    const std::size_t from = list.rfind('\n', at) == std::string::npos ? 0 : list.rfind('\n', at) + 1;
    const std::string address = list.substr(from, at - from);

    const orvane::test::ShellRun burn =
        Shell(env + Quote(bin + "/disc-job") + " burn " + address + " --speed 2 --compat 0 " + Quote(dir_ / "src") + " 2>/dev/null");
    const auto lines = Lines(burn.out);
    EXPECT_EQ(burn.status, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "WM_JOB_ENDED 0 0");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "WM_SET_STATUS_TEXT 0 0 text=117"), lines.end());

    // The drive's exported disc holds the two audio tracks, and the job's work folder is gone.
    std::ifstream cue(dir_ / "drive" / "disc.cue");
    const std::string cueText((std::istreambuf_iterator<char>(cue)), std::istreambuf_iterator<char>());
    EXPECT_NE(cueText.find("TRACK 01 AUDIO"), std::string::npos) << cueText;
    EXPECT_NE(cueText.find("TRACK 02 AUDIO"), std::string::npos) << cueText;
    std::size_t left = 0;
    if (fs::exists(dir_ / "cache" / "orvane-creator"))
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ / "cache" / "orvane-creator")) ++left;
    EXPECT_EQ(left, 0u);

    // The recorder named by its device node (the emulated drive's is its folder) is the same
    // recorder: its disc is closed now. A node no recorder has names none.
    const orvane::test::ShellRun again =
        Shell(env + Quote(bin + "/disc-job") + " burn " + Quote(dir_ / "drive") + " --speed 2 --compat 0 " + Quote(dir_ / "src") + " 2>&1");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.out.find("holds no blank disc"), std::string::npos) << again.out;
    const orvane::test::ShellRun none =
        Shell(env + Quote(bin + "/disc-job") + " burn /dev/no-such-node --speed 2 --compat 0 " + Quote(dir_ / "src") + " 2>&1");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("no recorder at /dev/no-such-node"), std::string::npos) << none.out;
}
