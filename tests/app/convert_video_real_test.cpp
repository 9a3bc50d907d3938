// The conversion dialog with the real converters: a 720 x 576 MPEG-2 clip made by the ffmpeg
// command-line tool becomes "<name>_c.avi" beside it, which conv-cli's check and ffprobe accept,
// with nothing temporary left; a cancel in the middle of a run leaves no output at all. A picture
// run shows one box whatever its end, and one that finds the disk full changes no file.

#include "app/convert_video_dlg.h"

#include "conversion/conv_core.h"
#include "conversion_test_util.h"
#include "platform/path_text.h"
#include "ui/hover_bitmap_button.h"
#include "ui/message_box.h"
#include "ui/skin_progress.h"

#include "../ui/gui_test_app.h"
#include "test_util.h"

#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <sstream>
#include <thread>

using namespace convdlgtest;
using namespace orvane::app;
using namespace orvane::conversion;

namespace {

// Runs a program and returns its standard output; exit status in *status.
std::string RunTool(const std::vector<std::string>& argv, int* status = nullptr)
{
    const orvane::test::ShellRun run = orvane::test::RunArgs(argv);
    if (status)
        *status = run.status;
    return run.out;
}

// Fixture that builds a real MPEG-2 source clip with ffmpeg and opens the dialog on it, so each
// test starts with the dialog shown and the entry marked as needing conversion.
class RealConversionTest : public GuiTest {
protected:
    void SetUp() override
    {
        // Both tools are needed: ffmpeg makes the source and ffprobe inspects the output. A
        // missing tool fails the test when the CI variable is set and skips it otherwise.
        for (const char* tool : {"ffmpeg", "ffprobe"}) {
            if (!orvane::test::HaveTool(tool)) {
                if (std::getenv("CI") != nullptr)
                    FAIL() << tool << " is not installed";
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        FillTextTable();
        source_ = scratch_ / "clip.mpg";
        int status = -1;
        // Two lavfi sources give a 2-second test pattern at 720 x 576, 25 fps, with a 440 Hz tone
        // at 48000 Hz, encoded as MPEG-2 video and MP2 audio; -nostdin keeps ffmpeg from reading
        // the terminal and -y overwrites any old clip.
        RunTool({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "testsrc=size=720x576:rate=25:duration=2", "-f", "lavfi", "-i",
                 "sine=frequency=440:duration=2:sample_rate=48000", "-c:v", "mpeg2video", "-c:a", "mp2",
                 source_.string()},
                &status);
        // Without a valid source every later check would be meaningless, so the test stops here.
        ASSERT_EQ(status, 0);
        entry_.kind = MEDIA_VIDEO;
        entry_.SetPath(source_);
        entry_.status = MEDIA_NEEDS_CONVERSION;
        // A marker size, so the cancel test can show that the entry was left untouched.
        entry_.sizeKB = 7;
        dlg_ = std::make_unique<CConvertVideoDlg>();
        dlg_->SetOwner(&owner_);
        dlg_->Open(&entry_);
        dlg_->show();
    }
    void TearDown() override
    {
        if (dlg_)
            dlg_->Release();
        // g_convCore is global, so the slowing hook from the cancel test must not reach later
        // tests.
        g_convCore.packetHook = nullptr;
    }

    // Names in the clip's folder.
    std::vector<std::string> FolderNames() const { return orvane::test::SortedNames(scratch_.Path()); }

    Scratch scratch_;
    fs::path source_;
    CMediaItem entry_;
    FakeOwner owner_;
    RecordedBoxes boxes_;
    std::unique_ptr<CConvertVideoDlg> dlg_;
};

TEST_F(RealConversionTest, AMpeg2ClipBecomesAPlayableAviBesideIt)
{
    dlg_->OnConvertButton();
    ASSERT_TRUE(WaitIdle(*dlg_, 300000));
    // A successful run shows exactly one box.
    EXPECT_EQ(boxes_.texts, std::vector<QString>{T(106)});

    const fs::path out = scratch_ / "clip_c.avi";
    ASSERT_TRUE(fs::exists(out));
    int status = -1;
    // conv-cli prints the kind, the verdict and a detail value. The verdict starts at -9 so that
    // output which cannot be parsed fails the MEDIA_MARGINAL check below.
    std::istringstream check(RunTool({orvane::test::BinDir() + "/conv-cli", "check", out.string()}, &status));
    std::string kind;
    int verdict = -9, detail = 0;
    check >> kind >> verdict >> detail;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(kind, "video");
    EXPECT_GE(verdict, MEDIA_MARGINAL);

    // The lowest constant-bit-rate preset with the smallest picture size: 256 wide, the height
    // from the clip's square pixels (204.8) made a multiple of 16.
    EXPECT_EQ(RunTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                       "stream=codec_name,width,height", "-of", "csv=p=0", out.string()}),
              "mpeg4,256,208\n");
    // The 48000 Hz source audio must come out resampled to 32000 Hz MP2.
    EXPECT_EQ(RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                       "stream=codec_name,sample_rate", "-of", "csv=p=0", out.string()}),
              "mp2,32000\n");

    // On success the entry moves to the new file: its status equals the verdict, and its size is
    // the file's bytes divided by 1024, rounded down.
    EXPECT_EQ(entry_.sourcePath, out);
    EXPECT_EQ(entry_.fileName, fs::path("clip_c.avi"));
    EXPECT_EQ(int(entry_.status), verdict);
    EXPECT_EQ(entry_.sizeKB, std::int64_t(fs::file_size(out) / 1024));
    EXPECT_EQ(dlg_->Result(), verdict);
    // Only the cache folder, the source and the new file may remain.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"cache", "clip.mpg", "clip_c.avi"}));
    EXPECT_TRUE(scratch_.CacheLeftovers().empty());
    // A relative path, so this checks that no temporary file by that name is left in the working
    // directory.
    EXPECT_FALSE(fs::exists("9812642_QK_TMP.avi"));
}

