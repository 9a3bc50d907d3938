// The small windows: the drive-speed dialog's results and keys, the progress dialog's states
// (hidden calls ignored, the program-wide last position, centring), the splash, the About box,
// the version text and the help page handed to a fake opener.

#include "app/about_dlg.h"
#include "app/choose_drive_speed_dlg.h"
#include "app/help_and_version.h"
#include "app/progress_dlg.h"
#include "app/splash_dlg.h"

#include "ui/hover_bitmap_button.h"
#include "ui/skin_progress.h"
#include "ui/string_table.h"

#include "../ui/gui_test_app.h"
#include "test_util.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace orvane::app;

namespace {

class Dialogs : public GuiTest {};

// Runs `dlg` modally and does `action` once it is up; returns the accepted flag.
bool RunSpeedDialog(CChooseDriveSpeedDlg& dlg, const std::function<void()>& action)
{
    bool ran = false;
    QTimer::singleShot(0, [&] {
        action();
        ran = true;
        if (dlg.isVisible())
            dlg.reject();
    });
    dlg.exec();
    EXPECT_TRUE(ran);
    return dlg.Accepted();
}

TEST_F(Dialogs, SpeedDialogOkWithTheSpeedListDisabled)
{
    CChooseDriveSpeedDlg dlg;
    dlg.DisableSpeedList();
    dlg.SetPreselectedCompatibility(2);
    const bool accepted = RunSpeedDialog(dlg, [&] {
        EXPECT_FALSE(dlg.SpeedList()->isEnabled());
        EXPECT_EQ(dlg.CompatibilityList()->GetSelection(), 2);
        EXPECT_EQ(dlg.CompatibilityList()->GetStateImage(dlg.CompatibilityList()->Choice(2)), 10);
        dlg.OkButton()->click();
    });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(dlg.GetSpeedIndex(), 0);
    EXPECT_EQ(dlg.GetCompatibilityIndex(), 2);
    EXPECT_EQ(dlg.OkButton()->geometry(), QRect(106, 136, 108, 30));
    EXPECT_EQ(dlg.CancelButton()->geometry(), QRect(227, 136, 108, 30));
}

TEST_F(Dialogs, SpeedDialogCancelEscapeAndCloseDoNotAcceptAndEnterDoesNothing)
{
    for (int preselected : {0, 1}) {
        CChooseDriveSpeedDlg dlg;
        dlg.SetPreselectedCompatibility(preselected);
        EXPECT_FALSE(RunSpeedDialog(dlg, [&] {
            EXPECT_TRUE(dlg.SpeedList()->isEnabled());
            EXPECT_EQ(dlg.GetCompatibilityIndex(), preselected);
            QTest::keyClick(&dlg, Qt::Key_Return);
            QTest::keyClick(&dlg, Qt::Key_Enter);
            EXPECT_TRUE(dlg.isVisible());
            QTest::keyClick(&dlg, Qt::Key_Escape);
            EXPECT_FALSE(dlg.isVisible());
        }));
    }
    CChooseDriveSpeedDlg cancelled;
    EXPECT_FALSE(RunSpeedDialog(cancelled, [&] { cancelled.CancelButton()->click(); }));
    CChooseDriveSpeedDlg closed;
    EXPECT_FALSE(RunSpeedDialog(closed, [&] { closed.close(); }));
}

// The last position is shared by every progress dialog of the program, so one test walks it.
TEST_F(Dialogs, ProgressDialogStates)
{
    EXPECT_EQ(CProgressDlg::LastPosition(), 9999);
    int aborts = 0;
    CProgressDlg dlg;
    dlg.SetAbortHandler([&] { ++aborts; });
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.Bar()->Fraction(), 0.3);
    EXPECT_EQ(dlg.TextLine()->text(), " ");
    EXPECT_EQ(dlg.TextLine()->geometry(), QRect(33, 75, 300, 16));

    // Hidden: range and position are ignored.
    dlg.SetRange(50);
    dlg.SetProgress(10);
    EXPECT_EQ(dlg.Bar()->Range(), 100u);
    EXPECT_EQ(dlg.BarDraws(), 0);
    EXPECT_EQ(CProgressDlg::LastPosition(), 9999);

