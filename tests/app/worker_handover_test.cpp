// Boxes and questions from worker threads reach the UI thread without ever holding up a close:
// questions answer, or get their safe answer once their channel closes; and a window that closes
// while a box from every worker is still open stops and joins them all at once.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "authoring/disc_job.h"
#include "authoring/recorder_manager.h"
#include "authoring/recording_engine.h"
#include "conversion/converter_notifier.h"
#include "platform/ui_handover.h"
#include "recording/scsi/msgvec.h"
#include "ui/message_box_service.h"
#include "ui/string_table.h"

namespace fs = std::filesystem;
using namespace orvane::ui;
using namespace std::chrono_literals;
using orvane::authoring::CDiscJob;
using orvane::authoring::CRecorderManager;
using orvane::platform::QuestionChannel;

namespace {

QCoreApplication& App()
{
    // The event dispatcher the desktop gives by default (glib's where Qt has it): the hand-over
    // must hold under it, whatever the environment of the run asked for.
    ::unsetenv("QT_NO_GLIB");
    static int argc = 1;
    static char name[] = "worker_handover_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Processes events until `done` or a minute has passed (a guard against a broken build only).
bool ProcessUntil(const std::function<bool()>& done)
{
    QDeadlineTimer guard(60'000);
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || guard.hasExpired())
            loop.quit();
    });
    check.start(5);
    if (!done())
        loop.exec();
    return done();
}

// A user who leaves every box open: each runs an event loop of its own, as a modal box does,
// until the test lets go. Then the user answers "yes" (or OK), too late for a closed channel.
class BoxesLeftOpen final : public MessageBoxService {
public:
    int Show(const QString& text, unsigned type) override
    {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        shown.push_back(text);
        QEventLoop loop;
        open.push_back(&loop);
        if (onShow)
            onShow();
        if (!letGo)
            loop.exec();
        open.erase(std::find(open.begin(), open.end(), &loop));
        return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
    }
    bool Showing(const QString& text) const
    {
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    }
    void LetGo()
    {
        letGo = true;
        for (QEventLoop* loop : open)
            loop->quit();
    }

    std::vector<QString> shown;
    std::vector<QEventLoop*> open;
    std::function<void()> onShow;
    bool letGo = false;
};

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        previous_ = SetMessageBoxService(&boxes_);
        for (int n : {105, 107, 112, 121})
            g_strTable[n] = QStringLiteral("text %1").arg(n);
    }
    void TearDown() override
    {
        boxes_.LetGo();
        SetMessageBoxService(previous_);
        for (int n : {105, 107, 112, 121})
            g_strTable[n].clear();
    }

    BoxesLeftOpen boxes_;
    MessageBoxService* previous_ = nullptr;
};

// ---- the channel --------------------------------------------------------------------------------

TEST_F(HandOverTest, AQuestionRunsOnTheUiThreadAndItsAnswerComesBack)
{
    QuestionChannel channel;
    std::atomic<int> answer{0};
    QThread* askedOn = nullptr;
    std::thread worker([&] {
        answer = channel.Ask(
            [&] {
                askedOn = QThread::currentThread();
                return 42;
            },
            -1);
    });
    ASSERT_TRUE(ProcessUntil([&] { return answer != 0; }));
    worker.join();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(askedOn, QCoreApplication::instance()->thread());
    // On the UI thread itself the question runs at once.
    EXPECT_EQ(channel.Ask([] { return 7; }, -1), 7);
}

TEST_F(HandOverTest, AClosedChannelAnswersSafelyAndShowsNothing)
{
    struct Case {
        const char* name;
        bool closeBeforeAsking;  // else: closed after the question is posted, before it is shown
    };
    for (const Case c : {Case{"closed before", true}, Case{"closed while queued", false}}) {
        SCOPED_TRACE(c.name);
        QuestionChannel channel;
        if (c.closeBeforeAsking)
            channel.Close();
        std::atomic<bool> ran{false};
        std::atomic<int> answer{0};
        std::thread worker([&] {
            answer = channel.Ask(
                [&] {
                    ran = true;
                    return IDYES;
                },
                IDNO);
        });
        if (!c.closeBeforeAsking) {
            // The UI thread is busy elsewhere: nothing is processed until the close.
            std::this_thread::sleep_for(20ms);
            channel.Close();
        }
        worker.join();
        EXPECT_EQ(answer, IDNO);
        QCoreApplication::processEvents();
        EXPECT_FALSE(ran);                                         // the question never reached the user
        EXPECT_EQ(channel.Ask([] { return IDYES; }, IDNO), IDNO);  // the UI thread too
    }
}

