// The kit's gallery under real input on an X display (Xvfb, xcb): a wheel notch over the
// compilation-style list scrolls one row, a click on a choice moves the mark and clears the
// partner's, a pointer resting on a row shows its tooltip and the tooltip follows it to another
// row, a double click on an expand box toggles it twice, the buttons and command rows open their
// message boxes. The checks run in the ui-kit-demo driver on its own display; this test starts it
// and reads its verdict.

#include "driver_probe_on_x.h"

#include <gtest/gtest.h>

namespace {

using KitDemoOnX = orvane::test::DriverProbeOnX;

TEST_F(KitDemoOnX, RealWheelClicksAndHoverDriveTheLists)
{
    const QByteArray output = Probe(QStringLiteral("ui-kit-demo"), QStringLiteral("1280x1024x24"));
    for (const char* step : {"ok: one notch down scrolled one row", "ok: the click chose row 2",
                             "ok: the tooltip shows row 5", "ok: the tooltip followed to row 7",
                             "ok: the double click toggled the expand box twice",
                             "ok: kit-demo-box-yesno: the box showed text 123 and was answered"})
        EXPECT_TRUE(output.contains(step)) << step << "\n"
                                           << output.toStdString();
}

}  // namespace
