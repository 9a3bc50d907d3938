// The program itself on an X display (Xvfb, xcb), started as the README's command starts it and
// from a folder holding "Media": its window has the caption and the background's size, and a
// real click on CLOSE (xdotool) ends it with status 0. That the "Media" files are listed is
// checked where the list can be read, in the main window's own tests.

#include "ui/skin.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ProgramOnX, StartsWithItsCaptionAndSizeAndEndsOnClose)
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

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), work.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), work.filePath(QStringLiteral("state")));
    // In the sanitizer build: the xcb platform's session-bus connection is never freed.
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QStringLiteral("suppressions=" ORVANE_SOURCE_DIR "/tests/ui/x_session_lsan.supp"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("xvfb-run"),
              {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"),
               QStringLiteral("bash"), QStringLiteral(ORVANE_SOURCE_DIR "/tests/app/program_on_x.sh"),
               QStringLiteral(ORVANE_BIN_DIR "/orvane-creator"), work.path()});
    ASSERT_TRUE(run.waitForFinished(120'000));
    const QString output = QString::fromLocal8Bit(run.readAll());
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("caption: ORVANE creator 1.0\n"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("size: %1x%2\n").arg(background.width()).arg(background.height())))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("status: 0\n"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("still running"))) << output.toStdString();
}

} // namespace
