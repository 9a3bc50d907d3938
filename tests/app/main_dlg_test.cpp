// The main window on its own: every control where it belongs, the splash's ticks, the keys that do
// nothing, CREATE's refusals and renaming, the image size limit, the capacity gauge's rules,
// cancelling the speed dialog, and CLOSE, or a stop signal, while a job or an add batch runs
// (every thread joined, nothing left behind).

#include "app/about_dlg.h"
#include "app/choose_drive_speed_dlg.h"
#include "app/main_app.h"
#include "app/main_dlg.h"
#include "app/progress_dlg.h"
#include "app/splash_dlg.h"
#include "app_test_util.h"
#include "authoring/disc_job.h"
#include "authoring/image_formats.h"
#include "authoring/output_claim.h"
#include "authoring/recording_engine.h"
#include "recording/scsi/msgvec.h"
#include "test_util.h"
#include "ui/hover_bitmap_button.h"
#include "ui/message_box.h"
#include "ui/skin.h"
#include "ui/skin_progress.h"
#include "ui/skin_scroll_bar.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace apptest;
using namespace orvane::app;
using namespace orvane::ui;

namespace {

// Space the tests give a path; any other path is measured for real.
std::map<std::string, orvane::platform::VolumeSpace>& FakeSpace()
{
    static std::map<std::string, orvane::platform::VolumeSpace> space;
    return space;
}

// Space the tests work out when it is asked for.
std::map<std::string, std::function<orvane::platform::VolumeSpace()>>& MeasuredSpace()
{
    static std::map<std::string, std::function<orvane::platform::VolumeSpace()>> space;
    return space;
}

// A machine without recorders and with the volumes of a fixture that holds none.
CMainDlg::Options Quiet(const fs::path& root)
{
    CMainDlg::Options options;
    options.watchVolumes = false;
    fs::create_directories(root / "proc");
    std::ofstream(root / "proc" / "mountinfo") << "";
    options.volumes.mountInfoPath = (root / "proc" / "mountinfo").string();
    options.volumes.space = [](const std::string& path) {
        if (const auto measured = MeasuredSpace().find(path); measured != MeasuredSpace().end())
            return measured->second();
        const auto it = FakeSpace().find(path);
        return it != FakeSpace().end() ? it->second : orvane::platform::ReadVolumeSpace(path);
    };
    return options;
}

// An empty file of `bytes` that takes no room (its size is all that CREATE's sizing reads).
fs::path SparseFile(const fs::path& path, std::uintmax_t bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path).close();
    fs::resize_file(path, bytes);
    return path;
}

template <typename T>
void AnswerWhenShown(QTimer& timer, std::function<void(T*)> act)
{
    QObject::connect(&timer, &QTimer::timeout, [act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<T*>(w); window != nullptr && window->isVisible()) {
                act(window);
                return;
            }
    });
    timer.start(10);
}

// A recorder as the engine lists it: its name, and whether it holds a blank disc (a CD-R) or none.
class ListedRecorder final : public orvane::authoring::EngineRecorder {
public:
    ListedRecorder(std::string vendor, std::string product, std::string node, bool blankDisc)
        : vendor_(std::move(vendor)), product_(std::move(product)), node_(std::move(node)), blank_(blankDisc)
    {
    }
    std::string VendorId() const override { return vendor_; }
    std::string ProductId() const override { return product_; }
    orvane::platform::DeviceNodes Nodes() const override { return {node_, {}}; }
    orvane::platform::ScsiAddress Address() const override { return {}; }
    uint32_t WriteSpeedMask() const override { return 0x1C; }
    int GetMediaKind(int& kind) override
    {
        kind = blank_ ? 0 : 255;
        return 1;
    }
    int GetDiscStatus(std::array<int, 3>& status, int) override
    {
        status = {0, 0, 0};
        return 1;
    }
    void WriteTrackFromFile(const std::string&, uint8_t, uint8_t, uint16_t,
                            const orvane::recording::TrackOptions& options) override
    {
        if (!write)
            throw orvane::recording::MakeError(-43);
        write(options);
    }

    // What writing a track does; none: every track fails with an engine error.
    std::function<void(const orvane::recording::TrackOptions&)> write;

private:
    std::string vendor_, product_, node_;
    bool blank_;
};

class ListedRecorders final : public orvane::authoring::RecordingEngine {
public:
    int InitEngine(int, int, int) override { return 1; }
    void ShutdownEngine() override {}
    int ListRecorders(orvane::authoring::EngineRecorder** out, int max) override
    {
        int n = 0;
        for (auto& recorder : recorders)
            if (n < max)
                out[n++] = recorder.get();
        return n;
    }
    int CountDrives(int max) override { return std::min(max, static_cast<int>(recorders.size())); }
    void SetAbortEvent(orvane::platform::ManualResetEvent*) override {}
    void SetProgressCallback(orvane::recording::ProgressCallback callback, int) override
    {
        progress = std::move(callback);
    }

    std::vector<std::unique_ptr<ListedRecorder>> recorders;
    // Where a recorder reports its progress.
    orvane::recording::ProgressCallback progress;
};

class MainDlgTest : public AppTest {
protected:
    void SetUp() override
    {
        g_strProgramFolder = QString::fromStdString(orvane::test::BinDir());
        setenv("XDG_CACHE_HOME", (dir.Path() / "cache").c_str(), 1);
        unsetenv("ORVANE_EMULATED_RECORDER");
        previousCwd_ = fs::current_path();
        fs::create_directories(dir.Path() / "cwd");
        fs::current_path(dir.Path() / "cwd");
        main = std::make_unique<CMainDlg>(Quiet(dir.Path()));
        main->Files()->SetClassifier(&NameClassifier);
        main->show();
    }
    void TearDown() override
    {
        main.reset();
        fs::current_path(previousCwd_);
    }
    // A folder-like target at `folder` (not a recorder, not removable) whose space can't be read.
    DriveInfo* Target(const fs::path& folder, bool removable = false, std::int64_t total = -1)
    {
        target.root = QString::fromStdString(folder.string());
        target.removable = removable;
        target.total = total;
        main->OnTargetSelected(&target);
        return &target;
    }

    ScratchDir dir;
    ScriptedBoxes boxes;
    fs::path previousCwd_;
    std::unique_ptr<CMainDlg> main;
    DriveInfo target;
};

TEST_F(MainDlgTest, EveryControlSitsWhereItBelongs)
{
    EXPECT_EQ(main->size(), SkinPixmap(CMainDlg::kBackground).size());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("ORVANE creator 1.0"));
    const std::vector<std::pair<QWidget*, QRect>> places = {
        {main->StatusLine(), QRect(5, 43, 300, 16)},
        {main->CreateButton(), QRect(15, 373, 131, 35)},
        {main->AbortButton(), QRect(15, 373, 131, 35)},
        {main->HelpButton(), QRect(560, 10, 23, 23)},
        {main->MinimiseButton(), QRect(585, 10, 23, 23)},
        {main->CloseButton(), QRect(610, 10, 23, 23)},
    };
    for (const auto& [widget, place] : places)
        EXPECT_EQ(widget->geometry(), place) << widget->objectName().toStdString();
    EXPECT_EQ(main->Gauge()->pos(), QPoint(17, 442));
    EXPECT_EQ(main->OverflowGauge()->pos(), QPoint(537, 442));
    EXPECT_EQ(main->Files()->pos(), QPoint(170, 116));
    EXPECT_EQ(main->Commands()->pos(), QPoint(10, 100));
    EXPECT_EQ(main->Targets()->pos(), QPoint(10, 221));
    EXPECT_EQ(main->FilesBar()->pos(), QPoint(617, 116));
    EXPECT_EQ(main->TargetsBar()->pos(), QPoint(133, 244));
    // Everything inside the window, above the gauges where it is a list.
    for (QWidget* list : {static_cast<QWidget*>(main->Files()), static_cast<QWidget*>(main->Targets())})
        EXPECT_LE(list->geometry().bottom(), 441);
    EXPECT_TRUE(main->CreateButton()->isVisible());
    EXPECT_FALSE(main->AbortButton()->isVisible());
    EXPECT_TRUE(main->StatusLine()->text().isEmpty());
    EXPECT_FALSE(main->ProgressDialog()->isVisible());
}

