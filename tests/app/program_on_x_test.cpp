// The program itself on an X display (Xvfb, xcb), started as the README's command starts it and
// from a folder holding "Media": its window has the caption and the background's size, and it
// ends with status 0, as on CLOSE, however it is asked to end: a real click on CLOSE (xdotool),
// its window destroyed by another program, SIGTERM, SIGINT or SIGHUP, also while a box of its own
// is open or a conversion runs (whose work folder goes with it), and SIGTERM after SIGTERM while it
// ends; every one of its threads holds the stop signals (only the window's loop reads them), and
// the browser HELP starts begins with none of them held. At its start it removes the work folder a
// killed run left behind. It comes up on X also when the platform its desktop names can't start.
// That the "Media" files are listed is checked where the list can be read, in the main window's
// own tests.

#include "test_util.h"
#include "ui/skin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ProgramOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xauth", "xdotool", "ffmpeg"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                if (std::getenv("CI") != nullptr)
                    FAIL() << tool << " is not installed (scripts/deps.sh installs it)";
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        static int argc = 1;
        static char name[] = "program_on_x_test";
        static char* argv[] = {name, nullptr};
        static QGuiApplication app(argc, argv);
        ASSERT_TRUE(work_.isValid());
        ASSERT_TRUE(QDir(work_.path()).mkpath(QStringLiteral("Media")));
    }

    // Runs the program in the work folder on a display of its own and ends it by `action`; what
    // the script reported. `platforms` is the program's QT_QPA_PLATFORM; a Wayland display it
    // may look for is none, even on a developer's Wayland desktop: its runtime folder (where
    // Wayland's sockets are) is an empty one of its own.
    QString Run(const QString& action, const QString& platforms = QStringLiteral("xcb"))
    {
        const QString runtime = work_.filePath(QStringLiteral("runtime"));
        EXPECT_TRUE(QDir().mkpath(runtime));
        EXPECT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("PLATFORMS"), platforms);
        env.remove(QStringLiteral("WAYLAND_SOCKET"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), work_.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), work_.filePath(QStringLiteral("state")));
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QString::fromStdString(orvane::test::SourceDir() + "/scripts/with-xvfb.sh"),
                  {QStringLiteral("--screen"), QStringLiteral("1280x1024x24"), QStringLiteral("bash"),
                   QString::fromStdString(orvane::test::SourceDir() + "/tests/app/program_on_x.sh"),
                   QString::fromStdString(orvane::test::BinDir() + "/orvane-creator"), work_.path(), action});
        // Generous: the script's own waits let a busy machine take its time.
        EXPECT_TRUE(run.waitForFinished(600'000));
        const QString output = QString::fromLocal8Bit(run.readAll());
        EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("caption: ORVANE creator 1.0\n"))) << output.toStdString();
        const QSize background = orvane::ui::SkinImage(158).size();
        EXPECT_TRUE(output.contains(QStringLiteral("size: %1x%2\n").arg(background.width()).arg(background.height())))
            << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("status: 0\n"))) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("still running"))) << output.toStdString();
        // Input meant for the main window would have gone to the splash.
        EXPECT_FALSE(output.contains(QStringLiteral("the splash stayed"))) << output.toStdString();
        // Every thread holds the stop signals, the window system's and the workers' alike: only
        // the window's loop reads them.
        int reports = 0;
        for (auto it = ThreadReport().globalMatch(output); it.hasNext(); ++reports) {
            const QRegularExpressionMatch report = it.next();
            EXPECT_EQ(report.captured(1).toInt(), 0) << output.toStdString();
            EXPECT_GT(report.captured(2).toInt(), 1) << output.toStdString();
        }
        EXPECT_GE(reports, 1) << output.toStdString();
        return output;
    }

    static const QRegularExpression& ThreadReport()
    {
        static const QRegularExpression report(QStringLiteral("threads open to stop signals: (\\d+) of (\\d+)\n"));
        return report;
    }

    // The work folders of the conversions in the cache folder.
    QStringList ConversionFolders() const
    {
        return QDir(work_.filePath(QStringLiteral("cache/orvane-creator")))
            .entryList({QStringLiteral("conv-*")}, QDir::Dirs | QDir::Hidden);
    }

    QTemporaryDir work_;
};