TEST_F(RealConversionTest, ACancelInTheMiddleLeavesNothing)
{
    // Slow the run down so there is a middle to cancel in.
    g_convCore.packetHook = [](CConvCore&) { std::this_thread::sleep_for(std::chrono::milliseconds(15)); };
    dlg_->OnConvertButton();
    // Waiting until more than 6% is done ensures the cancel arrives mid-run and not before work
    // has started.
    ASSERT_TRUE(PumpUntil([&] { return dlg_->ProgressBar()->Fraction() > 0.06; }, 300000));
    EXPECT_TRUE(dlg_->Button(CConvertVideoDlg::kCancelId)->isVisible());
    // Clicking the real button, not calling the handler, also tests the button's wiring.
    QTest::mouseClick(dlg_->Button(CConvertVideoDlg::kCancelId), Qt::LeftButton);
    ASSERT_TRUE(WaitIdle(*dlg_, 300000));

    EXPECT_EQ(boxes_.texts, std::vector<QString>{T(108)});
    EXPECT_EQ(entry_.sourcePath, source_);
    EXPECT_EQ(entry_.status, MEDIA_NEEDS_CONVERSION);
    EXPECT_EQ(entry_.sizeKB, 7);
    // A cancel yields -3 and leaves the entry's path, status and size as they were.
    EXPECT_EQ(dlg_->Result(), -3);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"cache", "clip.mpg"}));
    EXPECT_TRUE(scratch_.CacheLeftovers().empty());
}

class RealPictureConversionTest : public GuiTest {
protected:
    void SetUp() override
    {
        // Skips unless both ffprobe and ffmpeg are present.
        ORVANE_REQUIRE_TOOL("ffprobe", "ffmpeg");
        FillTextTable();
        fs::copy_file(fs::path(orvane::test::TestMediaDir()) / "pic.png", scratch_ / "photo.png");
        // junk.png is 100 bytes of 'j' and holds no picture. old.jpg is 100 bytes of 'o' and
        // stands for the user's own file, which later rows may target.
        WriteFile(scratch_ / "junk.png", 100, 'j');
        WriteFile(scratch_ / "old.jpg", 100, 'o');
    }

