// The conversion dialog with a stand-in converter: its modes and proposed output names, every
// row of the run's outcomes (boxes, entry, files left, a file of the user's at the output), one
// run for two presses of Convert, no way to end it while a run is active, the cancel, the
// progress bar's percent + 5, and its worker's hand-over: boxes that inform never hold the run
// up, and closing under an open question joins the worker. And how a converted file is put over
// one of the user's.

#include "app/convert_video_dlg.h"

#include "app/conversion_backend.h"
#include "app/convert_worker.h"
#include "app/output_placement.h"
#include "conversion/conv_core.h"
#include "conversion/converter_notifier.h"
#include "conversion_test_util.h"
#include "platform/path_text.h"
#include "test_util.h"
#include "ui/choice_list.h"
#include "ui/hover_bitmap_button.h"
#include "ui/message_box.h"
#include "ui/skin_progress.h"
#include "ui/tree_item.h"

#include "../ui/gui_test_app.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

using namespace convdlgtest;
using namespace orvane::app;
using namespace orvane::conversion;
using namespace orvane::ui;
using orvane::platform::PathText;

namespace {

// A converter that writes a small file, or fails, or waits to be let go or cancelled.
class FakeBackend final : public ConversionBackend {
public:
    struct Call {
        std::string what;
        int a = 0, b = 0, c = 0;
        fs::path source, destination;
    };

    bool ConvertPicture(const fs::path& source, const fs::path& destination, ConverterNotifier& n) override
    {
        return Run({"picture", 0, 0, 0, source, destination}, n, false);
    }
    bool ConvertAudio(int preset, const fs::path& source, const fs::path& destination, ConverterNotifier& n) override
    {
        return Run({"audio", preset, 0, 0, source, destination}, n, true);
    }
    bool ConvertVideo(int cbr, int vbr, int size, const fs::path& source, const fs::path& destination,
                      ConverterNotifier& n) override
    {
        return Run({"video", cbr, vbr, size, source, destination}, n, true);
    }
    MediaStatus CheckFile(MediaKind kind, const fs::path& path) override
    {
        std::unique_lock lock(mutex_);
        checks.push_back({"check", int(kind), 0, 0, path, {}});
        if (checkWaitsForACancel)
            wake_.wait(lock, [this] { return cancelled; });
        return checkStatus;
    }
    float GetProgress() const override
    {
        ++progressReads;
        return progress.load();
    }
    void Cancel() override
    {
        std::lock_guard lock(mutex_);
        cancelled = true;
        wake_.notify_all();
    }

    // Lets a waiting conversion go on.
    void Release()
    {
        std::lock_guard lock(mutex_);
        hold = false;
        wake_.notify_all();
    }
    std::vector<Call> Calls()
    {
        std::lock_guard lock(mutex_);
        return calls;
    }
    std::vector<Call> Checks()
    {
        std::lock_guard lock(mutex_);
        return checks;
    }

    // Set before a run.
    bool succeed = true;
    bool hold = false;  // wait for Release or Cancel
    // The converter starts only once a cancel has come (and clears it, as the real one does).
    bool startsAfterACancel = false;
    // A check of the converted file ends only once a cancel has come.
    bool checkWaitsForACancel = false;
    int failureText = -1;  // a box the converter shows on failure
    MediaStatus checkStatus = MEDIA_MARGINAL;
    std::atomic<float> progress{0};
    std::atomic<bool> running{false};
    mutable std::atomic<int> progressReads{0};

    std::vector<Call> checks;

private:
    bool Run(Call call, ConverterNotifier& notifier, bool announces)
    {
        {
            std::unique_lock lock(mutex_);
            calls.push_back(call);
            if (startsAfterACancel)
                wake_.wait(lock, [this] { return cancelled; });
            cancelled = false;
        }
        if (announces)
            notifier.ConversionStarted(core_);
        running = true;
        bool ok = succeed;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !hold || cancelled; });
            if (cancelled)
                ok = false;
        }
        running = false;
        if (announces)
            notifier.ConversionEnded(ok ? CONV_OK : CONV_CANCELLED);
        if (ok)
            WriteFile(call.destination, 2048 + 100, 'v');
        else if (failureText >= 0)
            notifier.ShowText(failureText);
        return ok;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Call> calls;
    bool cancelled = false;
    CConvCore core_;
};

