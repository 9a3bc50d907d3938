// On a real X display (Xvfb, the xcb platform) a skinned window's corners let the desktop through,
// real input (xdotool) drags the window and lights and clicks its buttons, and a box stays above
// a window that came up after it. The checks run in the ui-shots driver on its own display; this
// test starts it and reads its verdict.

#include "driver_probe_on_x.h"

#include <gtest/gtest.h>

namespace {

using SkinOnX = orvane::test::DriverProbeOnX;

TEST_F(SkinOnX, CornersShowTheDesktopAndRealInputDragsAndClicks)
{
    const QByteArray output = Probe(QStringLiteral("ui-shots"), QStringLiteral("1024x768x24"));
    EXPECT_TRUE(output.contains("ok: the click answered OK")) << output.toStdString();
    EXPECT_TRUE(output.contains("ok: the box stayed above the window that came up after it")) << output.toStdString();
}

}  // namespace