    std::vector<std::string> FolderNames() const { return orvane::test::SortedNames(scratch_.Path()); }

    Scratch scratch_;
    FakeOwner owner_;
    RecordedBoxes boxes_;
};

TEST_F(RealPictureConversionTest, EveryEndShowsOneBoxAndAFailureChangesNoFile)
{
    struct Row {
        const char* name;
        const char* source;
        const char* output;
        rlim_t room;  // the bytes a file may take; RLIM_INFINITY: no limit
        std::deque<int> answers;
        std::vector<QString> boxes;
        int notPlaced;  // why the output could not be created, told under 105 naming it, in a last box; or 0
        bool converted;
    };
    // The converting row must come last: it overwrites old.jpg, and every earlier row checks that
    // old.jpg still holds its 'o' bytes.
    const Row rows[] = {
        {"no picture in the file", "junk.png", "junk_c.jpg", RLIM_INFINITY, {}, {T(102)}, 0, false},
        {"too large for the target, over the user's file", "photo.png", "old.jpg", 1000, {orvane::ui::IDYES}, {T(194)}, 223, false},
        {"too large for the target, a new file", "photo.png", "photo_c.jpg", 1000, {}, {}, 223, false},
        {"converted over the user's file", "photo.png", "old.jpg", RLIM_INFINITY, {orvane::ui::IDYES}, {T(194), T(106)}, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The listing is taken per row, so a failed row must leave the folder exactly as the
        // earlier rows left it.
        const std::vector<std::string> before = FolderNames();
        const fs::path source = scratch_ / row.source, output = scratch_ / row.output;
        CMediaItem entry;
        entry.kind = MEDIA_PICTURE;
        entry.SetPath(source);
        entry.status = MEDIA_NEEDS_CONVERSION;
        entry.sizeKB = 1;
        CConvertVideoDlg dlg;
        dlg.SetOwner(&owner_);
        dlg.Open(&entry);
        dlg.show();
        // Typing the path into the edit field replaces the default output name.
        dlg.OutputEdit()->setText(orvane::platform::PathText(output));
        boxes_.texts.clear();
        // Queued answers feed the recorded boxes in order; IDYES accepts the overwrite prompt.
        boxes_.answers = row.answers;
        {
            // The size limit lives only inside this block, so it stops before the checks and the
            // next row; rows with RLIM_INFINITY set no limit.
            std::optional<orvane::test::FileSizeLimit> limit;
            if (row.room != RLIM_INFINITY)
                limit.emplace(row.room);
            dlg.OnConvertButton();
            ASSERT_TRUE(WaitIdle(dlg));
        }
        std::vector<QString> boxes = row.boxes;
        // The final error box is built with the same ListText call, a T(105) heading and one line
        // pairing the output path with the reason text.
        if (row.notPlaced)
            boxes.push_back(orvane::ui::CMessageBox::ListText(T(105), {{orvane::platform::PathText(output), T(row.notPlaced)}},
                                                              QString()));
        EXPECT_EQ(boxes_.texts, boxes);
        if (row.converted) {
            EXPECT_EQ(entry.sourcePath, output);
            // The converted picture must be an MJPEG stream of 320 x 200.
            EXPECT_EQ(RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of",
                               "csv=p=0", output.string()}),
                      "mjpeg,320,200\n");
        } else {
            EXPECT_EQ(entry.sourcePath, source);
            // The user's file must be byte-for-byte unchanged, even in rows that target a new
            // file.
            EXPECT_TRUE(ReadFile(scratch_ / "old.jpg") == std::string(100, 'o')) << "the user's file has changed";
            EXPECT_EQ(FolderNames(), before);
        }
        EXPECT_TRUE(scratch_.CacheLeftovers().empty());
        // Each row's dialog is released before the next row opens a new one.
        dlg.Release();
    }
}

}  // namespace