TEST_F(MainDlgTest, TheMediaFolderWhereTheProgramRunsIsListed)
{
    main.reset();
    dir.File("cwd/Media/clip.ok", 2048);
    dir.File("cwd/Media/album/song.meh", 1024);
    main = std::make_unique<CMainDlg>(Quiet(dir.Path()));
    std::vector<QString> sources;
    for (auto* entry : main->Files()->Entries())
        sources.push_back(QString::fromStdString(entry->sourcePath.string()));
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(sources, (std::vector<QString>{"Media/album", "Media/album/song.meh", "Media/clip.ok"}));
}

TEST_F(MainDlgTest, TheSplashGoesOnTheFourthTick)
{
    EXPECT_TRUE(main->Splash()->isVisible());
    for (int tick = 1; tick <= 3; ++tick)
        main->OnTimer();
    EXPECT_TRUE(main->SplashShown());
    main->OnTimer();
    EXPECT_FALSE(main->SplashShown());
    EXPECT_FALSE(main->Splash()->isVisible());
}

TEST_F(MainDlgTest, EnterAndEscapeDoNothingAndEmptyCommandsAskNothing)
{
    QTest::keyClick(main.get(), Qt::Key_Escape);
    QTest::keyClick(main.get(), Qt::Key_Return);
    EXPECT_TRUE(main->isVisible());
    main->OnDeleteSelected();
    main->OnClearList();
    EXPECT_TRUE(boxes.shown.empty());
    // A system command with the About item's id opens About (answered by closing it).
    QTimer closer;
    AnswerWhenShown<CAboutDlg>(closer, [](CAboutDlg* d) { d->accept(); });
    main->OnSysCommand(CMainDlg::kAboutCommand);

    // A double click on the background shows the version box.
    QString version;
    QTimer versionCloser;
    AnswerWhenShown<CMessageBox>(versionCloser, [&](CMessageBox* box) {
        version = box->TextLabel()->text();
        box->Button(1030)->click();
    });
    QTest::mouseDClick(main.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 80));
    EXPECT_EQ(version, QStringLiteral("Orvane Creator version 1.0 (1.53i)"));
}

TEST(MainAppTest, TheFontFaceIsTheRestOfTheCommandLineAndTheFolderTheProgramsOwn)
{
    CMainApp::SetUpProgramValues({QStringLiteral("orvane-creator"), QStringLiteral("Times"), QStringLiteral("New"),
                                  QStringLiteral("Roman")});
    EXPECT_EQ(g_strDialogFont, QStringLiteral("Times New Roman"));
    CMainApp::SetUpProgramValues({QStringLiteral("orvane-creator")});
    EXPECT_EQ(g_strDialogFont, QStringLiteral("MS Shell Dlg"));
    // The folder of the running binary, whatever the working folder.
    EXPECT_EQ(g_strProgramFolder, QString::fromStdString(fs::read_symlink("/proc/self/exe").parent_path().string()));
}

TEST_F(MainDlgTest, WithoutItsTextTableTheWindowStillOpens)
{
    main.reset();
    g_strProgramFolder = QString::fromStdString((dir.Path() / "nowhere").string());
    boxes.shown.clear();
    boxes.texts.clear();
    main = std::make_unique<CMainDlg>(Quiet(dir.Path()));
    main->show();
    EXPECT_EQ(boxes.texts, std::vector<QString>{QStringLiteral("String table not present")});
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->CreateButton()->isVisible());
    // The shipped texts again for the tests after this one.
    main.reset();
    CStringTableLoader().LoadStringTable(QString::fromStdString(orvane::test::BinDir() + "/StringTable.dat"));
}

TEST_F(MainDlgTest, CreateRefusesWithoutTargetEntriesOrRoom)
{
    main->OnCreateDisc();
    EXPECT_EQ(boxes.shown, std::vector<int>{CMainDlg::kTextNoTarget});
    boxes.shown.clear();
    Target(dir.Path());
    main->OnCreateDisc();
    EXPECT_EQ(boxes.shown, std::vector<int>{CMainDlg::kTextEmpty});
    boxes.shown.clear();
    // 4 KB on a target with 3 KB free is refused; the same where the space can't be read is not.
    main->Files()->AddItem(dir.File("a.ok", 4096), false, u"", false);
    fs::create_directories(dir.Path() / "small");
    const std::string small = (dir.Path() / "small").string();
    FakeSpace()[small] = {10 * 1024, 3 * 1024};
    Target(dir.Path() / "small", true);
    main->OnCreateDisc();
    EXPECT_EQ(boxes.shown, std::vector<int>{CMainDlg::kTextNoRoom});
    EXPECT_FALSE(main->JobActive());
    boxes.shown.clear();
    FakeSpace()[small] = {};
    Target(dir.Path() / "small", true);
    ASSERT_EQ(main->GetTargetCapacity(), -1);
    main->OnCreateDisc();
    EXPECT_TRUE(boxes.shown.empty());
    ASSERT_TRUE(PumpUntil([&] { return !main->JobActive(); }, 60000));
    EXPECT_TRUE(fs::exists(dir.Path() / "small" / "a.ok"));
    FakeSpace().clear();
}

TEST_F(MainDlgTest, CreateMeasuresTheRoomOnceWhatAKilledJobLeftIsGone)
{
    // A 4 MB stick whose free room is what the files on it leave, mostly taken by a temporary
    // file a killed job left (its process gone), with the job's claim: 600 KB fit once it is gone.
    const fs::path stick = dir.Path() / "stick";
    fs::create_directories(stick);
    const fs::path left = SparseFile(
        stick / (".orvane-" + std::to_string(orvane::test::EndedProcess()) + "-Ab3xYz.tmp"), 3584 * 1024);
    std::ofstream(stick / ".orvane-creator.lock").flush();
    MeasuredSpace()[stick.string()] = [stick] {
        std::int64_t used = 0;
        for (const auto& e : fs::recursive_directory_iterator(stick))
            if (e.is_regular_file())
                used += static_cast<std::int64_t>(e.file_size());
        return orvane::platform::VolumeSpace{4096 * 1024, 4096 * 1024 - used};
    };
    main->Files()->AddItem(dir.File("clip.ok", 600 * 1024), false, u"", false);
    Target(stick, true);
    main->OnCreateDisc();
    EXPECT_TRUE(boxes.shown.empty());
    ASSERT_TRUE(PumpUntil([&] { return !main->JobActive(); }, 60000));
    EXPECT_FALSE(fs::exists(left));
    EXPECT_EQ(orvane::test::SortedNames(stick), std::vector<std::string>{"clip.ok"});
    MeasuredSpace().clear();
}

// CREATE's clearing of its output folder as a test holds it: it says when it has begun, and waits
// until the test lets it go or CREATE asks it to stop. Run on the UI thread it is not held, as
// nothing could let it go there.
class HeldSweep {
public:
    OutputFolderSweep::Clear Clear()
    {
        return [this](const fs::path&, std::vector<orvane::platform::FolderPath>, const std::atomic<bool>& stop) {
            std::unique_lock lock(mutex_);
            begun_ = true;
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                while (!released_ && !stop.load())
                    changed_.wait_for(lock, std::chrono::milliseconds(5));
            stopped_ = stop.load();
            ended_ = true;
        };
    }
    // Begun and not yet ended.
    bool Held()
    {
        std::lock_guard lock(mutex_);
        return begun_ && !ended_;
    }
    bool Ended()
    {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    bool Stopped()
    {
        std::lock_guard lock(mutex_);
        return stopped_;
    }
    void Release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool begun_ = false, released_ = false, ended_ = false, stopped_ = false;
};

// The window with its CREATE's sweep held, a file in the compilation and a stick as the target.
class MainDlgSweep : public MainDlgTest {
protected:
    void SetUp() override
    {
        MainDlgTest::SetUp();
        main.reset();
        CMainDlg::Options options = Quiet(dir.Path());
        options.clearOutputFolder = held.Clear();
        main = std::make_unique<CMainDlg>(std::move(options));
        main->Files()->SetClassifier(&NameClassifier);
        main->show();
        fs::create_directories(stick);
        main->Files()->AddItem(dir.File("src/a.ok", 4096), false, u"", false);
        Target(stick, true);
    }
    void TearDown() override
    {
        MainDlgTest::TearDown();
        MeasuredSpace().clear();
    }
    // Presses CREATE; `whileHeld` runs from a timer of the UI thread's while the sweep is held,
    // as often as it returns false. Whether it ran.
    bool CreateWhileHeld(const std::function<bool()>& whileHeld)
    {
        bool ran = false, done = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!done && held.Held()) {
                ran = true;
                done = whileHeld();
            }
        });
        look.start(1);
        main->OnCreateDisc();
        return ran;
    }

    HeldSweep held;
    const fs::path stick = dir.Path() / "stick";
};

