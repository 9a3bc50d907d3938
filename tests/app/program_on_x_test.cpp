// The program itself on an X display (Xvfb, xcb), started as the README's command starts it and
// from a folder holding "Media": its window has the caption and the background's size, and it
// ends with status 0, as on CLOSE, however it is asked to end: a real click on CLOSE (xdotool),
// its window destroyed by another program, SIGTERM, SIGINT or SIGHUP, also while a box of its own
// is open. At its start it removes the work folder a killed run left behind. That the "Media"
// files are listed is checked where the list can be read, in the main window's own tests.

#include "ui/skin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ProgramOnX, StartsWithItsCaptionAndSizeAndEndsAsOnCloseHoweverAsked)
{
    for (const char* tool : {"xvfb-run", "xdotool"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            if (std::getenv("CI") != nullptr)
                FAIL() << tool << " is not installed (scripts/deps.sh installs it)";
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    int argc = 1;
    char name[] = "program_on_x_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const QSize background = SkinImage(158).size();
    ASSERT_FALSE(background.isEmpty());

    QTemporaryDir work;
    ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("Media")));
    QFile(work.filePath(QStringLiteral("Media/clip.avi"))).open(QIODevice::WriteOnly);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), work.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), work.filePath(QStringLiteral("state")));
    // In the sanitizer build: the xcb platform's session-bus connection is never freed.
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=" ORVANE_SOURCE_DIR "/tests/ui/x_session_lsan.supp"));
    // A work folder of a run that was killed: the id in its name is of a process that has ended.
    QProcess ended;
    ended.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    ASSERT_TRUE(ended.waitForFinished());
    const QString endedId = QString::fromLatin1(ended.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(endedId.isEmpty());
    const QString abandoned = work.filePath(QStringLiteral("cache/orvane-creator/disc-job-%1-Ab3xYz").arg(endedId));

    for (const QString& action : {QStringLiteral("close"), QStringLiteral("windowclose"), QStringLiteral("TERM"),
                                 QStringLiteral("INT"), QStringLiteral("HUP"), QStringLiteral("box-TERM")}) {
        SCOPED_TRACE(action.toStdString());
        ASSERT_TRUE(QDir().mkpath(abandoned));
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("xvfb-run"),
                  {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"),
                   QStringLiteral("bash"), QStringLiteral(ORVANE_SOURCE_DIR "/tests/app/program_on_x.sh"),
                   QStringLiteral(ORVANE_BIN_DIR "/orvane-creator"), work.path(), action});
        ASSERT_TRUE(run.waitForFinished(120'000));
        const QString output = QString::fromLocal8Bit(run.readAll());
        EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("caption: ORVANE creator 1.0\n"))) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("size: %1x%2\n").arg(background.width()).arg(background.height())))
            << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("status: 0\n"))) << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("still running"))) << output.toStdString();
        if (action == QStringLiteral("box-TERM")) {
            EXPECT_TRUE(output.contains(QStringLiteral("windows: 2\n"))) << output.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(abandoned));
    }
}

} // namespace