TEST_F(HandOverTest, ClosingWhileTheBoxIsOpenAnswersSafelyAndDropsTheLateAnswer)
{
    QuestionChannel channel;
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = AskMessageBoxText(channel, 107, MB_YESNO); });
    // The worker waits for the open box; the owner closes while it is open.
    boxes_.onShow = [&] {
        channel.Close();
        boxes_.LetGo();  // the user answers Yes afterwards
    };
    ASSERT_TRUE(ProcessUntil([&] { return answer != 0; }));
    worker.join();
    EXPECT_EQ(boxes_.shown, std::vector<QString>{QStringLiteral("text 107")});
    EXPECT_EQ(answer, IDNO);
    ASSERT_TRUE(ProcessUntil([&] { return boxes_.open.empty(); }));

    // Opened again, the channel asks and answers as before.
    boxes_.onShow = nullptr;
    channel.Open();
    answer = 0;
    std::thread again([&] { answer = AskMessageBoxText(channel, 107, MB_YESNO); });
    ASSERT_TRUE(ProcessUntil([&] { return answer != 0; }));
    again.join();
    EXPECT_EQ(answer, IDYES);
}

TEST_F(HandOverTest, APostedBoxNeverHoldsUpTheWorker)
{
    std::atomic<bool> posted{false};
    std::thread worker([&] {
        PostMessageBoxText(105);
        PostMessageBox(QStringLiteral("second"));
        posted = true;
    });
    worker.join();  // before the UI thread has processed anything
    EXPECT_TRUE(posted);
    EXPECT_TRUE(boxes_.shown.empty());
    boxes_.letGo = true;
    ASSERT_TRUE(ProcessUntil([&] { return boxes_.shown.size() == 2; }));
    EXPECT_EQ(boxes_.shown, (std::vector<QString>{QStringLiteral("text 105"), QStringLiteral("second")}));
}

TEST_F(HandOverTest, ATaskQueuedBehindALoopThatPostsNothingStillRuns)
{
#if QT_CONFIG(glib)
    ASSERT_STREQ(QAbstractEventDispatcher::instance()->metaObject()->className(), "QEventDispatcherGlib");
#endif
    // The first task opens an event loop of its own, as a box does, but posts nothing (nor
    // does anything else): the task queued behind it in the same batch must still run inside
    // it. Posted from here before anything is processed, both are in one batch every time.
    for (int round = 0; round < 200; ++round) {
        QEventLoop* open = nullptr;
        bool ranInsideTheLoop = false;
        bool ran = false;
        orvane::platform::PostToUiThread([&] {
            QEventLoop loop;
            open = &loop;
            QTimer::singleShot(10'000, &loop, &QEventLoop::quit);  // a guard against a broken build only
            loop.exec();
            open = nullptr;
        });
        orvane::platform::PostToUiThread([&] {
            ran = true;
            ranInsideTheLoop = open != nullptr;
            if (open != nullptr)
                open->quit();
        });
        ASSERT_TRUE(ProcessUntil([&] { return ran && open == nullptr; }));
        ASSERT_TRUE(ranInsideTheLoop) << "round " << round;
    }
}

// ---- closing with a box from every worker open --------------------------------------------------

// A recorder whose every track fails with an engine error.
class FailingRecorder final : public orvane::authoring::EngineRecorder {
public:
    std::string VendorId() const override { return "FAKE"; }
    std::string ProductId() const override { return "WRITER"; }
    orvane::platform::DeviceNodes Nodes() const override { return {}; }
    orvane::platform::ScsiAddress Address() const override { return {}; }
    uint32_t WriteSpeedMask() const override { return 0x1C; }
    int GetMediaKind(int& kind) override
    {
        kind = 0;
        return 1;
    }
    int GetDiscStatus(std::array<int, 3>& status, int) override
    {
        status = {0, 0, 0};
        return 1;
    }
    void WriteTrackFromFile(const std::string&, uint8_t, uint8_t, uint16_t,
                            const orvane::recording::TrackOptions&) override
    {
        throw orvane::recording::MakeError(-43);
    }
};

class FailingEngine final : public orvane::authoring::RecordingEngine {
public:
    int InitEngine(int, int, int) override { return 1; }
    void ShutdownEngine() override {}
    int ListRecorders(orvane::authoring::EngineRecorder** out, int max) override
    {
        if (max < 1)
            return 0;
        out[0] = &recorder_;
        return 1;
    }
    int CountDrives(int) override { return 1; }
    void SetAbortEvent(orvane::platform::ManualResetEvent*) override {}
    void SetProgressCallback(orvane::recording::ProgressCallback, int) override {}

private:
    FailingRecorder recorder_;
};

// Where the workers' boxes wait their turn, so that they reach the UI thread in the batches the
// test means. A box is posted once the test has opened the turnstile; its worker then waits there
// until the test lets it go on, so that it posts nothing else meanwhile. The test can wait until
// a number of boxes have been posted.
class Turnstile {
public:
    void Pass(const std::function<void()>& post)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
        post();
        ++passed_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return goOn_; });
    }
    void Open() { Set(open_); }
    void LetGo() { Set(goOn_); }
    void WaitUntilPassed(int count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return passed_ >= count; });
    }