// What a widget has painted.
struct PaintCount final : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

TEST_F(MainDlgSweep, TheWindowStaysLiveWhileCreateClearsItsFolderAndCreateGoesOnAfter)
{
    bool measuredWhileHeld = false;
    MeasuredSpace()[stick.string()] = [&] {
        measuredWhileHeld = measuredWhileHeld || held.Held();
        return orvane::platform::VolumeSpace{1 << 30, 1 << 30};
    };
    PaintCount painted;
    main->StatusLine()->installEventFilter(&painted);
    // While the sweep is held, the status line is asked to repaint, and does; CREATE is shown but
    // off, ABORT hidden and the lists off. Then the sweep is let go.
    struct {
        int paintsAsked = -1;
        bool repainted = false, createShown = false, createOn = true, abortShown = true, listsOn = true;
        QString status;
        Qt::CursorShape cursor = Qt::ArrowCursor;
    } seen;
    const bool ran = CreateWhileHeld([&] {
        if (seen.paintsAsked < 0) {
            seen.status = main->StatusLine()->text();
            seen.cursor = main->cursor().shape();
            seen.createShown = main->CreateButton()->isVisible();
            seen.createOn = main->CreateButton()->isEnabled();
            seen.abortShown = main->AbortButton()->isVisible();
            seen.listsOn = main->Files()->isEnabled() || main->Targets()->isEnabled() || main->Commands()->isEnabled();
            seen.paintsAsked = painted.paints;
            main->StatusLine()->update();
            return false;
        }
        if (painted.paints == seen.paintsAsked)
            return false;
        seen.repainted = true;
        held.Release();
        return true;
    });
    ASSERT_TRUE(ran) << "the UI thread stood still while CREATE cleared the output folder";
    EXPECT_TRUE(seen.repainted);
    EXPECT_TRUE(seen.createShown);
    EXPECT_FALSE(seen.createOn);
    EXPECT_FALSE(seen.abortShown);
    EXPECT_FALSE(seen.listsOn);
    // The status line says what the program does, and the pointer over the window is busy, until
    // the sweep has ended.
    EXPECT_EQ(seen.status, TableText(CMainDlg::kTextClearingOutputFolder));
    EXPECT_EQ(seen.cursor, Qt::BusyCursor);
    EXPECT_EQ(main->cursor().shape(), Qt::ArrowCursor);
    // CREATE went on once the sweep had ended: the room measured after it, and the copy made.
    EXPECT_TRUE(held.Ended());
    EXPECT_FALSE(measuredWhileHeld);
    ASSERT_TRUE(main->JobActive());
    ASSERT_TRUE(PumpUntil([&] { return !main->JobActive(); }, 60000));
    EXPECT_EQ(orvane::test::SortedNames(stick), std::vector<std::string>{"a.ok"});
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(MainDlgSweep, CloseWhileCreateClearsItsFolderStopsAndJoinsTheSweep)
{
    bool endedWhenClosed = false;
    const bool ran = CreateWhileHeld([&] {
        QTest::mouseClick(main->CloseButton(), Qt::LeftButton);
        endedWhenClosed = held.Ended();
        return true;
    });
    ASSERT_TRUE(ran) << "the UI thread stood still while CREATE cleared the output folder";
    EXPECT_TRUE(endedWhenClosed);
    EXPECT_TRUE(held.Stopped());
    EXPECT_EQ(main->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(main->DiscJob(), nullptr);
    EXPECT_TRUE(fs::is_empty(stick));
    EXPECT_TRUE(boxes.shown.empty());
    QCoreApplication::processEvents();
}

TEST_F(MainDlgSweep, ATargetTakenAwayWhileCreateClearsItsFolderIsNoTarget)
{
    // The stick's entry goes from the output list, and the window's target with it.
    const bool ran = CreateWhileHeld([&] {
        main->ClearChosenTarget();
        held.Release();
        return true;
    });
    ASSERT_TRUE(ran) << "the UI thread stood still while CREATE cleared the output folder";
    EXPECT_EQ(boxes.shown, std::vector<int>{CMainDlg::kTextNoTarget});
    EXPECT_FALSE(main->JobActive());
    EXPECT_EQ(main->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(main->StatusLine()->text(), QString());
    EXPECT_TRUE(main->CreateButton()->isVisible() && main->CreateButton()->isEnabled());
    EXPECT_TRUE(main->Files()->isEnabled() && main->Targets()->isEnabled() && main->Commands()->isEnabled());
    EXPECT_TRUE(fs::is_empty(stick));
}

TEST_F(MainDlgSweep, ATargetTakenAwayWhileCreateClearsItsFolderStopsTheSweepAtOnce)
{
    // The stick's entry goes while the sweep is held, and nothing lets the sweep go but a timer
    // long after: CREATE asks it to stop, drops its status text and busy pointer, and lets go of
    // the folder, without waiting for it to end by itself.
    QTimer late;
    late.setSingleShot(true);
    QObject::connect(&late, &QTimer::timeout, [&] { held.Release(); });
    const bool ran = CreateWhileHeld([&] {
        main->ClearChosenTarget();
        late.start(2000);
        return true;
    });
    ASSERT_TRUE(ran) << "the UI thread stood still while CREATE cleared the output folder";
    EXPECT_TRUE(held.Stopped());
    EXPECT_EQ(main->StatusLine()->text(), QString());
    EXPECT_EQ(main->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(boxes.shown, std::vector<int>{CMainDlg::kTextNoTarget});
    EXPECT_TRUE(fs::is_empty(stick));
}

TEST_F(MainDlgSweep, CreateClaimsTheFolderBeforeItClearsIt)
{
    // While the sweep runs the folder is CREATE's: a job of another instance is kept out of it.
    // Where another job holds the folder, CREATE is refused (193) and clears nothing.
    std::optional<orvane::platform::FileLock::Refusal> refused;
    ASSERT_TRUE(CreateWhileHeld([&] {
        refused = orvane::platform::FileLock::Take(stick / orvane::authoring::kOutputFolderLockName).Refused();
        held.Release();
        return true;
    }));
    EXPECT_EQ(refused, orvane::platform::FileLock::Refusal::kHeld);
    ASSERT_TRUE(PumpUntil([&] { return !main->JobActive(); }, 60000));
    EXPECT_EQ(orvane::test::SortedNames(stick), std::vector<std::string>{"a.ok"});

    orvane::platform::FileLock other =
        orvane::platform::FileLock::Take(stick / orvane::authoring::kOutputFolderLockName);
    ASSERT_TRUE(other.Held());
    fs::remove(stick / "a.ok");
    bool swept = false;
    CreateWhileHeld([&] {
        swept = true;
        held.Release();
        return true;
    });
    EXPECT_FALSE(swept);
    EXPECT_FALSE(main->JobActive());
    ASSERT_TRUE(PumpUntil([&] { return !boxes.shown.empty(); }));
    EXPECT_EQ(boxes.shown, std::vector<int>{orvane::authoring::kTextOutputFolderBusy});
    EXPECT_FALSE(fs::exists(stick / "a.ok"));
}

TEST_F(MainDlgSweep, TheJobLooksForNothingLeftOnceCreateHasCleared)
{
    // CREATE's sweep is the only one: what it leaves (here all of it, as it clears nothing) the
    // job does not look for again.
    const fs::path left = stick / (".orvane-" + std::to_string(orvane::test::EndedProcess()) + "-Ab3xYz.tmp");
    std::ofstream(left) << "left over";
    ASSERT_TRUE(CreateWhileHeld([&] {
        held.Release();
        return true;
    }));
    ASSERT_TRUE(PumpUntil([&] { return !main->JobActive(); }, 60000));
    EXPECT_TRUE(fs::exists(stick / "a.ok"));
    EXPECT_TRUE(fs::exists(left));
}

TEST_F(MainDlgTest, CreateClearsTheFoldersItsCompilationGoesIntoAndNoOther)
{
    // A folder whose name the disc can't carry (it goes in as Folder0), holding a file and a folder
    // with a file; dead temporaries where the copy goes and beside it.
    const std::string wide = "\u30A2\u30EB\u30D0\u30E0";
    dir.File("src/" + wide + "/a.ok", 100);
    dir.File("src/" + wide + "/inner/b.ok", 200);
    main->Files()->AddItem(dir.Path() / "src" / wide, true, u"", true);
    const fs::path stick = dir.Path() / "stick";
    const std::string dead = ".orvane-" + std::to_string(orvane::test::EndedProcess()) + "-Ab3xYz.tmp";
    struct Place {
        fs::path folder;
        bool cleared;
    };
    const std::vector<Place> places = {
        {stick, true},
        {stick / "Folder0", true},
        {stick / "Folder0" / "inner", true},
        {stick / "other", false},
        {stick / wide, false},
        {stick / "Folder0" / "inner" / "deeper", false},
    };
    for (const Place& place : places) {
        fs::create_directories(place.folder);
        std::ofstream(place.folder / dead) << "left over";
    }
    Target(stick, true);
    main->OnCreateDisc();
    ASSERT_TRUE(PumpUntil([&] { return !main->JobActive(); }, 60000));
    EXPECT_EQ(main->StatusLine()->text(), TableText(orvane::authoring::kTextProcessingCompleted));
    for (const Place& place : places)
        EXPECT_EQ(fs::exists(place.folder / dead), !place.cleared) << place.folder;
}

TEST_F(MainDlgTest, AnImageOf691200000BytesOrMoreIsRefused)
{
    // The volumes on either side of the limit: a volume is a whole number of 16 sectors, and
    // 337,500 sectors would be exactly 691,200,000 bytes. 337,488 sectors go on to the speed
    // dialog; 337,504 are refused with 133 on a folder with room for any image.
    const fs::path out = dir.Path() / "out";
    fs::create_directories(out);
    FakeSpace()[out.string()] = {std::int64_t(1) << 45, std::int64_t(1) << 45};
    struct Case {
        std::uintmax_t fileSectors;
        std::int64_t volumeSectors;
        bool refused;
    };
    for (const Case& c : {Case{337463, 337488, false}, Case{337479, 337504, true}}) {
        SCOPED_TRACE(c.volumeSectors);
        const fs::path file = SparseFile(dir.Path() / "src" / (std::to_string(c.fileSectors) + ".ok"), c.fileSectors * 2048);
        {
            orvane::authoring::CDiscJob sizing;
            sizing.AddFile(file, std::nullopt, false, u"", true);
            ASSERT_EQ(sizing.WriteVolume(nullptr, nullptr), c.volumeSectors);
        }
        main = std::make_unique<CMainDlg>(Quiet(dir.Path()));
        main->Files()->SetClassifier(&NameClassifier);
        main->show();
        main->Files()->AddItem(file, false, u"", false);
        Target(out);
        boxes.shown.clear();
        QTimer method;
        AnswerWhenShown<CBurnMethodBox>(method, [](CBurnMethodBox* box) { QTest::mouseClick(box->Button(1012), Qt::LeftButton); });
        bool speedAsked = false;
        QTimer speed;
        AnswerWhenShown<CChooseDriveSpeedDlg>(speed, [&](CChooseDriveSpeedDlg* dlg) {
            speedAsked = true;
            QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);
        });
        main->OnCreateDisc();
        EXPECT_EQ(speedAsked, !c.refused);
        EXPECT_EQ(boxes.shown, c.refused ? std::vector<int>{133} : std::vector<int>{});
        EXPECT_FALSE(main->JobActive());
        EXPECT_TRUE(main->CreateButton()->isEnabled());
    }
    EXPECT_FALSE(fs::exists(out / orvane::authoring::kDataImageName));
    FakeSpace().clear();
}

TEST_F(MainDlgTest, WideNamesAreNumberedFolderThenFileInOrder)
{
    // A folder and a clip whose names hold characters above U+00FF, a plain one between them, and a
    // file without an extension, then one that vanished before CREATE.
    const fs::path folder = dir.Path() / "\u30D5\u30A9\u30EB\u30C0";
    fs::create_directories(folder);
    main->Files()->AddItem(folder, true, u"", false);
    main->Files()->AddItem(dir.File("plain.ok"), false, u"", false);
    const fs::path gone = dir.File("\u6D88\u3048\u305F.ok");
    main->Files()->AddItem(gone, false, u"", false);
    main->Files()->AddItem(dir.File("\u6620\u50CF.avi"), false, u"", false);
    main->Files()->AddItem(dir.File("\u540D\u524D"), false, u"", false);
    fs::remove(gone);
    main->RenameWideNames(0);
    std::vector<std::u16string> names;
    for (auto* entry : main->Files()->Entries())
        names.push_back(entry->hasNewName ? entry->destName : u"-");
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Folder0", u"-", u"1.avi", u"2."}));
}

TEST_F(MainDlgTest, ARenamedFolderKeepsItsContentsOnTheTarget)
{
    // A folder whose name the disc can't carry, holding a file and a folder with a file.
    const std::string wide = "\u30A2\u30EB\u30D0\u30E0";
    dir.File("src/" + wide + "/a.ok", 100);
    dir.File("src/" + wide + "/inner/b.ok", 200);
    main->Files()->AddItem(dir.Path() / "src" / wide, true, u"", true);
    fs::create_directories(dir.Path() / "stick");
    Target(dir.Path() / "stick", true);
    main->OnCreateDisc();
    ASSERT_TRUE(PumpUntil([&] { return !main->JobActive(); }, 60000));
    EXPECT_EQ(main->StatusLine()->text(), TableText(orvane::authoring::kTextProcessingCompleted));
    EXPECT_EQ(fs::file_size(dir.Path() / "stick" / "Folder0" / "a.ok"), 100u);
    EXPECT_EQ(fs::file_size(dir.Path() / "stick" / "Folder0" / "inner" / "b.ok"), 200u);
    EXPECT_FALSE(fs::exists(dir.Path() / "stick" / "a.ok"));
    EXPECT_FALSE(fs::exists(dir.Path() / "stick" / wide));
}

// Names that are not UTF-8 (a folder's and a file's) are copied like their neighbour, from their
// own bytes; a byte that can't be read becomes U+FFFD, a character the disc can't carry, so they
// are numbered as other such names are. A folder whose name holds a '\' keeps its contents.
TEST_F(MainDlgTest, NamesThatAreNotUtf8OrHoldABackslashAreCopied)
{
    dir.File("src/alb\xfcm/caf\xe9.png", 3000);
    dir.File("src/alb\xfcm/good.mp3", 5000);
    dir.File("src/back\\slash/in.ok", 700);
    main->Files()->AddItem(dir.Path() / "src" / "alb\xfcm", true, u"", true);
    main->Files()->AddItem(dir.Path() / "src" / "back\\slash", true, u"", true);
    ASSERT_EQ(main->Files()->GetEntryCount(), 5);
    fs::create_directories(dir.Path() / "stick");
    Target(dir.Path() / "stick", true);
    main->OnCreateDisc();
    ASSERT_TRUE(PumpUntil([&] { return !main->JobActive(); }, 60000));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(main->StatusLine()->text(), TableText(orvane::authoring::kTextProcessingCompleted));
    const fs::path album = dir.Path() / "stick" / "Folder0";
    EXPECT_EQ(fs::file_size(album / "1.png"), 3000u);
    EXPECT_EQ(fs::file_size(album / "good.mp3"), 5000u);
    EXPECT_EQ(fs::file_size(dir.Path() / "stick" / "back_slash" / "in.ok"), 700u);
}

// Entries whose file went away are removed at CREATE and named in the box of sources the disc
// can't take; the others are copied. When nothing is left, they are named before text 132.
TEST_F(MainDlgTest, EntriesWhoseFileWentAwayAreNamedAtCreate)
{
    main->Files()->AddItem(dir.File("a.ok", 100), false, u"", false);
    main->Files()->AddItem(dir.File("gone1.ok"), false, u"", false);
    main->Files()->AddItem(dir.File("c.ok", 300), false, u"", false);
    main->Files()->AddItem(dir.File("gone2.ok"), false, u"", false);
    fs::remove(dir.Path() / "gone1.ok");
    fs::remove(dir.Path() / "gone2.ok");
    fs::create_directories(dir.Path() / "stick");
    Target(dir.Path() / "stick", true);
    main->OnCreateDisc();
    // The box's heading, why, then a line per source: its path (cut at the front to fit).
    const auto namesTheGone = [&](const QString& text, std::vector<QString> names) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        if (lines.size() != static_cast<qsizetype>(names.size()) + 2 || lines[0] != TableText(200) ||
            lines[1] != TableText(CFileListTree::kTextRemovedAsGone))
            return false;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (!lines[qsizetype(i) + 2].endsWith(QLatin1Char('/') + names[i]))
                return false;
        return true;
    };
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(namesTheGone(boxes.texts[0], {"gone1.ok", "gone2.ok"})) << boxes.texts[0].toStdString();
    ASSERT_TRUE(PumpUntil([&] { return !main->JobActive(); }, 60000));
    EXPECT_EQ(fs::file_size(dir.Path() / "stick" / "a.ok"), 100u);
    EXPECT_EQ(fs::file_size(dir.Path() / "stick" / "c.ok"), 300u);
    EXPECT_EQ(main->Files()->GetEntryCount(), 2);

    main->Files()->DeleteAll(true);
    main->Files()->AddItem(dir.File("gone3.ok"), false, u"", false);
    fs::remove(dir.Path() / "gone3.ok");
    boxes.shown.clear();
    boxes.texts.clear();
    main->OnCreateDisc();
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_TRUE(namesTheGone(boxes.texts[0], {"gone3.ok"})) << boxes.texts[0].toStdString();
    EXPECT_EQ(boxes.texts[1], TableText(CMainDlg::kTextEmpty));
}

// How wide `text` lays out in `font` on `device`, as a line of its own.
qreal LaidOutWidth(const QString& text, const QFont& font, QPaintDevice* device)
{
    QTextLayout layout(text, font, device);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    return line.naturalTextWidth();
}

// A one-line label showing `whole`: whole where it fits, or else its start and an ellipsis with the
// whole text in the tooltip that the pointer resting on it brings up; never wider than the label.
void ExpectWholeOrCutWithTheWholeAtHand(QLabel& label, const QString& whole)
{
    const QString shown = label.text();
    EXPECT_FALSE(label.wordWrap());
    EXPECT_LE(LaidOutWidth(shown, label.font(), &label), label.contentsRect().width()) << shown.toStdString();
    if (shown == whole)
        return;
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_FALSE(shown.chopped(1).isEmpty());
    EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
    const QPoint middle = label.rect().center();
    QHelpEvent hover(QEvent::ToolTip, middle, label.mapToGlobal(middle));
    QApplication::sendEvent(&label, &hover);
    EXPECT_EQ(QToolTip::text(), whole);
    QToolTip::hideText();
}

// Every text the program puts in the status line and the Working dialog's line, in each face of
// the tests (the program's own, which draws Japanese in IPAGothic, and IPAGothic named on the
// command line and as the desktop's face), reads whole there or shows cut with an ellipsis, whole
// in a tooltip: the lines are one line of 300 pixels on the windows' pictures. ctest runs this
// test again at a desktop scale of 2, where the text is measured anew.
TEST_F(MainDlgTest, EveryStatusTextReadsWholeOrCutWithAnEllipsisAndWholeInATooltip)
{
    // What a job says as it is stopped or done (120, 117, 109; a copy starts on 157), the failures
    // it ends on (what it shows while it runs, and a copy's), and the wait for a recorder closing
    // its disc.
    const int statusTexts[] = {105, 109, 111, 112, 113, 114, 117, 120, 121, 122, 157, 176, 208, 209, 210, 211};
    constexpr int kWaitingForDrive = CMainDlg::kTextWaitingForDrive;
    const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1;
    const QFont desktopFont = QApplication::font();
    for (const QString& face : {DialogFontFromArguments({}), QStringLiteral("IPAGothic")}) {
        SCOPED_TRACE(face.toStdString());
        g_strDialogFont = face;
        QFont font = desktopFont;
        font.setFamily(face);
        QApplication::setFont(font);
        main.reset();
        main = std::make_unique<CMainDlg>(Quiet(dir.Path()));
        main->show();
        ASSERT_EQ(main->devicePixelRatioF(), scale);
        CProgressDlg& progress = *main->ProgressDialog();
        progress.ShowCentred();
        for (int number : statusTexts) {
            SCOPED_TRACE(number);
            const QString text = TableText(number);
            ASSERT_FALSE(text.isEmpty());
            orvane::platform::SendStatusText(main.get(), text);
            ExpectWholeOrCutWithTheWholeAtHand(*main->StatusLine(), text);
            ExpectWholeOrCutWithTheWholeAtHand(*progress.TextLine(), text);
        }
        SCOPED_TRACE(kWaitingForDrive);
        progress.ShowWaiting(TableText(kWaitingForDrive));
        ExpectWholeOrCutWithTheWholeAtHand(*progress.TextLine(), TableText(kWaitingForDrive));
    }
    g_strDialogFont = DialogFontFromArguments({});
    QApplication::setFont(desktopFont);
}

// Something stands at the lock file's name in a folder whose name holds a right-to-left override:
// the box that names it keeps the folder's name to itself, and the lock file's name after it reads
// as written.
TEST_F(MainDlgTest, TheBoxNamingWhatStandsAtTheLocksNameTurnsOnlyTheFoldersName)
{
    const QString folder = QStringLiteral("T6\u202Egpj.exe");
    const fs::path out = dir.Path() / folder.toStdString();
    fs::create_directories(out / ".orvane-creator.lock");
    main->Files()->AddItem(dir.File("src/one.ok"), false, u"", false);
    Target(out, true);
    main->OnCreateDisc();
    EXPECT_FALSE(main->JobActive());
    ASSERT_EQ(boxes.texts.size(), 1u);
    const QStringList lines = boxes.texts[0].split(QLatin1Char('\n'));
    EXPECT_EQ(lines.front(), TableText(orvane::authoring::kTextClaimBlocked));
    // The path, on the lines below the heading and why: its override within an isolate of its
    // line, nothing turning after the last isolate's end, and the whole path there to read.
    ASSERT_GE(lines.size(), 3);
    const QString path = lines.mid(2).join(QString());
    const QString fsi(QChar(0x2068)), pdi(QChar(0x2069)), override(QChar(0x202E));
    const qsizetype at = path.indexOf(override);
    ASSERT_GE(at, 0) << path.toStdString();
    EXPECT_GT(path.lastIndexOf(fsi, at), path.lastIndexOf(pdi, at)) << path.toStdString();
    const qsizetype end = path.lastIndexOf(pdi);
    ASSERT_GT(end, at) << path.toStdString();
    EXPECT_EQ(path.mid(end + 1).indexOf(override), -1) << path.toStdString();
    EXPECT_EQ(path.count(fsi), path.count(pdi));
    QString visible = path;
    visible.remove(fsi).remove(pdi);
    EXPECT_TRUE(visible.endsWith(folder + QStringLiteral("/.orvane-creator.lock"))) << path.toStdString();
}

TEST_F(MainDlgTest, CapacityGaugeFollowsTheTargetAndThePendingFolder)
{
    main->OnUpdateProgress(500, 0);
    EXPECT_EQ(main->Gauge()->Fraction(), 0.0);
    main->Files()->AddItem(dir.File("a.ok", 10 * 1024), false, u"", false);
    Target(dir.Path());
    ASSERT_GT(main->GetTargetCapacity(), 0);
    EXPECT_EQ(main->Gauge()->Range(), static_cast<std::uint64_t>(main->GetTargetCapacity()));
    const double filled = main->Gauge()->Fraction();
    EXPECT_GT(filled, 0.0);
    main->SetFolderPending(true);
    main->OnUpdateProgress(10, 0);
    EXPECT_EQ(main->Gauge()->Fraction(), 0.0);
    main->SetFolderPending(false);
    main->OnTargetSelected(nullptr);
    EXPECT_EQ(main->ChosenTarget(), nullptr);
}

TEST_F(MainDlgTest, CancellingTheSpeedDialogLeavesCreateAndTheListsOn)
{
    fs::create_directories(dir.Path() / "out");
    main->Files()->AddItem(dir.File("a.ok", 5000), false, u"", false);
    Target(dir.Path() / "out");
    QTimer answers;
    bool speedListOn = true;
    AnswerWhenShown<CBurnMethodBox>(answers, [](CBurnMethodBox* box) { QTest::mouseClick(box->Button(1012), Qt::LeftButton); });
    QTimer cancel;
    AnswerWhenShown<CChooseDriveSpeedDlg>(cancel, [&](CChooseDriveSpeedDlg* dlg) {
        speedListOn = dlg->SpeedList()->isEnabled();
        QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);
    });
    main->OnCreateDisc();
    EXPECT_FALSE(speedListOn);
    EXPECT_FALSE(main->JobActive());
    EXPECT_TRUE(main->CreateButton()->isVisible());
    EXPECT_TRUE(main->CreateButton()->isEnabled());
    EXPECT_TRUE(main->Commands()->isEnabled());
    EXPECT_TRUE(main->Targets()->isEnabled());
    EXPECT_FALSE(fs::exists(dir.Path() / "out" / "KOL9_DATA.bin"));
}

TEST_F(MainDlgTest, UsbCopyAsksNothingAndADropDuringTheJobChangesNothing)
{
    fs::create_directories(dir.Path() / "stick");
    main->Files()->AddItem(dir.File("src/a.ok", 3 << 20), false, u"", false);
    Target(dir.Path() / "stick", true);
    main->OnCreateDisc();
    ASSERT_TRUE(main->JobActive());
    EXPECT_TRUE(boxes.shown.empty());
    // The compilation is the job's while it runs, and the list shows it: off, as the lists the
    // job holds, so a drag over it is refused the way users know (greyed, no drop).
    EXPECT_FALSE(main->Files()->isEnabled());
    EXPECT_FALSE(main->FilesBar()->isEnabled());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(dir.File("b.ok"))});
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main->Files(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // A drop while the job runs is refused and leaves the lists the job holds off.
    main->Files()->OnDrop(main->Files(), {dir.File("b.ok")}, DROPEFFECT_COPY, QPoint(5, 5));
    EXPECT_FALSE(main->Files()->BatchRunning());
    EXPECT_FALSE(main->Targets()->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !main->JobActive(); }, 60000));
    EXPECT_TRUE(main->Targets()->isEnabled());
    EXPECT_TRUE(main->Files()->isEnabled());
    EXPECT_EQ(fs::file_size(dir.Path() / "stick" / "a.ok"), 3u << 20);
    EXPECT_EQ(main->Files()->GetEntryCount(), 1);
}

