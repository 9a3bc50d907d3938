// The kit's gallery under real input on an X display (Xvfb, xcb): a wheel notch over the
// compilation-style list scrolls one row, a click on a choice moves the mark and clears the
// partner's, a pointer resting on a row shows its tooltip and the tooltip follows it to another
// row, a double click on an expand box toggles it twice, the buttons and command rows open their
// message boxes. The checks run in the ui-kit-demo driver on its own display; this test starts it
// and reads its verdict.

#include "test_util.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(KitDemoOnX, RealWheelClicksAndHoverDriveTheLists)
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
                {QStringLiteral("--screen"), QStringLiteral("1280x1024x24"),
                 QString::fromStdString(orvane::test::BinDir() + "/ui-kit-demo"), QStringLiteral("--probe")});
    ASSERT_TRUE(probe.waitForFinished(120'000));
    const QByteArray output = probe.readAll();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("FAILED")) << output.toStdString();
    for (const char* step : {"ok: one notch down scrolled one row", "ok: the click chose row 2",
                             "ok: the tooltip shows row 5", "ok: the tooltip followed to row 7",
                             "ok: the double click toggled the expand box twice",
                             "ok: kit-demo-box-yesno: the box showed text 123 and was answered"})
        EXPECT_TRUE(output.contains(step)) << step << "\n"
                                           << output.toStdString();
}

}  // namespace