// A user who leaves each box open for a while, as a modal box runs an event loop of its own:
// `whileOpen` runs inside the box, then the user answers Yes (or OK).
class BoxesLeftOpen final : public MessageBoxService {
public:
    BoxesLeftOpen() { previous_ = SetMessageBoxService(this); }
    ~BoxesLeftOpen() override { SetMessageBoxService(previous_); }
    int Show(const QString& text, unsigned type) override
    {
        shown.push_back(text);
        if (whileOpen)
            whileOpen(text);
        return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
    }
    std::vector<QString> shown;
    std::function<void(const QString&)> whileOpen;

private:
    MessageBoxService* previous_ = nullptr;
};

// Ends the test program when it is not disarmed in time. A close never waits for the user nor for
// the UI thread: the worker gets its safe answer at once and ends, so the join takes a moment.
// Three seconds leave room for the sanitizer builds on a loaded machine; a close that waits out a
// timeout, or for ever, fails instead of holding up the test run.
class HangGuard {
public:
    explicit HangGuard(const char* what)
        : thread_([this, what] {
              std::unique_lock lock(mutex_);
              if (!wake_.wait_for(lock, std::chrono::seconds(3), [this] { return disarmed_; })) {
                  std::fprintf(stderr, "not done within three seconds: %s\n", what);
                  std::_Exit(1);
              }
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard lock(mutex_);
            disarmed_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool disarmed_ = false;
    std::thread thread_;
};

class ConvertDialogTest : public GuiTest {
protected:
    void SetUp() override
    {
        FillTextTable();
        source_ = scratch_ / "clip.mpg";
        WriteFile(source_, 5000, 's');
    }
    void TearDown() override
    {
        // Whatever is still queued for the UI thread belongs to this test.
        QCoreApplication::processEvents();
    }

    // A dialog for an entry of `kind` on `source`.
    std::unique_ptr<CConvertVideoDlg> Open(CMediaItem& entry, MediaKind kind, const fs::path& source)
    {
        entry.kind = kind;
        entry.SetPath(source);
        entry.status = MEDIA_NEEDS_CONVERSION;
        entry.sizeKB = 4;
        auto dlg = std::make_unique<CConvertVideoDlg>(&backend_);
        dlg->SetOwner(&owner_);
        dlg->Open(&entry);
        dlg->show();
        return dlg;
    }

    Scratch scratch_;
    fs::path source_;
    FakeBackend backend_;
    FakeOwner owner_;
    RecordedBoxes boxes_;
};

TEST_F(ConvertDialogTest, ModesEnableTheirListsAndTheListsStartWithThePresets)
{
    struct Row {
        MediaKind kind;
        bool cbr, vbr, size;
        const char* output;
    };
    const Row rows[] = {{MEDIA_AUDIO, true, false, false, "clip_c.mp3"},
                        {MEDIA_PICTURE, false, false, false, "clip_c.jpg"},
                        {MEDIA_VIDEO, true, true, true, "clip_c.avi"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.kind));
        CMediaItem entry;
        auto dlg = Open(entry, row.kind, source_);
        EXPECT_EQ(dlg->CbrList()->isEnabled(), row.cbr);
        EXPECT_EQ(dlg->VbrList()->isEnabled(), row.vbr);
        EXPECT_EQ(dlg->ScreenSizeList()->isEnabled(), row.size);
        EXPECT_EQ(dlg->OutputEdit()->text(), PathText(scratch_ / row.output));
        EXPECT_EQ(dlg->SourceEdit()->text(), PathText(source_));
        EXPECT_TRUE(dlg->SourceEdit()->isReadOnly());
        EXPECT_EQ(dlg->CbrList()->GetSelection(), 0);
        EXPECT_EQ(dlg->VbrList()->GetSelection(), -1);
        EXPECT_EQ(dlg->ScreenSizeList()->GetSelection(), 0);
        for (CChoiceList* list : {dlg->CbrList(), dlg->VbrList(), dlg->ScreenSizeList()}) {
            ASSERT_EQ(list->ChoiceCount(), 3);
            EXPECT_EQ(list->Choice(0)->text, T(164));
            EXPECT_EQ(list->Choice(1)->text, T(166));
            EXPECT_EQ(list->Choice(2)->text, T(165));
        }
        EXPECT_TRUE(dlg->Button(CConvertVideoDlg::kCloseId)->isVisible());
        EXPECT_FALSE(dlg->Button(CConvertVideoDlg::kCancelId)->isVisible());
        EXPECT_EQ(dlg->Result(), -3);
        dlg->Release();
    }
    CConvertVideoDlg dlg(&backend_);
    EXPECT_EQ(dlg.ConvertItem(nullptr), -3);
}

TEST_F(ConvertDialogTest, OutputNameComesFromTheLastComponentAndSkipsNamesInTheCompilation)
{
    struct Row {
        const char* source;
        MediaKind kind;
        QStringList taken;
        const char* expected;
    };
    const Row rows[] = {
        {"/v/clip.mpg", MEDIA_VIDEO, {}, "/v/clip_c.avi"},
        {"/v/clip.mpg", MEDIA_VIDEO, {"clip_c.avi"}, "/v/clip_c_c.avi"},
        {"/v/clip.mpg", MEDIA_VIDEO, {"clip_c.avi", "clip_c_c.avi"}, "/v/clip_c_c_c.avi"},
        // A folder's name is no extension, nor is a leading '.'; the output never is the source.
        {"/d.x/song", MEDIA_AUDIO, {}, "/d.x/song_c.mp3"},
        {"/p/.hidden", MEDIA_PICTURE, {}, "/p/.hidden_c.jpg"},
        {"/p/photo.tar.png", MEDIA_PICTURE, {}, "/p/photo.tar_c.jpg"},
        {"/a/b_c.avi", MEDIA_VIDEO, {}, "/a/b_c_c.avi"},
        // A name elsewhere in the compilation with another folder still counts: names clash on disc.
        {"/v/x.wav", MEDIA_AUDIO, {"x_c.mp3"}, "/v/x_c_c.mp3"},
        {"ab", MEDIA_VIDEO, {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        const fs::path out = CConvertVideoDlg::MakeOutputName(
            row.source, row.kind, [&](const QString& name) { return row.taken.contains(name); });
        EXPECT_EQ(out.string(), row.expected);
    }
}

TEST_F(ConvertDialogTest, EveryOutcomeOfARun)
{
    struct Row {
        const char* name;
        MediaKind kind;
        std::function<void(CConvertVideoDlg&, FakeBackend&, RecordedBoxes&, fs::path& source)> setup;
        std::vector<QString> boxes;
        int converterCalls;
        bool switched;
        const char* output;     // where the new file is (empty: no new file anywhere)
        bool existing = false;  // clip_c.avi is a file of the user's before the run
    };
    const auto none = [](CConvertVideoDlg&, FakeBackend&, RecordedBoxes&, fs::path&) {};
    // The box that names an output that could not be created, with nothing under it to add.
    const auto notCreated = [](const fs::path& output) {
        return orvane::ui::CMessageBox::ListText(T(105), {{PathText(output), QString()}}, QString());
    };
    const Row rows[] = {
        {"picture fails: only the converter speaks", MEDIA_PICTURE, [](CConvertVideoDlg&, FakeBackend& b, RecordedBoxes&, fs::path&) {
             b.succeed = false;
             b.failureText = 105;
         },
         {T(105)},
         1,
         false,
         ""},
        {"picture converted", MEDIA_PICTURE, none, {T(106)}, 1, true, "clip_c.jpg"},
        {"audio source path too long", MEDIA_AUDIO, [this](CConvertVideoDlg& d, FakeBackend&, RecordedBoxes&, fs::path& s) {
             s = scratch_ / std::string(261, 'a');
             d.OutputEdit()->setText(PathText(scratch_ / "x_c.mp3"));
         },
         {T(104)},
         0,
         false,
         ""},
        {"audio fails: only the converter speaks", MEDIA_AUDIO, [](CConvertVideoDlg&, FakeBackend& b, RecordedBoxes&, fs::path&) {
             b.succeed = false;
             b.failureText = 102;
         },
         {T(102)},
         1,
         false,
         ""},
        {"audio converted", MEDIA_AUDIO, none, {T(106)}, 1, true, "clip_c.mp3"},
        {"video at fixed quality 1, answered No", MEDIA_VIDEO, [](CConvertVideoDlg& d, FakeBackend&, RecordedBoxes&, fs::path&) { d.VbrList()->SetSelection(1); }, {T(107)}, 0, false, ""},
        {"video at fixed quality 2, answered Yes", MEDIA_VIDEO, [](CConvertVideoDlg& d, FakeBackend&, RecordedBoxes& r, fs::path&) {
             d.VbrList()->SetSelection(2);
             r.answers.push_back(IDYES);
         },
         {T(107), T(106)},
         1,
         true,
         "clip_c.avi"},
        {"video fails", MEDIA_VIDEO, [](CConvertVideoDlg&, FakeBackend& b, RecordedBoxes&, fs::path&) { b.succeed = false; }, {T(108)}, 1, false, ""},
        {"video converted but unusable", MEDIA_VIDEO, [](CConvertVideoDlg&, FakeBackend& b, RecordedBoxes&, fs::path&) { b.checkStatus = MEDIA_UNUSABLE; }, {T(108)}, 1, false, ""},
        // An output that can't be written is told before anything is converted.
        {"output folder missing", MEDIA_VIDEO, [this](CConvertVideoDlg& d, FakeBackend&, RecordedBoxes&, fs::path&) {
             d.OutputEdit()->setText(PathText(scratch_ / "nowhere" / "out.avi"));
         },
         {notCreated(scratch_ / "nowhere" / "out.avi")},
         0,
         false,
         ""},
        {"audio output folder missing", MEDIA_AUDIO, [this](CConvertVideoDlg& d, FakeBackend&, RecordedBoxes&, fs::path&) {
             d.OutputEdit()->setText(PathText(scratch_ / "nowhere" / "out.mp3"));
         },
         {notCreated(scratch_ / "nowhere" / "out.mp3")},
         0,
         false,
         ""},
        {"output is a folder", MEDIA_VIDEO, [this](CConvertVideoDlg& d, FakeBackend&, RecordedBoxes&, fs::path&) {
             fs::create_directories(scratch_ / "clip_c.dir");
             d.OutputEdit()->setText(PathText(scratch_ / "clip_c.dir"));
         },
         {notCreated(scratch_ / "clip_c.dir")},
         0,
         false,
         ""},
        {"output is the source", MEDIA_VIDEO, [this](CConvertVideoDlg& d, FakeBackend&, RecordedBoxes&, fs::path&) {
             d.OutputEdit()->setText(PathText(scratch_ / "." / "clip.mpg"));
         },
         {T(105)},
         0,
         false,
         ""},
        {"an existing output, not to be replaced", MEDIA_VIDEO, none, {T(194)}, 0, false, "", true},
        {"an existing output, to be replaced", MEDIA_VIDEO, [](CConvertVideoDlg&, FakeBackend&, RecordedBoxes& r, fs::path&) { r.answers.push_back(IDYES); }, {T(194), T(106)}, 1, true, "clip_c.avi", true},
        {"an existing output, then fixed quality 2 refused", MEDIA_VIDEO, [](CConvertVideoDlg& d, FakeBackend&, RecordedBoxes& r, fs::path&) {
             d.VbrList()->SetSelection(2);
             r.answers.push_back(IDYES);
         },
         {T(194), T(107)},
         0,
         false,
         "",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backend_.succeed = true;
        backend_.failureText = -1;
        backend_.checkStatus = MEDIA_MARGINAL;
        boxes_.texts.clear();
        boxes_.answers.clear();
        owner_.converted.clear();
        for (const char* left : {"clip_c.avi", "clip_c.mp3", "clip_c.jpg"})
            fs::remove(scratch_ / left);
        if (row.existing)
            WriteFile(scratch_ / "clip_c.avi", 10, 'o');
        const std::size_t callsBefore = backend_.Calls().size();

        fs::path source = source_;
        CMediaItem entry;
        auto dlg = Open(entry, row.kind, source);
        row.setup(*dlg, backend_, boxes_, source);
        if (source != source_) {
            entry.SetPath(source);
            dlg->Release();
            dlg->Open(&entry);
            dlg->OutputEdit()->setText(PathText(scratch_ / "x_c.mp3"));
        }
        dlg->OnConvertButton();
        ASSERT_TRUE(WaitIdle(*dlg));

        EXPECT_EQ(boxes_.texts, row.boxes);
        const std::vector<FakeBackend::Call> calls = backend_.Calls();
        EXPECT_EQ(int(calls.size() - callsBefore), row.converterCalls);
        EXPECT_EQ(ReadFile(source_), std::string(5000, 's')) << "the source is never touched";
        if (row.switched) {
            const fs::path out = scratch_ / row.output;
            EXPECT_EQ(entry.sourcePath, out);
            EXPECT_EQ(entry.fileName, fs::path(row.output));
            EXPECT_EQ(entry.sizeKB, 2);
            EXPECT_EQ(entry.status, MEDIA_MARGINAL);
            EXPECT_EQ(dlg->Result(), MEDIA_MARGINAL);
            EXPECT_EQ(ReadFile(out), std::string(2148, 'v'));
            // The compilation heard of the switch, to bring its rows up to date.
            EXPECT_EQ(owner_.converted, std::vector<fs::path>{out});
            // The field follows the entry: a further run converts the converted file.
            EXPECT_EQ(dlg->SourceEdit()->text(), PathText(out));
        } else {
            EXPECT_EQ(entry.sourcePath, source);
            EXPECT_EQ(entry.sizeKB, 4);
            EXPECT_EQ(entry.status, MEDIA_NEEDS_CONVERSION);
            EXPECT_EQ(dlg->Result(), -3);
            EXPECT_TRUE(owner_.converted.empty());
            for (const char* name : {"clip_c.avi", "clip_c.mp3", "clip_c.jpg"}) {
                if (row.existing && name == std::string("clip_c.avi"))
                    EXPECT_EQ(ReadFile(scratch_ / name), std::string(10, 'o')) << "the user's file is kept";
                else
                    EXPECT_FALSE(fs::exists(scratch_ / name)) << name;
            }
        }
        if (row.converterCalls > 0 && row.kind != MEDIA_PICTURE) {
            // Audio and video go through their temporary file inside a private work folder.
            const fs::path temp = calls.back().destination;
            EXPECT_EQ(temp.filename(), row.kind == MEDIA_AUDIO ? "9812642_QK_TMP.mp3" : "9812642_QK_TMP.avi");
            EXPECT_EQ(temp.parent_path().parent_path(), scratch_ / "cache" / "orvane-creator");
        }
        EXPECT_TRUE(scratch_.CacheLeftovers().empty());
        // The dialog is back to its idle look.
        EXPECT_TRUE(dlg->Button(CConvertVideoDlg::kCloseId)->isVisible());
        EXPECT_FALSE(dlg->Button(CConvertVideoDlg::kCancelId)->isVisible());
        EXPECT_EQ(dlg->ProgressBar()->Fraction(), 0.0);
        dlg->Release();
        // Only files the run made are in the folder.
        for (const auto& f : fs::directory_iterator(scratch_.Path())) {
            const std::string name = f.path().filename().string();
            EXPECT_TRUE(name == "clip.mpg" || name == "cache" || name == std::string(261, 'a') ||
                        name.starts_with("clip_c."))
                << name;
        }
    }
}

TEST_F(ConvertDialogTest, ConvertersGetTheChosenPresets)
{
    struct Row {
        MediaKind kind;
        int cbr, vbr, size;  // the choices made (-1: cleared)
        std::vector<int> expected;
    };
    const Row rows[] = {
        {MEDIA_VIDEO, 0, -1, 0, {0, -1, 0}},
        {MEDIA_VIDEO, 2, -1, 1, {2, -1, 1}},
        {MEDIA_VIDEO, -1, 0, 2, {-1, 0, 2}},
        {MEDIA_AUDIO, 1, -1, 0, {1}},
    };
    for (const Row& row : rows) {
        // Each row's run writes a new file: none is waiting for a question about replacing it.
        fs::remove(scratch_ / "clip_c.avi");
        CMediaItem entry;
        auto dlg = Open(entry, row.kind, source_);
        if (row.cbr >= 0)
            dlg->CbrList()->SetSelection(row.cbr);
        else
            dlg->CbrList()->ClearSelection();
        if (row.vbr >= 0)
            dlg->VbrList()->SetSelection(row.vbr);
        dlg->ScreenSizeList()->SetSelection(row.size);
        dlg->OnConvertButton();
        ASSERT_TRUE(WaitIdle(*dlg));
        const FakeBackend::Call call = backend_.Calls().back();
        std::vector<int> got = {call.a, call.b, call.c};
        got.resize(row.expected.size());
        EXPECT_EQ(got, row.expected);
        EXPECT_EQ(call.source, source_);
        dlg->Release();
    }
}

TEST_F(ConvertDialogTest, ASecondRunConvertsTheConvertedFile)
{
    CMediaItem entry;
    auto dlg = Open(entry, MEDIA_VIDEO, source_);
    dlg->OnConvertButton();
    ASSERT_TRUE(WaitIdle(*dlg));
    dlg->OnConvertButton();
    ASSERT_TRUE(WaitIdle(*dlg));
    const std::vector<FakeBackend::Call> calls = backend_.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].source, scratch_ / "clip_c.avi");
    EXPECT_EQ(entry.sourcePath, scratch_ / "clip_c_c.avi");
    EXPECT_EQ(boxes_.texts, (std::vector<QString>{T(106), T(106)}));
    dlg->Release();
}

TEST_F(ConvertDialogTest, OneRunAtATimeAndNothingEndsTheDialogMeanwhile)
{
    CMediaItem entry;
    auto dlg = Open(entry, MEDIA_VIDEO, source_);
    backend_.hold = true;
    QTest::mouseClick(dlg->Button(CConvertVideoDlg::kConvertId), Qt::LeftButton);
    QTest::mouseClick(dlg->Button(CConvertVideoDlg::kConvertId), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return dlg->Button(CConvertVideoDlg::kCancelId)->isVisible(); }));
    EXPECT_FALSE(dlg->Button(CConvertVideoDlg::kCloseId)->isVisible());
    EXPECT_FALSE(dlg->IsPollerEnded());
    dlg->OnConvertButton();