// A drop turns the lists off with their scroll bars and gives every one back as it was, and so does
// a job: after each, the compilation list's arrow and the wheel over its bar scroll it again, and
// the output list's bar is on too.
TEST_F(MainDlgTest, TheScrollBarsWorkAfterEveryDropAndEveryJob)
{
    for (int i = 0; i < 40; ++i)
        main->Files()->AddItem(dir.File("src/f" + std::to_string(i) + ".ok"), false, u"", false);
    CSkinScrollBar* bar = main->FilesBar();
    ASSERT_TRUE(bar->isVisible());
    const auto barsWork = [&] {
        EXPECT_TRUE(main->TargetsBar()->isEnabled());
        EXPECT_TRUE(bar->isEnabled());
        const int before = bar->GetScrollPos();
        // The down arrow at the bar's foot: one row down.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 4));
        EXPECT_EQ(bar->GetScrollPos(), before + 1);
        // A notch of the wheel toward the user, over the bar: one more.
        const QPointF at(bar->width() / 2.0, bar->height() / 2.0);
        QWheelEvent wheel(at, bar->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar, &wheel);
        EXPECT_EQ(bar->GetScrollPos(), before + 2);
    };
    const auto drop = [&](const std::string& name) {
        main->Files()->OnDrop(main->Files(), {dir.File(name)}, DROPEFFECT_COPY, QPoint(5, 5));
        ASSERT_TRUE(PumpUntil([&] { return !main->Files()->BatchRunning(); }));
    };
    {
        SCOPED_TRACE("after a drop");
        drop("a.ok");
        barsWork();
    }
    {
        SCOPED_TRACE("after a job");
        fs::create_directories(dir.Path() / "stick");
        Target(dir.Path() / "stick", true);
        main->OnCreateDisc();
        ASSERT_TRUE(main->JobActive());
        ASSERT_TRUE(PumpUntil([&] { return !main->JobActive(); }, 60000));
        barsWork();
    }
    {
        SCOPED_TRACE("after a drop after the job");
        drop("b.ok");
        barsWork();
    }
}

