// The whole program along its main road, with the real main window and its real widgets driven
// by mouse input and drops: a clip the player can't play is dropped and converted, a folder is
// chosen and the compilation copied there, then made into a data image there, then burned on the
// emulated recorder; an image job aborted at once ends on 120 and gives CREATE back only once
// its threads have ended. Only the folder picker and the message answers are scripted; the
// dialogs CREATE opens (copy or image, speed) are answered by clicking their buttons.
//
// What was written is checked by independent readers: the copy against the sources with diff, the
// image's and the disc's user data read out of their raw blocks by the tests' block check
// (libfec, EDC) and extracted with osirrox.

#include "app/choose_drive_speed_dlg.h"
#include "app/convert_video_dlg.h"
#include "app/main_dlg.h"
#include "app/progress_dlg.h"
#include "app_test_util.h"
#include "authoring/disc_job.h"
#include "authoring/image_formats.h"
#include "authoring/recorder_manager.h"
#include "ui/hover_bitmap_button.h"
#include "ui/message_box.h"

#include "authoring/raw_block_check.h"
#include "test_util.h"

#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace apptest;
using namespace orvane::app;
using namespace orvane::ui;
using orvane::conversion::CMediaItem;
using orvane::test::Quote;
using orvane::test::Shell;

namespace {

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The user data of raw blocks, each checked on its own.
std::string UserData(const std::string& raw, std::size_t from, std::size_t blocks)
{
    std::string user;
    for (std::size_t b = 0; b < blocks; ++b)
        user += orvane::testing::CheckRawBlock(
            reinterpret_cast<const unsigned char*>(raw.data() + from + b * orvane::testing::kRawBlock));
    return user;
}

// Extracts a volume with osirrox into `into`.
bool Extract(const std::string& volume, const fs::path& scratch, const fs::path& into)
{
    std::ofstream(scratch, std::ios::binary) << volume;
    return Shell("osirrox -indev " + Quote(scratch) + " -extract / " + Quote(into) + " >/dev/null 2>&1").status == 0;
}

bool SameTree(const fs::path& a, const fs::path& b)
{
    return Shell("diff -r " + Quote(a) + " " + Quote(b) + " >/dev/null").status == 0;
}

// Whenever a visible top-level window of type T shows up, `act` runs on it (from the event loop,
// also inside a dialog's own modal loop) until it returns true: it has done its part.
template <typename T>
class WhenShown {
public:
    explicit WhenShown(std::function<bool(T*)> act) : act_(std::move(act))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<T*>(w);
                if (window != nullptr && window->isVisible() && act_(window)) {
                    ++done;
                    timer_.stop();
                    return;
                }
            }
        });
        timer_.start(10);
    }
    int done = 0;

private:
    std::function<bool(T*)> act_;
    QTimer timer_;
};

class FixedFolder final : public FolderPicker {
public:
    QString PickFolder(QWidget*, const QString&) override
    {
        ++asked;
        return folder;
    }
    QString folder;
    int asked = 0;
};

void DropOn(QWidget* list, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(40, 40);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &drop);
}

void ClickCheck(COutputTargetList* list, TreeItem* item)
{
    ASSERT_NE(item, nullptr);
    const QRect check = list->GetCheckRect(item);
    ASSERT_FALSE(check.isEmpty());
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, check.topLeft() + QPoint(3, 8));
}

class MainRoad : public AppTest {
protected:
    void SetUp() override
    {
        ORVANE_REQUIRE_TOOL("ffmpeg", "ffmpeg");
        ORVANE_REQUIRE_TOOL("osirrox", "xorriso");
        root_ = dir_.Path();
        for (const char* sub : {"src", "out", "drive", "cache", "state", "cwd"})
            fs::create_directories(root_ / sub);
        setenv("ORVANE_EMULATED_RECORDER", (root_ / "drive").c_str(), 1);
        setenv("ORVANE_EMULATED_RECORDER_INSTANT", "1", 1);
        setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
        // No "Media" folder where the program runs.
        previousCwd_ = fs::current_path();
        fs::current_path(root_ / "cwd");
        g_strProgramFolder = QString::fromStdString(orvane::test::BinDir());
        ASSERT_EQ(Shell("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                        "testsrc=size=720x576:rate=25:duration=2 -f lavfi -i "
                        "sine=frequency=440:duration=2:sample_rate=48000 -c:v mpeg2video -c:a mp2 " +
                        Quote(root_ / "src" / "clip.mpg"))
                      .status,
                  0);
        dir_.File("src/album/notes.txt", 3000);
        dir_.File("src/album/inner/data.bin", 70000);
    }
    void TearDown() override
    {
        if (!previousCwd_.empty())
            fs::current_path(previousCwd_);
        unsetenv("ORVANE_EMULATED_RECORDER");
        unsetenv("ORVANE_EMULATED_RECORDER_INSTANT");
    }