    dlg.ShowCentred();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.Shown());
    const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
    EXPECT_LE((dlg.geometry().center() - centre).manhattanLength(), 2);
    EXPECT_TRUE(dlg.CancelButton()->isVisible());
    EXPECT_FALSE(dlg.CloseButton()->isVisible());

    dlg.SetProgress(0);  // the first percent is always drawn
    dlg.SetProgress(0);
    EXPECT_EQ(dlg.BarDraws(), 1);
    dlg.SetProgress(40);
    EXPECT_EQ(dlg.BarDraws(), 2);
    EXPECT_DOUBLE_EQ(dlg.Bar()->Fraction(), 0.4);
    dlg.SetText("writing");
    EXPECT_EQ(dlg.TextLine()->text(), "writing");
    dlg.CancelButton()->click();
    EXPECT_EQ(aborts, 1);

    // A job that failed or was interrupted: Close, and the bar where the job stopped.
    dlg.SetFinished(false);
    EXPECT_DOUBLE_EQ(dlg.Bar()->Fraction(), 0.4);
    EXPECT_FALSE(dlg.CancelButton()->isVisible());
    EXPECT_TRUE(dlg.CloseButton()->isVisible());
    // A job that completed: the bar full.
    dlg.SetFinished(true);
    EXPECT_DOUBLE_EQ(dlg.Bar()->Fraction(), 1.0);
    EXPECT_FALSE(dlg.CancelButton()->isVisible());
    EXPECT_TRUE(dlg.CloseButton()->isVisible());

    // Left open: the next job reports into it as it is, not centred again, Close still shown.
    dlg.move(5, 5);
    dlg.SetProgress(41);
    EXPECT_EQ(dlg.pos(), QPoint(5, 5));
    EXPECT_TRUE(dlg.CloseButton()->isVisible());

    // Close hides it; Escape and Enter don't.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    dlg.CloseButton()->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.Shown());
    const int draws = dlg.BarDraws();
    dlg.SetProgress(77);
    EXPECT_EQ(dlg.BarDraws(), draws);

    // The next job after Close: centred again, with Cancel; the same percent as last drawn isn't
    // drawn again.
    dlg.ShowCentred();
    EXPECT_LE((dlg.geometry().center() - centre).manhattanLength(), 2);
    EXPECT_TRUE(dlg.CancelButton()->isVisible());
    EXPECT_FALSE(dlg.CloseButton()->isVisible());
    dlg.SetProgress(41);
    EXPECT_EQ(dlg.BarDraws(), draws);
    EXPECT_EQ(CProgressDlg::LastPosition(), 41);
}

TEST_F(Dialogs, SplashAndAbout)
{
    CSplashDlg splash;
    EXPECT_FALSE(splash.Background().isNull());
    EXPECT_EQ(splash.size(), splash.Background().size());

    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), "About OrvaneCreator");
    EXPECT_FALSE(about.windowIcon().isNull());
    bool found = false;
    for (QLabel* label : about.findChildren<QLabel*>())
        found = found || label->text() == "OrvaneCreator Version 1.0";
    EXPECT_TRUE(found);
}

TEST_F(Dialogs, VersionTextAndHelpUrl)
{
    EXPECT_EQ(VersionBoxText(), "Orvane Creator version 1.0 (1.53i)");

    class Opener : public UrlOpener {
    public:
        bool Open(const QUrl& url) override
        {
            urls.push_back(url);
            return false;  // a missing page: nothing of ours to show
        }
        QList<QUrl> urls;
    } opener;
    OpenHelp(opener, "/opt/orvane creator");
    ASSERT_EQ(opener.urls.size(), 1);
    EXPECT_EQ(opener.urls[0].scheme(), "file");
    EXPECT_EQ(opener.urls[0].toLocalFile(), "/opt/orvane creator/help/index.htm");
}

TEST_F(Dialogs, HelpPageShipsInTheProgramFolder)
{
    QFile page(QString::fromStdString(orvane::test::BinDir() + "/help/index.htm"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(text.contains("lang=\"ja\""));
    // It speaks of the program's own texts: the three targets, the speed and the compatibility.
    for (const char* words : {"ファイルの保存", "KOL9用ディスク", "USBドライブ", "低速", "ノーマル互換"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words;
}

}  // namespace