// One file dropped under three spellings of its path is one entry, and CREATE copies it once,
// under its own name, beside the other file of the drop.
TEST_F(MainDlgTest, OneFileDroppedUnderThreeSpellingsIsOneEntryCopiedOnce)
{
    const fs::path s = dir.Path() / "S";
    fs::create_directories(s / "album");
    std::ofstream(s / "h6.jpg") << "h6's picture";
    std::ofstream(s / "h1.jpg") << "h1's picture";
    const QByteArray in = "file://" + QByteArray::fromStdString(s.native()).toPercentEncoding("/");
    QMimeData files;
    files.setData(QStringLiteral("text/uri-list"),
                  in + "/h6.jpg\r\n" + in + "/./h6.jpg\r\n" + in + "/album/../h6.jpg\r\n" + in + "/h1.jpg\r\n");
    const QPoint at(40, 40);
    QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main->Files(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(main->Files(), &drop);
    ASSERT_TRUE(PumpUntil([&] { return !main->Files()->BatchRunning(); }));
    EXPECT_EQ(main->Files()->GetEntryCount(), 2);

    const fs::path stick = dir.Path() / "stick";
    fs::create_directories(stick);
    Target(stick, true);
    main->OnCreateDisc();
    ASSERT_TRUE(PumpUntil([&] { return !main->JobActive(); }, 60000));
    std::map<std::string, std::string> copied;
    for (const auto& entry : fs::directory_iterator(stick)) {
        std::ifstream in(entry.path(), std::ios::binary);
        copied[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(copied, (std::map<std::string, std::string>{{"h1.jpg", "h1's picture"}, {"h6.jpg", "h6's picture"}}));
}

TEST_F(MainDlgTest, TheProgressBarEndsFullOnlyWhenTheJobCompleted)
{
    // The big file first: an abort pressed at once stops the copy before the second.
    main->Files()->AddItem(dir.File("src/big.ok", 64 << 20), false, u"", false);
    main->Files()->AddItem(dir.File("src/a.ok", 300000), false, u"", false);
    CProgressDlg* progress = main->ProgressDialog();
    const auto create = [&](const fs::path& target, bool abort) {
        Target(target, true);
        main->OnCreateDisc();
        EXPECT_TRUE(main->JobActive());
        if (abort)
            main->OnAbort();
        EXPECT_TRUE(PumpUntil([&] { return !main->JobActive(); }, 60000));
        EXPECT_TRUE(progress->Shown());
        EXPECT_TRUE(progress->CloseButton()->isVisible());
        EXPECT_FALSE(progress->CancelButton()->isVisible());
        return progress->Bar()->Fraction();
    };
    // A copy into a folder that is not there fails at once; an interrupted one stops short.
    EXPECT_LT(create(dir.Path() / "nowhere", false), 1.0);
    EXPECT_EQ(main->StatusLine()->text(), TableText(105));
    fs::create_directories(dir.Path() / "stick");
    EXPECT_LT(create(dir.Path() / "stick", true), 1.0);
    EXPECT_EQ(main->StatusLine()->text(), TableText(120));
    // Only a job that completed fills the bar.
    EXPECT_DOUBLE_EQ(create(dir.Path() / "stick", false), 1.0);
    EXPECT_EQ(main->StatusLine()->text(), TableText(109));
}

TEST_F(MainDlgTest, TheBoxOfSourcesTheDiscCantTakeShowsAllItNamesInTheProgramsWords)
{
    // Eleven sources the disc can't take (pipes), deep in long folder names, and one it can; their
    // reason as the table has it, then one longer than a line of the box.
    const fs::path deep = dir.Path() / std::string(70, 'd') / std::string(70, 'e');
    fs::create_directories(deep);
    std::vector<fs::path> pipes;
    for (int i = 0; i < 11; ++i) {
        pipes.push_back(deep / ("pipe" + std::to_string(i) + ".ok"));
        ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0600), 0);
    }
    fs::create_directories(dir.Path() / "stick");
    const QFontMetrics metrics(CMessageBox::TextFont());
    const int width = CMessageBox::TextRect().width();
    const QString tableReason = TableText(202);
    ASSERT_FALSE(tableReason.isEmpty());
    QString longReason = tableReason;
    while (metrics.horizontalAdvance(longReason) <= width)
        longReason += tableReason;

    for (const QString& reason : {tableReason, longReason}) {
        SCOPED_TRACE(reason.toStdString());
        g_strTable[202] = reason;
        main->Files()->DeleteAll(true);
        for (const fs::path& pipe : pipes)
            main->Files()->AddItem(pipe, false, u"", false);
        main->Files()->AddItem(dir.File("fine.ok", 100), false, u"", false);
        Target(dir.Path() / "stick", true);
        boxes.texts.clear();
        main->OnCreateDisc();
        ASSERT_TRUE(PumpUntil([&] { return !main->JobActive(); }, 60000));
        EXPECT_TRUE(fs::exists(dir.Path() / "stick" / "fine.ok"));

        const QString heading = TableText(200);
        ASSERT_FALSE(heading.isEmpty());
        ASSERT_EQ(boxes.texts.size(), 1u);
        const QString box = boxes.texts.front();
        // Everything the box says shows in it: its label needs no more room than it has.
        CMessageBox shown(nullptr, box, MB_OK);
        EXPECT_LE(shown.TextLabel()->heightForWidth(shown.TextLabel()->width()), shown.TextLabel()->height());
        // The heading, the table's reason once over the sources, one line per source named
        // whatever the reason's length, in the order given; the others counted.
        const QStringList lines = box.split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines[0].toStdString(), heading.toStdString());
        EXPECT_EQ(lines[1].toStdString(), reason.toStdString());
        int named = 0;
        for (const QString& line : lines) {
            if (!line.contains(QStringLiteral("/pipe")))
                continue;
            EXPECT_TRUE(line.endsWith(QStringLiteral("/pipe%1.ok").arg(named))) << line.toStdString();
            EXPECT_LT(metrics.horizontalAdvance(line), width) << line.toStdString();
            ++named;
        }
        EXPECT_GE(named, 1);
        if (named < 11) {
            EXPECT_EQ(lines.back().toStdString(), (TableText(207) + QString::number(11 - named)).toStdString());
            EXPECT_EQ(lines.size(), named + 3);
        } else {
            EXPECT_EQ(lines.size(), named + 2);
        }
    }
    g_strTable[202] = tableReason;
}