TEST_F(ProgramOnX, StartsWithItsCaptionAndSizeAndEndsAsOnCloseHoweverAsked)
{
    QFile(work_.filePath(QStringLiteral("Media/clip.avi"))).open(QIODevice::WriteOnly);
    // A work folder of a run that was killed: the id in its name is of a process that has ended.
    QProcess ended;
    ended.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    ASSERT_TRUE(ended.waitForFinished());
    const QString endedId = QString::fromLatin1(ended.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(endedId.isEmpty());
    const QString abandoned = work_.filePath(QStringLiteral("cache/orvane-creator/disc-job-%1-Ab3xYz").arg(endedId));

    for (const QString& action : {QStringLiteral("close"), QStringLiteral("windowclose"), QStringLiteral("TERM"),
                                  QStringLiteral("INT"), QStringLiteral("HUP"), QStringLiteral("box-TERM"),
                                  QStringLiteral("TERM-TERM")}) {
        SCOPED_TRACE(action.toStdString());
        ASSERT_TRUE(QDir().mkpath(abandoned));
        const QString output = Run(action);
        if (action == QStringLiteral("box-TERM")) {
            EXPECT_TRUE(output.contains(QStringLiteral("windows: 2\n"))) << output.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(abandoned));
    }
}

// A desktop that names Wayland as the platform while no compositor answers, or without Qt's
// plugin for the platform it names: the program comes up on the X display all the same, and says
// so in one line of its own rather than in the words of Qt's plugins.
TEST_F(ProgramOnX, ComesUpOnXWhenThePlatformTheDesktopNamesCantStart)
{
    for (const QString& platforms : {QStringLiteral("wayland"), QStringLiteral("no-such-platform")}) {
        SCOPED_TRACE(platforms.toStdString());
        const QString output = Run(QStringLiteral("close"), platforms);
        const QString said = QStringLiteral("orvane-creator: the window system QT_QPA_PLATFORM names, %1, can't "
                                            "start: showing the windows on X\n")
                                 .arg(platforms);
        EXPECT_EQ(output.count(said), 1) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("qt.qpa"))) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("wl_display"))) << output.toStdString();
    }
    // Where the named platform starts, nothing is said of it.
    EXPECT_FALSE(Run(QStringLiteral("close"), QStringLiteral("xcb")).contains(QStringLiteral("orvane-creator:")));
}

TEST_F(ProgramOnX, ASignalDuringAConversionLeavesNothingOfIt)
{
    // A clip the player can't play, long enough that its conversion is still running when the
    // signal comes.
    const QString clip = work_.filePath(QStringLiteral("Media/clip.mpg"));
    QProcess make;
    make.start(QStringLiteral("ffmpeg"),
               {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=720x576:rate=25:duration=60"),
                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("sine=frequency=440:duration=60:sample_rate=48000"), QStringLiteral("-c:v"),
                QStringLiteral("mpeg2video"), QStringLiteral("-c:a"), QStringLiteral("mp2"), clip});
    ASSERT_TRUE(make.waitForFinished(120'000));
    ASSERT_EQ(make.exitCode(), 0);

    const QString output = Run(QStringLiteral("convert-TERM"));
    EXPECT_TRUE(output.contains(QStringLiteral("converting\n"))) << output.toStdString();
    // Counted again while the conversion's threads run.
    EXPECT_EQ(output.count(ThreadReport()), 2) << output.toStdString();
    EXPECT_TRUE(ConversionFolders().isEmpty()) << ConversionFolders().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(QDir(work_.filePath(QStringLiteral("Media"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("clip.mpg")});
}

TEST_F(ProgramOnX, TheBrowserHelpStartsTakesTheStopSignals)
{
    // The program holds the stop signals for its own loop; the browser it starts must not inherit
    // that, or it outlives a kill, a closed terminal and a logout.
    const QString output = Run(QStringLiteral("help-TERM"));
    const QRegularExpressionMatch browser =
        QRegularExpression(QStringLiteral("browser blocked: ([0-9a-f]+)\n")).match(output);
    const QRegularExpressionMatch plain =
        QRegularExpression(QStringLiteral("plain blocked: ([0-9a-f]+)\n")).match(output);
    ASSERT_TRUE(browser.hasMatch()) << output.toStdString();
    ASSERT_TRUE(plain.hasMatch()) << output.toStdString();
    EXPECT_EQ(browser.captured(1).toStdString(), plain.captured(1).toStdString()) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("browser opened: file://"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("/help/index.htm\n"))) << output.toStdString();
}

}  // namespace