    bool WaitJobEnd(CMainDlg& main)
    {
        return PumpUntil([&] { return !main.JobActive(); }, 120000);
    }
    QString Status(CMainDlg& main) { return main.StatusLine()->text(); }

    ScratchDir dir_;
    fs::path root_;
    fs::path previousCwd_;
    ScriptedBoxes boxes_;
};

TEST_F(MainRoad, ConvertCopyImageBurnAndAbort)
{
    CMainDlg main;
    main.show();
    FixedFolder picker;
    picker.folder = QString::fromStdString((root_ / "out").string());
    main.Targets()->SetFolderPicker(&picker);
    CFileListTree* files = main.Files();
    EXPECT_EQ(files->GetEntryCount(), 0);
    EXPECT_TRUE(main.CreateButton()->isVisible());
    EXPECT_FALSE(main.AbortButton()->isVisible());

    // Drop the clip and the folder: the controls are off for the batch, then on again.
    DropOn(files, {QUrl::fromLocalFile(QString::fromStdString((root_ / "src" / "clip.mpg").string())),
                   QUrl::fromLocalFile(QString::fromStdString((root_ / "src" / "album").string()))});
    ASSERT_TRUE(PumpUntil([&] { return files->BatchRunning(); }, 2000) || files->GetEntryCount() > 0);
    ASSERT_TRUE(PumpUntil([&] { return !files->BatchRunning(); }, 60000));
    EXPECT_TRUE(main.Commands()->isEnabled());
    EXPECT_TRUE(main.CreateButton()->isEnabled());
    // The clip, the folder and everything inside it.
    ASSERT_EQ(files->GetEntryCount(), 5);
    CMediaItem* clip = files->Entries()[0];
    EXPECT_EQ(clip->fileName, fs::path("clip.mpg"));
    EXPECT_EQ(clip->status, orvane::conversion::MEDIA_NEEDS_CONVERSION);

    // Its convert button opens the conversion dialog; Convert, the end box answered, Close.
    bool convertPressed = false;
    WhenShown<CConvertVideoDlg> converter([&](CConvertVideoDlg* dlg) {
        if (!convertPressed) {
            QTest::mouseClick(dlg->Button(CConvertVideoDlg::kConvertId), Qt::LeftButton);
            convertPressed = true;
            return false;
        }
        if (boxes_.Count(106) == 0 || !dlg->Button(CConvertVideoDlg::kCloseId)->isVisible())
            return false;
        QTest::mouseClick(dlg->Button(CConvertVideoDlg::kCloseId), Qt::LeftButton);
        return true;
    });
    const QPoint button(350, 3 + 8);
    QTest::mouseMove(files, button);
    QTest::mousePress(files, Qt::LeftButton, Qt::NoModifier, button);
    QTest::mouseRelease(files, Qt::LeftButton, Qt::NoModifier, button);
    ASSERT_EQ(converter.done, 1);
    EXPECT_EQ(clip->fileName, fs::path("clip_c.avi"));
    EXPECT_TRUE(fs::exists(root_ / "src" / "clip_c.avi"));
    EXPECT_EQ(files->RowOf(clip)->text, QStringLiteral("clip_c.avi"));

    // The folder target: the picker answers, the gauge shows the folder's volume.
    ClickCheck(main.Targets(), main.Targets()->FolderItem());
    EXPECT_EQ(picker.asked, 1);
    ASSERT_NE(main.ChosenTarget(), nullptr);
    EXPECT_GT(main.Gauge()->Range(), 0u);

    // CREATE, copy: the copy-or-image box asks; while it waits, a box a worker posts is still
    // shown (the box's own loop delivers it).
    std::thread poster([] { PostMessageBoxText(109); });
    poster.join();
    int boxesBefore = 0;
    WhenShown<CBurnMethodBox> copyAnswer([&](CBurnMethodBox* box) {
        if (boxes_.Count(109) == 0)
            return false;
        boxesBefore = static_cast<int>(boxes_.shown.size());
        QTest::mouseClick(box->Button(1032), Qt::LeftButton);
        return true;
    });
    QTest::mouseClick(main.CreateButton(), Qt::LeftButton);
    ASSERT_EQ(copyAnswer.done, 1);
    EXPECT_GE(boxesBefore, 1);
    EXPECT_FALSE(main.CreateButton()->isVisible());
    EXPECT_TRUE(main.AbortButton()->isVisible());
    EXPECT_FALSE(main.Targets()->isEnabled());
    EXPECT_FALSE(main.Commands()->isEnabled());
    ASSERT_TRUE(WaitJobEnd(main));
    EXPECT_EQ(Status(main), TableText(109));
    EXPECT_TRUE(main.CreateButton()->isVisible() && main.CreateButton()->isEnabled());
    EXPECT_FALSE(main.AbortButton()->isVisible());
    EXPECT_TRUE(main.Targets()->isEnabled());
    EXPECT_TRUE(main.ProgressDialog()->CloseButton()->isVisible());
    EXPECT_EQ(ReadAll(root_ / "out" / "clip_c.avi"), ReadAll(root_ / "src" / "clip_c.avi"));
    EXPECT_TRUE(SameTree(root_ / "src" / "album", root_ / "out" / "album"));
    fs::remove_all(root_ / "out");
    fs::create_directories(root_ / "out");

    // CREATE, data image: the speed dialog comes with its speed list off.
    WhenShown<CBurnMethodBox> imageAnswer([&](CBurnMethodBox* box) {
        QTest::mouseClick(box->Button(1012), Qt::LeftButton);
        return true;
    });
    bool speedListEnabled = true;
    WhenShown<CChooseDriveSpeedDlg> speedOk([&](CChooseDriveSpeedDlg* dlg) {
        speedListEnabled = dlg->SpeedList()->isEnabled();
        QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
        return true;
    });
    QTest::mouseClick(main.CreateButton(), Qt::LeftButton);
    ASSERT_EQ(imageAnswer.done, 1);
    ASSERT_EQ(speedOk.done, 1);
    EXPECT_FALSE(speedListEnabled);
    ASSERT_TRUE(WaitJobEnd(main));
    EXPECT_EQ(Status(main), TableText(117));
    {
        const std::string image = ReadAll(root_ / "out" / orvane::authoring::kDataImageName);
        const std::size_t preamble = orvane::authoring::PreambleLength(main.RecorderManager()->GetCompatibility());
        const std::size_t lead = 29 * orvane::testing::kRawBlock;
        ASSERT_GT(image.size(), lead + preamble);
        ASSERT_EQ((image.size() - lead - preamble) % orvane::testing::kRawBlock, 0u);
        const std::string user =
            UserData(image, lead + preamble, (image.size() - lead - preamble) / orvane::testing::kRawBlock);
        // The last eight sectors of the lead open the first block after the preamble.
        ASSERT_TRUE(Extract(user.substr(8 * 2048), root_ / "image.iso", root_ / "from-image"));
        EXPECT_EQ(ReadAll(root_ / "from-image" / "clip_c.avi"), ReadAll(root_ / "src" / "clip_c.avi"));
        EXPECT_TRUE(SameTree(root_ / "src" / "album", root_ / "from-image" / "album"));
        EXPECT_TRUE(fs::exists(root_ / "out" / orvane::authoring::kCueSheetName));
    }

    // CREATE on the emulated recorder: its entry under the disc item, the speed list on.
    const TargetEntry* recorder = nullptr;
    for (const auto& entry : main.Targets()->Entries())
        if (entry->kind == TargetEntry::kRecorder)
            recorder = entry.get();
    ASSERT_NE(recorder, nullptr) << "the emulated recorder is not listed";
    ClickCheck(main.Targets(), recorder->item);
    ASSERT_EQ(main.ChosenTarget(), recorder->record);
    EXPECT_EQ(main.Gauge()->Range(), 675000u);
    WhenShown<CChooseDriveSpeedDlg> burnSpeed([&](CChooseDriveSpeedDlg* dlg) {
        speedListEnabled = dlg->SpeedList()->isEnabled();
        QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
        return true;
    });
    QTest::mouseClick(main.CreateButton(), Qt::LeftButton);
    ASSERT_EQ(burnSpeed.done, 1);
    EXPECT_TRUE(speedListEnabled);
    ASSERT_TRUE(WaitJobEnd(main));
    EXPECT_EQ(Status(main), TableText(117));
    {
        std::map<int, std::pair<long, long>> tracks;
        std::istringstream layout(ReadAll(root_ / "drive" / "medium.layout"));
        for (std::string line; std::getline(layout, line);) {
            std::istringstream in(line);
            std::string word;
            int number = 0, session = 0;
            long pregap = 0, start = 0, length = 0;
            if (in >> word && word == "track" && in >> number >> session >> pregap >> start >> length)
                tracks[number] = {start, length};
        }
        ASSERT_EQ(tracks.size(), 2u);
        const std::string disc = ReadAll(root_ / "drive" / "disc.bin");
        const auto [start, length] = tracks[2];
        const std::size_t preamble = orvane::authoring::PreambleLength(main.RecorderManager()->GetCompatibility());
        const std::string track2 = disc.substr(static_cast<std::size_t>(start) * 2352, static_cast<std::size_t>(length) * 2352);
        const std::size_t blocks = (track2.size() - preamble) / orvane::testing::kRawBlock;
        ASSERT_GT(blocks, 0u);
        ASSERT_TRUE(Extract(UserData(track2, preamble, blocks), root_ / "disc.iso", root_ / "from-disc"));
        EXPECT_EQ(ReadAll(root_ / "from-disc" / "clip_c.avi"), ReadAll(root_ / "src" / "clip_c.avi"));
        EXPECT_TRUE(SameTree(root_ / "src" / "album", root_ / "from-disc" / "album"));
    }

    // ABORT right after an image job started: 120, and CREATE is back but off until the job's
    // threads have ended.
    ClickCheck(main.Targets(), main.Targets()->FolderItem());  // the folder again
    ASSERT_NE(main.ChosenTarget(), nullptr);
    ASSERT_FALSE(main.ChosenTarget()->recorder);
    fs::remove(root_ / "out" / orvane::authoring::kDataImageName);
    dir_.File("src/big.bin", 24 << 20);
    files->AddItem(root_ / "src" / "big.bin", false, u"", false);
    WhenShown<CBurnMethodBox> imageAgain([&](CBurnMethodBox* box) {
        QTest::mouseClick(box->Button(1012), Qt::LeftButton);
        return true;
    });
    WhenShown<CChooseDriveSpeedDlg> speedAgain([&](CChooseDriveSpeedDlg* dlg) {
        QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
        return true;
    });
    QTest::mouseClick(main.CreateButton(), Qt::LeftButton);
    ASSERT_TRUE(main.JobActive());
    QTest::mouseClick(main.AbortButton(), Qt::LeftButton);
    EXPECT_TRUE(main.CreateButton()->isVisible());
    EXPECT_FALSE(main.AbortButton()->isVisible());
    ASSERT_TRUE(main.JobActive());
    EXPECT_FALSE(main.CreateButton()->isEnabled());
    ASSERT_TRUE(WaitJobEnd(main));
    EXPECT_FALSE(main.DiscJob()->Running());
    EXPECT_TRUE(main.CreateButton()->isEnabled());
    EXPECT_EQ(Status(main), TableText(120));
    ASSERT_TRUE(PumpUntil([&] { return boxes_.Count(120) > 0; }, 5000));
    EXPECT_FALSE(fs::exists(root_ / "out" / orvane::authoring::kDataImageName));

    // CLOSE ends the window's loop with every thread joined.
    QTest::mouseClick(main.CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(main.DiscJob(), nullptr);
}

}  // namespace
