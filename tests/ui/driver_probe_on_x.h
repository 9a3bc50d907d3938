#pragma once
// For the tests whose checks run in a UI driver under real input: the driver's `--probe` on an X
// display of its own (Xvfb, the xcb platform, xdotool for the input), its verdict read back.

#include "test_util.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

namespace orvane::test {

class DriverProbeOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORVANE_REQUIRE_TOOL("Xvfb", "xvfb");
        ORVANE_REQUIRE_TOOL("xauth", "xauth");
        ORVANE_REQUIRE_TOOL("xdotool", "xdotool");
    }

    // Runs `driver --probe` (a program of the build) on a screen of `screen` ("WIDTHxHEIGHTxDEPTH")
    // and returns what it printed, once it has ended with status 0 and no check of it failed.
    static QByteArray Probe(const QString& driver, const QString& screen)
    {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(QString::fromStdString(SourceDir() + "/scripts/with-xvfb.sh"),
                    {QStringLiteral("--screen"), screen, QString::fromStdString(BinDir() + "/") + driver,
                     QStringLiteral("--probe")});
        EXPECT_TRUE(probe.waitForFinished(120'000));
        const QByteArray output = probe.readAll();
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
        EXPECT_FALSE(output.contains("FAILED")) << output.toStdString();
        return output;
    }
};

}  // namespace orvane::test