// Runs `act` as the first box comes up, then lets the boxes installed before answer it.
class AtFirstBox final : public MessageBoxService {
public:
    explicit AtFirstBox(std::function<void()> act) : act_(std::move(act)) { next_ = SetMessageBoxService(this); }
    ~AtFirstBox() override { SetMessageBoxService(next_); }
    int Show(const QString& text, unsigned type) override
    {
        if (act_)
            std::exchange(act_, nullptr)();
        return next_->Show(text, type);
    }

private:
    std::function<void()> act_;
    MessageBoxService* next_ = nullptr;
};

TEST_F(MainDlgTest, AFileThatVanishesDuringTheJobIsNamedAtItsEndAndTheJobIsNoSuccess)
{
    // Three files and a pipe, which CREATE names as left out before the job starts; the third file
    // goes as that box shows, once the compilation is the job's. A copy copies the rest and says
    // why it left one out; an image that would lack it is not made. Neither fills the bar, and the
    // box after the job names the file and why.
    const fs::path pipe = dir.Path() / "src" / "pipe.ok";
    fs::create_directories(pipe.parent_path());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto remove = [](const fs::path& file) { fs::remove(file); };
    const auto cutShort = [](const fs::path& file) { fs::resize_file(file, 1000); };
    const struct {
        const char* name;
        bool copy;
        std::function<void(const fs::path&)> change;
        int status;
        int reason;
    } cases[] = {
        {"copy", true, remove, orvane::authoring::kTextSkipGone, orvane::authoring::kTextSkipGone},
        {"image", false, remove, orvane::authoring::kTextImageSourceUnreadable, orvane::authoring::kTextSkipGone},
        {"image, cut short", false, cutShort, orvane::authoring::kTextImageSourceUnreadable,
         orvane::authoring::kTextCannotReadFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main->Files()->DeleteAll(true);
        std::vector<fs::path> files;
        for (const char* name : {"src/one.ok", "src/two.ok", "src/three.ok"}) {
            files.push_back(dir.File(name, 20 << 10));
            main->Files()->AddItem(files.back(), false, u"", false);
        }
        main->Files()->AddItem(pipe, false, u"", false);
        const fs::path out = dir.Path() / c.name;
        fs::create_directories(out);
        Target(out, c.copy);  // a removable target takes a copy without asking
        QTimer method, speed;
        AnswerWhenShown<CBurnMethodBox>(method, [](CBurnMethodBox* box) { QTest::mouseClick(box->Button(1012), Qt::LeftButton); });
        AnswerWhenShown<CChooseDriveSpeedDlg>(speed, [](CChooseDriveSpeedDlg* dlg) { QTest::mouseClick(dlg->OkButton(), Qt::LeftButton); });
        boxes.texts.clear();
        {
            AtFirstBox changeThird([&] { c.change(files[2]); });
            main->OnCreateDisc();
        }
        ASSERT_TRUE(main->JobActive());
        ASSERT_TRUE(PumpUntil([&] { return !main->JobActive(); }, 60000));
        EXPECT_EQ(main->StatusLine()->text().toStdString(), TableText(c.status).toStdString());
        EXPECT_LT(main->ProgressDialog()->Bar()->Fraction(), 1.0);
        ASSERT_TRUE(PumpUntil([&] { return boxes.texts.size() >= 2; }, 5000));
        PumpUntil([] { return false; }, 100);  // nothing more comes
        ASSERT_EQ(boxes.texts.size(), 2u);
        EXPECT_TRUE(boxes.texts[0].endsWith(QStringLiteral("/pipe.ok"))) << boxes.texts[0].toStdString();
        if (c.reason == orvane::authoring::kTextCannotReadFile) {
            // The text ends asking for the file's name ("file:"): the name follows it on its line,
            // and goes on over the lines the box has left.
            const QStringList lines = boxes.texts[1].split(QLatin1Char('\n'));
            ASSERT_GE(lines.size(), 2) << boxes.texts[1].toStdString();
            EXPECT_EQ(lines[0].toStdString(), TableText(200).toStdString());
            const QString lead = TableText(c.reason) + QLatin1Char(' ');
            EXPECT_TRUE(lines[1].startsWith(lead)) << lines[1].toStdString();
            EXPECT_EQ(lines.mid(1).join(QString()).mid(lead.size()).toStdString(), files[2].string());
            for (const QString& line : lines.mid(1))
                EXPECT_LT(QFontMetrics(CMessageBox::TextFont()).horizontalAdvance(line), CMessageBox::TextRect().width());
        } else {
            EXPECT_EQ(boxes.texts[1].toStdString(),
                      (TableText(200) + QLatin1Char('\n') + TableText(c.reason) + QLatin1Char('\n') +
                       QString::fromStdString(files[2].string()))
                          .toStdString());
        }
        if (c.copy) {
            EXPECT_TRUE(fs::exists(out / "one.ok"));
            EXPECT_TRUE(fs::exists(out / "two.ok"));
            EXPECT_FALSE(fs::exists(out / "three.ok"));
        } else {
            EXPECT_FALSE(fs::exists(out / orvane::authoring::kDataImageName));
        }
    }
}

// The main window with recorders of three compatibility groups (by their model's name) and one
// without a disc.
class MainDlgRecorders : public MainDlgTest {
protected:
    void SetUp() override
    {
        MainDlgTest::SetUp();
        main.reset();
        CMainDlg::Options options = Quiet(dir.Path());
        auto engine = std::make_unique<ListedRecorders>();
        engine->recorders.push_back(std::make_unique<ListedRecorder>("SONY", "DVD RW DRU-510A", "/dev/sr5", true));
        engine->recorders.push_back(std::make_unique<ListedRecorder>("TDK", "CDRW161040B", "/dev/sr6", true));
        engine->recorders.push_back(std::make_unique<ListedRecorder>("ORVANE", "CDRW-8000", "/dev/sr7", true));
        engine->recorders.push_back(std::make_unique<ListedRecorder>("ORVANE", "CDRW-EMPTY", "/dev/sr8", false));
        recorders = engine.get();
        options.engine = std::move(engine);
        main = std::make_unique<CMainDlg>(std::move(options));
        main->Files()->SetClassifier(&NameClassifier);
        main->show();
        main->Files()->AddItem(dir.File("a.ok", 5000), false, u"", false);
    }
    // The recorder's record in the drive list, chosen as the target.
    void Choose(const QString& name)
    {
        for (int i = 0; i < main->Drives().GetCount(); ++i)
            if (DriveInfo* drive = main->Drives().GetDrive(i); drive->recorder && drive->name == name) {
                main->OnTargetSelected(drive);
                return;
            }
        ADD_FAILURE() << "no recorder " << name.toStdString();
    }
    // CREATE on the chosen recorder: the compatibility the speed dialog comes up with (-1 when it
    // did not come), cancelled there.
    int PreselectedCompatibility()
    {
        int preselected = -1;
        QTimer cancel;
        AnswerWhenShown<CChooseDriveSpeedDlg>(cancel, [&](CChooseDriveSpeedDlg* dlg) {
            preselected = dlg->GetCompatibilityIndex();
            QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);
        });
        main->OnCreateDisc();
        EXPECT_FALSE(main->JobActive());
        return preselected;
    }

    ListedRecorders* recorders = nullptr;
};