private:
    void Set(bool& flag)
    {
        std::lock_guard lock(mutex_);
        flag = true;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool goOn_ = false;
    int passed_ = 0;
};

// The way the main window tells what a job says: boxes are posted (through the turnstile, when
// there is one).
class PostingNotifier final : public orvane::authoring::DiscJobNotifier {
public:
    Turnstile* turnstile = nullptr;
    void ShowMessage(int textNumber) override
    {
        if (turnstile)
            turnstile->Pass([textNumber] { PostMessageBoxText(textNumber); });
        else
            PostMessageBoxText(textNumber);
    }
    void SourceSkipped(const std::string&, const std::string&) override {}
};

// A notifier that waits for the user's OK, as a box once did: through the job's channel.
class WaitingNotifier final : public orvane::authoring::DiscJobNotifier {
public:
    CDiscJob* job = nullptr;
    void ShowMessage(int textNumber) override { AskMessageBoxText(job->Questions(), textNumber, MB_OK); }
    void SourceSkipped(const std::string&, const std::string&) override {}
};

// The conversion dialog's side of a conversion.
class PostingConverterNotifier final : public orvane::conversion::ConverterNotifier {
public:
    void ConversionStarted(orvane::conversion::CConvCore&) override {}
    void ConversionEnded(int) override {}
    void ShowText(int textNumber) override { PostMessageBoxText(textNumber); }
    void ShowMessage(std::string_view text) override
    {
        PostMessageBox(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
};

class CloseWithBoxesOpen : public HandOverTest {
protected:
    void SetUp() override
    {
        HandOverTest::SetUp();
        std::string t = (fs::temp_directory_path() / "handover-XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir_ = t;
        fs::create_directories(dir_ / "src");
        fs::create_directories(dir_ / "out");
        std::ofstream(dir_ / "src" / "a.bin", std::ios::binary) << std::string(200000, 'a');
        std::ofstream(dir_ / "src" / "b.txt", std::ios::binary) << "b\n";
        oldCache_ = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
        ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    }
    void TearDown() override
    {
        HandOverTest::TearDown();
        if (oldCache_.empty())
            ::unsetenv("XDG_CACHE_HOME");
        else
            ::setenv("XDG_CACHE_HOME", oldCache_.c_str(), 1);
        fs::remove_all(dir_);
    }
    void Fill(CDiscJob& job, bool strict, const char* more = "b.txt")
    {
        for (const char* name : {"a.bin", more})
            job.AddFile(dir_ / "src" / name, std::nullopt, true, u"", strict);
    }
    static void SizeFor(CDiscJob& job)
    {
        const std::int64_t sectors = job.WriteVolume(nullptr, nullptr);
        ASSERT_GT(sectors, 0);
        job.SetTotalSectors(static_cast<std::uint32_t>(sectors));
    }

    fs::path dir_;
    std::string oldCache_;
};

TEST_F(CloseWithBoxesOpen, EveryWorkerStopsAndJoinsAtOnce)
{
    // A broken hand-over hangs the close for ever: then the program must not hang with it.
    std::atomic<bool> finished{false};
    std::thread watchdog([&finished] {
        for (int i = 0; i < 600 && !finished; ++i)
            std::this_thread::sleep_for(100ms);
        if (!finished) {
            std::fputs("the close hangs: a worker still waits for the UI thread\n", stderr);
            std::_Exit(1);
        }
    });

    // The image job: an output folder that isn't there; its notifier waits for the box's OK.
    WaitingNotifier waiting;
    CDiscJob image(&waiting);
    waiting.job = &image;
    image.SetOutputFolder(dir_ / "no folder");
    Fill(image, true);
    SizeFor(image);

    // The copy: a destination that isn't there. Its box and the burn's wait at the turnstile.
    Turnstile tellings;
    PostingNotifier posting;
    posting.turnstile = &tellings;
    CDiscJob copy(&posting);
    copy.SetOutputFolder(dir_ / "nowhere");
    Fill(copy, false);
    copy.SetCopyMode(true);

    // The burn: the engine fails, and its error box is posted from the burning thread.
    CRecorderManager manager(std::make_unique<FailingEngine>(), [&tellings](const std::string& text) {
        tellings.Pass([&text] { PostMessageBox(QString::fromStdString(text)); });
    });
    ASSERT_EQ(manager.Init(), CRecorderManager::kStateRunning);
    CDiscJob burn(&posting);
    burn.SetRecorderManager(&manager);
    burn.SetRecorderName("FAKE WRITER");
    burn.SetBurn(true);
    Fill(burn, true);
    SizeFor(burn);

    // The conversion: the worker asks whether to go on at a variable bit rate (once the test lets
    // it), and tells through its notifier.
    QuestionChannel conversionQuestions;
    PostingConverterNotifier converterNotifier;
    std::atomic<int> conversionAnswer{0};
    Turnstile conversionMayAsk;
    std::thread conversion([&] {
        conversionMayAsk.Pass([] {});
        conversionAnswer = AskMessageBoxText(conversionQuestions, 107, MB_YESNO);
        if (conversionAnswer != IDYES)
            converterNotifier.ShowText(121);
    });

    // The window closes once every worker's box is open. The jobs all start at once, and their
    // boxes come so that two of them reach the UI thread in one batch, behind the questions'
    // boxes already waiting in loops of their own: first the image's question, on its own;
    // then the conversion's, on its own, once the image's is open; then, once both are open,
    // the copy's box and the burn's engine error, both posted while the UI thread waits. The
    // first of those two opens a loop of its own with the other queued behind it and nothing
    // more to be posted (every worker waits): its loop must show the other at once, in the
    // first pass of its events.
    const QString engineError = QString::fromStdString(
        CRecorderManager::EngineErrorText(orvane::recording::MakeError(-43)));
    std::chrono::steady_clock::duration closing{};
    bool closed = false;
    boxes_.onShow = [&] {
        switch (boxes_.shown.size()) {
        case 1:
            conversionMayAsk.Open();
            conversionMayAsk.LetGo();
            return;
        case 2:
            tellings.Open();
            tellings.WaitUntilPassed(2);
            return;
        case 3:
            QCoreApplication::processEvents();
            if (boxes_.shown.size() == 3) {
                ADD_FAILURE() << "the box queued behind an open one waits for something new to be posted";
                QCoreApplication::sendPostedEvents();  // lets the test go on to its end
            }
            return;
        default:
            break;
        }
        // The image's box and the copy's say the same: the file can't be made.
        const bool all = std::count(boxes_.shown.begin(), boxes_.shown.end(), QStringLiteral("text 105")) == 2 &&
                         boxes_.Showing(engineError) && boxes_.Showing(QStringLiteral("text 107"));
        if (!all || closed)
            return;
        // Closing, on the UI thread, with every box still open.
        closed = true;
        const auto start = std::chrono::steady_clock::now();
        tellings.LetGo();
        image.Shutdown();
        copy.Shutdown();
        burn.Shutdown();
        conversionQuestions.Close();
        conversion.join();
        closing = std::chrono::steady_clock::now() - start;
        boxes_.LetGo();
    };
    ASSERT_TRUE(image.Start());
    ASSERT_TRUE(copy.Start());
    ASSERT_TRUE(burn.Start());

    ASSERT_TRUE(ProcessUntil([&] { return closed && boxes_.open.empty(); }));
    finished = true;
    watchdog.join();
    EXPECT_LT(closing, 1s);
    EXPECT_FALSE(image.Running());
    EXPECT_FALSE(copy.Running());
    EXPECT_FALSE(burn.Running());
    // The cancelled question counted as "no", though the user said yes afterwards.
    EXPECT_EQ(conversionAnswer, IDNO);
    // What was posted and not yet shown at the close still comes, once, and in order.
    QCoreApplication::processEvents();
    EXPECT_EQ(std::count(boxes_.shown.begin(), boxes_.shown.end(), engineError), 1);
}

}  // namespace