    // Escape, Close, a close request and the list's close message all leave it open.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    dlg->OnCloseButton();
    EXPECT_FALSE(dlg->close());
    dlg->reject();
    orvane::platform::SendAppMessage(dlg.get(), WM_CLOSE_CONVERTER);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(owner_.listChanged, 0);

    // Cancel stops the conversion, not the dialog.
    QTest::mouseClick(dlg->Button(CConvertVideoDlg::kCancelId), Qt::LeftButton);
    ASSERT_TRUE(WaitIdle(*dlg));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(backend_.Calls().size(), 1u);
    EXPECT_EQ(boxes_.texts, std::vector<QString>{T(108)});
    EXPECT_EQ(entry.sourcePath, source_);
    EXPECT_TRUE(scratch_.CacheLeftovers().empty());

    // Idle again: Escape still does nothing, the close request ends it like Close.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->close());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(owner_.listChanged, 1);
    dlg->Release();
}

TEST_F(ConvertDialogTest, TheBarShowsPercentPlusFiveOnceThereIsProgress)
{
    CMediaItem entry;
    auto dlg = Open(entry, MEDIA_VIDEO, source_);
    backend_.hold = true;
    dlg->OnConvertButton();
    ASSERT_TRUE(PumpUntil([&] { return backend_.running.load() && !dlg->IsPollerEnded(); }));
    // The timer has read the converter's 0 % a few times, and the bar has stayed empty.
    const int reads = backend_.progressReads;
    ASSERT_TRUE(PumpUntil([&] { return backend_.progressReads >= reads + 3; }));
    EXPECT_EQ(dlg->ProgressBar()->Fraction(), 0.0);
    backend_.progress = 42.7f;
    ASSERT_TRUE(PumpUntil([&] { return dlg->ProgressBar()->Fraction() > 0; }, 2000));
    EXPECT_DOUBLE_EQ(dlg->ProgressBar()->Fraction(), 0.47);
    backend_.progress = 99.0f;
    ASSERT_TRUE(PumpUntil([&] { return dlg->ProgressBar()->Fraction() > 1; }, 2000));
    EXPECT_EQ(dlg->ProgressBar()->FilledWidth(), dlg->ProgressBar()->width());
    backend_.Release();
    ASSERT_TRUE(WaitIdle(*dlg));
    EXPECT_EQ(dlg->ProgressBar()->Fraction(), 0.0);
    EXPECT_TRUE(dlg->IsPollerEnded());
    dlg->Release();
}