TEST_F(MainDlgRecorders, TheRecordersModelPreselectsTheCompatibilityAndChangesItWithTheRecorder)
{
    const struct {
        const char* recorder;
        int compatibility;
    } steps[] = {
        {"SONY DVD RW DRU-510A", 1},
        {"TDK CDRW161040B", 2},
        {"ORVANE CDRW-8000", 0},  // a model no table names
        {"SONY DVD RW DRU-510A", 1},
        {"SONY DVD RW DRU-510A", 1},  // the same recorder again
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.recorder);
        Choose(QString::fromLatin1(step.recorder));
        EXPECT_EQ(PreselectedCompatibility(), step.compatibility);
    }
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(main->CreateButton()->isEnabled());
}

TEST_F(MainDlgRecorders, ARecorderWithoutADiscIsRefusedWith110)
{
    Choose(QStringLiteral("ORVANE CDRW-EMPTY"));
    EXPECT_EQ(PreselectedCompatibility(), -1);  // no speed dialog
    EXPECT_EQ(boxes.shown, std::vector<int>{110});
    EXPECT_TRUE(main->CreateButton()->isVisible());
    EXPECT_FALSE(main->AbortButton()->isVisible());
    EXPECT_TRUE(main->Commands()->isEnabled());
    EXPECT_TRUE(main->Targets()->isEnabled());
    EXPECT_TRUE(main->Files()->isEnabled());
    // The recorder with a disc next to it is taken.
    Choose(QStringLiteral("ORVANE CDRW-8000"));
    EXPECT_EQ(PreselectedCompatibility(), 0);
}

