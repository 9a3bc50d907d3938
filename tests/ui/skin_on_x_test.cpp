// On a real X display (Xvfb, the xcb platform) a skinned window's corners let the desktop through,
// real input (xdotool) drags the window and lights and clicks its buttons, and a box stays above
// a window that came up after it. The checks run in the ui-shots driver on its own display; this
// test starts it and reads its verdict.

#include "test_util.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(SkinOnX, CornersShowTheDesktopAndRealInputDragsAndClicks)
{
    const bool ci = std::getenv("CI") != nullptr;
    for (const char* tool : {"Xvfb", "xauth", "xdotool"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            if (ci)
                FAIL() << tool << " is not installed (scripts/deps.sh installs it)";
            GTEST_SKIP() << tool << " is not installed";
        }
    }
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // In the sanitizer build: the xcb platform's session-bus connection is never freed.
    env.insert(QStringLiteral("LSAN_OPTIONS"),
               QString::fromStdString("suppressions=" + orvane::test::SourceDir() + "/tests/ui/x_session_lsan.supp"));
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QString::fromStdString(orvane::test::SourceDir() + "/scripts/with-xvfb.sh"),
                {QStringLiteral("--screen"), QStringLiteral("1024x768x24"),
                 QString::fromStdString(orvane::test::BinDir() + "/ui-shots"), QStringLiteral("--probe")});
    ASSERT_TRUE(probe.waitForFinished(120'000));
    const QByteArray output = probe.readAll();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("FAILED")) << output.toStdString();
    EXPECT_TRUE(output.contains("ok: the click answered OK")) << output.toStdString();
    EXPECT_TRUE(output.contains("ok: the box stayed above the window that came up after it")) << output.toStdString();
}

}  // namespace