TEST_F(ConvertDialogTest, LettingGoDuringARunAnswersItsBoxAndJoinsIt)
{
    // The program quitting under a run: the worker's question gets the safe answer, and the
    // dialog is gone only after its worker.
    CMediaItem entry;
    auto dlg = Open(entry, MEDIA_VIDEO, source_);
    backend_.hold = true;
    dlg->OnConvertButton();
    ASSERT_TRUE(PumpUntil([&] { return backend_.running.load(); }));
    dlg->Release();
    EXPECT_TRUE(dlg->IsIdle());
    dlg.reset();
    EXPECT_TRUE(scratch_.CacheLeftovers().empty());
    // The stopped run tells nothing: the user did not cancel it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(ConvertDialogTest, AStopThatComesBeforeTheConverterStartsStillEndsTheRun)
{
    // The converter clears any cancel as it starts: a stop that came while the worker was still
    // setting up must end the conversion all the same, not wait for it to finish.
    CMediaItem entry;
    auto dlg = Open(entry, MEDIA_VIDEO, source_);
    const fs::path output = orvane::platform::NativePath(dlg->OutputEdit()->text());
    backend_.hold = true;
    backend_.startsAfterACancel = true;
    dlg->OnConvertButton();
    {
        HangGuard guard("a stop that came before the converter started");
        dlg->Release();
    }
    EXPECT_TRUE(dlg->IsIdle());
    EXPECT_EQ(backend_.Calls().size(), 1u);
    EXPECT_FALSE(fs::exists(output));
    dlg.reset();
    EXPECT_TRUE(scratch_.CacheLeftovers().empty());
}

TEST_F(ConvertDialogTest, AStopAfterTheConverterFinishedLeavesNothingOfTheRun)
{
    // The conversion is done and its file being checked when the stop comes: the file goes with
    // the work folder and is never put beside the source.
    CMediaItem entry;
    auto dlg = Open(entry, MEDIA_VIDEO, source_);
    const fs::path output = orvane::platform::NativePath(dlg->OutputEdit()->text());
    backend_.checkWaitsForACancel = true;
    dlg->OnConvertButton();
    ASSERT_TRUE(PumpUntil([&] { return !backend_.Checks().empty(); }));
    {
        HangGuard guard("a stop while the converted file was checked");
        dlg->Release();
    }
    EXPECT_TRUE(dlg->IsIdle());
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(entry.sourcePath, source_);
    dlg.reset();
    EXPECT_TRUE(scratch_.CacheLeftovers().empty());
}

TEST_F(ConvertDialogTest, BoxesThatOnlyTellNeverHoldUpTheRun)
{
    // While the user still reads the box (the UI thread is in it), the worker has gone on to its
    // end, where it lets go of its work folder: it has not waited for the OK.
    struct Row {
        const char* name;
        MediaKind kind;
        bool succeed;
        QString box;
    };
    const Row rows[] = {{"the run's own box", MEDIA_VIDEO, true, T(106)},
                        {"the converter's box", MEDIA_AUDIO, false, T(102)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(scratch_ / "clip_c.avi");
        backend_.succeed = row.succeed;
        backend_.failureText = 102;
        CMediaItem entry;
        auto dlg = Open(entry, row.kind, source_);
        BoxesLeftOpen boxes;
        bool workerWentOn = false;
        boxes.whileOpen = [&](const QString&) {
            QElapsedTimer open;
            open.start();
            while (!(workerWentOn = scratch_.CacheLeftovers().empty()) && open.elapsed() < 10000)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        dlg->OnConvertButton();
        ASSERT_TRUE(PumpUntil([&] { return !boxes.shown.empty() && !dlg->IsBusy(); }));
        EXPECT_EQ(boxes.shown, std::vector<QString>{row.box});
        EXPECT_TRUE(workerWentOn);
        EXPECT_EQ(entry.sourcePath, row.succeed ? scratch_ / "clip_c.avi" : source_);
        dlg->Release();
    }
}

TEST_F(ConvertDialogTest, ClosingWithAQuestionOpenJoinsTheWorkerAndDropsTheLateAnswer)
{
    // The program quits while the question about the fixed quality is open: the dialog closes
    // under it, its worker takes No and is joined, and the Yes the user gives afterwards starts
    // nothing.
    CMediaItem entry;
    auto dlg = Open(entry, MEDIA_VIDEO, source_);
    dlg->VbrList()->SetSelection(1);
    BoxesLeftOpen boxes;
    bool closed = false;
    boxes.whileOpen = [&](const QString&) {
        HangGuard guard("closing the conversion dialog with a question open");
        dlg->Release();
        dlg.reset();
        closed = true;
    };
    dlg->OnConvertButton();
    ASSERT_TRUE(PumpUntil([&] { return closed; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.shown, std::vector<QString>{T(107)});
    EXPECT_TRUE(backend_.Calls().empty());
    EXPECT_EQ(entry.sourcePath, source_);
    EXPECT_FALSE(fs::exists(scratch_ / "clip_c.avi"));
    EXPECT_TRUE(scratch_.CacheLeftovers().empty());
}

// The conversion dialog's worker as its user runs it.
class RecordingHost final : public ConversionWorkerHost {
public:
    bool AskYesNo(int textNumber) override
    {
        asked.push_back(textNumber);
        return true;
    }
    void ConversionStarted(CConvCore&) override {}
    void ConversionEnded(int) override {}
    void ShowText(int textNumber) override { shown.push_back(textNumber); }
    void ShowMessage(std::string_view) override {}

    std::vector<int> asked, shown;
};

// A sound or a clip converted onto a read-only file of root's, in a folder of the converting user's:
// box 105 says at once that the file can't be written, nothing is converted and nothing is asked,
// and the file stays as it was. (The converting user is one other than root, who may write
// anything, or the test's own user when it is not root.)
TEST(ConversionOutput, AFileTheUserMayNotWriteIsRefusedBeforeTheConversion)
{
    constexpr uid_t kOther = 65534;
    const bool root = ::geteuid() == 0;
    const std::optional<uid_t> converter = root ? std::optional<uid_t>(kOther) : std::nullopt;
    const orvane::test::OpenTempDir tmp("refused-output", kOther);
    if (!tmp.Valid())
        GTEST_SKIP() << tmp.Why();
    const fs::path out = tmp / "out", cache = tmp / "cache";
    for (const fs::path& folder : {out, cache}) {
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    }
    if (root) {
        ASSERT_EQ(::chown(out.c_str(), kOther, kOther), 0);
    }
    WriteFile(tmp / "clip.mpg", 5000, 's');
    ASSERT_EQ(::chmod((tmp / "clip.mpg").c_str(), 0644), 0);
    for (const MediaKind kind : {MEDIA_AUDIO, MEDIA_VIDEO}) {
        SCOPED_TRACE(kind);
        const fs::path output = out / (kind == MEDIA_AUDIO ? "clip_c.mp3" : "clip_c.avi");
        WriteFile(output, 10, 'o');
        ASSERT_EQ(::chmod(output.c_str(), 0444), 0);
        // What the run did, in the exit status: 1 the converter ran, 2 a question was asked, 4 the
        // boxes were other than 105 alone.
        const int result = orvane::test::InProcess(converter, [&] {
            ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            FakeBackend backend;
            RecordingHost host;
            ConversionRequest request;
            request.mode = kind;
            request.source = tmp / "clip.mpg";
            request.output = output;
            ConvertThreadProc(request, backend, host);
            return (backend.Calls().empty() ? 0 : 1) | (host.asked.empty() ? 0 : 2) |
                   (host.shown == std::vector<int>{105} ? 0 : 4);
        });
        EXPECT_EQ(result & 1, 0) << "the converter ran";
        EXPECT_EQ(result & 2, 0) << "a question was asked";
        EXPECT_EQ(result & 4, 0) << "box 105 was not all that showed";
        EXPECT_EQ(result & ~7, 0) << "exit status " << result;
        EXPECT_EQ(ReadFile(output), std::string(10, 'o'));
    }
    EXPECT_EQ(orvane::test::SortedNames(out), (std::vector<std::string>{"clip_c.avi", "clip_c.mp3"}));
}

// A converted sound or clip put over a file of the user's goes in place through the write-out, whose
// own tests try every kind of file there: the file behind a link is replaced, keeping its mode and
// the link; a file the converting user may not write stays (the worker then shows its box).
TEST(OutputPlacement, AFileReplacedGoesInPlaceThroughTheWriteOut)
{
    // The converting user is one other than root (root may write anything), or the test's own user
    // when it is not root; the folders are open to everyone.
    const bool root = ::geteuid() == 0;
    const std::optional<uid_t> converter = root ? std::optional<uid_t>(65534) : std::nullopt;
    const orvane::test::OpenTempDir tmp("placement", 65534);
    if (!tmp.Valid())
        GTEST_SKIP() << tmp.Why();
    const fs::path out = tmp / "out", work = tmp / "work";
    for (const fs::path& folder : {out, work})
        fs::create_directory(folder);
    for (const fs::path& folder : {tmp.Path(), out, work})
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    for (const auto& [name, mode] : {std::pair<const char*, mode_t>{"linked.avi", 0640}, {"ro.avi", 0444}}) {
        WriteFile(out / name, 10, 'o');
        ASSERT_EQ(::chmod((out / name).c_str(), mode), 0);
        if (root) {
            ASSERT_EQ(::chown((out / name).c_str(), *converter, *converter), 0);
        }
    }
    fs::create_symlink("linked.avi", out / "alias.avi");
    // MayPlaceAt says beforehand what the move then does, and why it can't, and leaves nothing
    // behind.
    using orvane::platform::WriteOut;
    const auto done = [](const WriteOut::Failure& failure) { return failure.step == WriteOut::Step::kNone; };
    const auto notTheirs = [](const WriteOut::Failure& failure) {
        return WriteOut::CauseOf(failure) == WriteOut::Cause::kMayNotReplace;
    };
    const int result = orvane::test::InProcess(converter, [&] {
        WriteFile(work / "converted.avi", 20, 'n');
        if (!done(MayPlaceAt(out / "alias.avi")) || !done(MoveIntoPlace(work / "converted.avi", out / "alias.avi")) ||
            fs::exists(work / "converted.avi"))
            return 1;
        WriteFile(work / "converted.avi", 20, 'n');
        return notTheirs(MayPlaceAt(out / "ro.avi")) && notTheirs(MoveIntoPlace(work / "converted.avi", out / "ro.avi")) ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(out / "linked.avi"), std::string(20, 'n'));
    EXPECT_EQ(fs::status(out / "linked.avi").permissions(), static_cast<fs::perms>(0640));
    EXPECT_TRUE(fs::is_symlink(out / "alias.avi"));
    EXPECT_EQ(ReadFile(out / "ro.avi"), std::string(10, 'o'));
    EXPECT_EQ(orvane::test::SortedNames(out), (std::vector<std::string>{"alias.avi", "linked.avi", "ro.avi"}));
}

}  // namespace