TEST_F(MainDlgRecorders, AStopWhileTheDriveClosesTheDiscWaitsForItWithTheWindowsPaintingAndNothingOffered)
{
    // The drive writes both tracks at once, then closes the disc until the test lets it go (or,
    // should nothing run on the UI thread meanwhile, until a guard has passed).
    std::mutex mutex;
    std::condition_variable letGo;
    bool released = false;
    std::atomic<bool> closing{false}, closed{false};
    // However the test ends, the drive is let go and the job joined before what it waits on goes.
    struct LetGoAtTheEnd {
        std::function<void()> act;
        ~LetGoAtTheEnd() { act(); }
    } letGoAtTheEnd{[&] {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        letGo.notify_all();
        main.reset();
    }};
    recorders->recorders[2]->write = [&](const orvane::recording::TrackOptions& options) {
        if (!options.closeSession)
            return;
        const orvane::recording::ProgressRecord written{27, 0, {}};
        recorders->progress(0, &written);  // the data is on the disc: from here the drive closes it
        closing = true;
        std::unique_lock lock(mutex);
        letGo.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        closed = true;
        closing = false;
    };
    Choose(QStringLiteral("ORVANE CDRW-8000"));
    QTimer ok;
    AnswerWhenShown<CChooseDriveSpeedDlg>(ok, [](CChooseDriveSpeedDlg* dlg) {
        QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    });
    main->OnCreateDisc();
    ok.stop();
    ASSERT_TRUE(main->JobActive());
    ASSERT_TRUE(PumpUntil([&] { return closing.load(); }, 60000));
    CProgressDlg* progress = main->ProgressDialog();
    ASSERT_FALSE(TableText(CMainDlg::kTextWaitingForDrive).isEmpty());

    // What the progress dialog's text line paints from now on.
    struct Painted final : QObject {
        std::vector<QString> texts;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                texts.push_back(static_cast<QLabel*>(watched)->text());
            return false;
        }
    } painted;
    progress->TextLine()->installEventFilter(&painted);

    // The stop comes while the drive closes the disc. What the screen shows meanwhile is looked
    // at from the UI thread's own events, once the waiting text has been painted: they must run.
    struct {
        bool looked = false, mainShown = true, progressShown = false, cancelShown = true, closeShown = true;
        bool jobRunning = false;
        QString text;
    } seen;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (seen.looked || !closing ||
            std::count(painted.texts.begin(), painted.texts.end(), TableText(CMainDlg::kTextWaitingForDrive)) == 0)
            return;
        seen.looked = true;
        seen.mainShown = main->isVisible();
        seen.progressShown = progress->isVisible();
        seen.cancelShown = progress->CancelButton()->isVisible();
        seen.closeShown = progress->CloseButton()->isVisible();
        seen.text = progress->TextLine()->text();
        main->OnStopRequest();  // a second stop changes nothing: the drive is still waited for
        seen.jobRunning = main->DiscJob() != nullptr && main->DiscJob()->Running();
        std::lock_guard lock(mutex);
        released = true;
        letGo.notify_all();
    });
    look.start(10);
    main->OnStopRequest();
    look.stop();

    ASSERT_TRUE(seen.looked) << "the UI thread stood still while the drive closed the disc";
    EXPECT_FALSE(seen.mainShown);
    EXPECT_TRUE(seen.progressShown);
    EXPECT_EQ(seen.text.toStdString(), TableText(CMainDlg::kTextWaitingForDrive).toStdString());
    EXPECT_FALSE(seen.cancelShown);
    EXPECT_FALSE(seen.closeShown);
    EXPECT_TRUE(seen.jobRunning);
    // The stop returns once the drive has closed the disc, and the window has gone as on CLOSE.
    EXPECT_TRUE(closed);
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(main->DiscJob(), nullptr);
    QCoreApplication::processEvents();
}

TEST_F(MainDlgTest, CloseDuringACopyJoinsTheJob)
{
    fs::create_directories(dir.Path() / "stick");
    main->Files()->AddItem(dir.File("src/big.ok", 16 << 20), false, u"", false);
    Target(dir.Path() / "stick", true);
    main->OnCreateDisc();
    ASSERT_TRUE(main->JobActive());
    QTest::mouseClick(main->CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(main->DiscJob(), nullptr);
    // Messages the job left queued reach nobody.
    QCoreApplication::processEvents();
}

TEST_F(MainDlgTest, AStopSignalEndsTheWindowAsCloseDoesEvenMidJob)
{
    // The program's run of its window, with a copy to a stick started as the window comes up and
    // the signal sent at once. A work folder a killed run left behind goes at the start; the
    // program's own stays.
    main.reset();
    const fs::path cache = dir.Path() / "cache" / "orvane-creator";
    const fs::path abandoned = cache / ("disc-job-" + std::to_string(orvane::test::EndedProcess()) + "-Ab3xYz");
    const fs::path ours = cache / ("conv-" + std::to_string(::getpid()) + "-Ab3xYz");
    fs::create_directories(abandoned);
    std::ofstream(abandoned / "audio.wav") << "left over";
    fs::create_directories(ours);
    const fs::path stick = dir.Path() / "stick";
    fs::create_directories(stick);
    const fs::path big = SparseFile(dir.Path() / "src" / "big.ok", 256u << 20);

    const orvane::test::DefaultSignals standard({SIGTERM, SIGINT, SIGHUP});
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        bool started = false;
        const int status = CMainApp::RunMainWindow([&] {
            auto window = std::make_unique<CMainDlg>(Quiet(dir.Path()));
            window->Files()->SetClassifier(&NameClassifier);
            window->Files()->AddItem(big, false, u"", false);
            target = DriveInfo();
            target.root = QString::fromStdString(stick.string());
            target.removable = true;
            target.total = -1;
            window->OnTargetSelected(&target);
            window->OnCreateDisc();
            started = window->JobActive();
            ::raise(signal);
            return window;
        });
        // This process is still here to see it: the window went as on CLOSE, its job stopped and
        // joined, and nothing of the job is left, not even a part of a file.
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(started);
        for (const auto& entry : fs::directory_iterator(stick)) {
            EXPECT_EQ(entry.path().filename(), "big.ok");
            EXPECT_EQ(fs::file_size(entry.path()), 256u << 20);
        }
        fs::remove_all(stick);
        fs::create_directories(stick);
    }
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(ours));
}

TEST_F(MainDlgTest, CloseDuringAnAddBatchJoinsTheBatch)
{
    DropPaths paths;
    for (int i = 0; i < 300; ++i)
        paths.push_back(dir.File("many/f" + std::to_string(i) + ".ok", 100));
    main->Files()->SetClassifier([](const fs::path& p) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return NameClassifier(p);
    });
    main->Files()->OnDrop(main->Files(), paths, DROPEFFECT_COPY, QPoint(5, 5));
    ASSERT_TRUE(main->Files()->BatchRunning());
    main->OnExit();
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(main->Files(), nullptr);
    QCoreApplication::processEvents();
}

}  // namespace
