// The bitmap gauges: how many columns show the full picture for a part done, the range and
// position rules, 64-bit capacities, and the overflow gauge that the capacity gauge drives.

#include "ui/skin_progress.h"

#include "gui_test_app.h"
#include "solid_pixmap.h"

#include <QImage>

#include <cstdint>

using namespace orvane::ui;

namespace {

const QColor kFull(20, 40, 220);
const QColor kEmpty(255, 255, 255);

class GaugeTest : public GuiTest {
protected:
    CSkinProgress* MakeGauge(int x, int y, int width)
    {
        auto* gauge = new CSkinProgress(x, y, Solid(width, 20, kFull), Solid(width, 20, kEmpty), &window_);
        gauge->Reset();
        return gauge;
    }

    // The number of leading columns painted from the full picture; fails when the columns after
    // them are not all from the empty picture.
    static int FullColumns(CSkinProgress& gauge)
    {
        const QImage image = gauge.grab().toImage();
        int columns = 0;
        while (columns < image.width() && image.pixelColor(columns, 10) == kFull)
            ++columns;
        for (int x = columns; x < image.width(); ++x) {
            EXPECT_EQ(image.pixelColor(x, 10), kEmpty) << "column " << x;
            EXPECT_EQ(image.pixelColor(x, 0), kEmpty) << "column " << x;
        }
        if (columns > 0) {
            EXPECT_EQ(image.pixelColor(columns - 1, 19), kFull);
        }
        return columns;
    }

    QWidget window_;
};

TEST_F(GaugeTest, FillsColumnsByThePartDone)
{
    const struct {
        std::uint64_t range, position;
        int columns;
    } cases[] = {
        {1000, 0, 0},
        {1'000'000, 1, 5},  // anything above 0 shows at least 5 columns
        {1000, 500, 259},   // 5 + 508 x 0.5
        {1000, 999, 512},   // 5 + 508 x 0.999 = 512.49
        {1000, 1000, 518},
        {1000, 1700, 518},
        // Capacities in KB beyond 32 bits: 6 TB and 4 TB plus a little.
        {6'000'000'000, 3'000'000'000, 259},
        {(std::uint64_t{1} << 32) + 1000, std::uint64_t{1} << 32, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " of " << c.range);
        CSkinProgress* gauge = MakeGauge(17, 442, 518);
        gauge->SetRange(c.range);
        gauge->SetPos(c.position);
        EXPECT_EQ(gauge->FilledWidth(), c.columns);
        EXPECT_EQ(FullColumns(*gauge), c.columns);
        delete gauge;
    }
}

TEST_F(GaugeTest, RangeAndPositionRules)
{
    CSkinProgress* gauge = MakeGauge(47, 457, 345);
    EXPECT_EQ(gauge->geometry(), QRect(47, 457, 345, 20));

    // Before any range a position changes nothing.
    gauge->SetPos(10);
    EXPECT_EQ(gauge->Fraction(), 0);
    EXPECT_EQ(FullColumns(*gauge), 0);

    // A new range keeps the part done until the next position.
    gauge->SetRange(200);
    gauge->SetPos(100);
    gauge->SetRange(1000);
    EXPECT_EQ(gauge->Fraction(), 0.5);
    EXPECT_EQ(FullColumns(*gauge), 5 + 335 / 2);
    gauge->SetPos(100);
    EXPECT_EQ(FullColumns(*gauge), static_cast<int>(335 * 0.1 + 5));

    // Back to 0 after a range of 0: the position is ignored again.
    gauge->SetRange(0);
    gauge->SetPos(1000);
    EXPECT_EQ(gauge->Fraction(), 0.1);

    // Reset empties the gauge and puts it back in its place.
    gauge->move(0, 0);
    gauge->Reset();
    EXPECT_EQ(gauge->geometry(), QRect(47, 457, 345, 20));
    EXPECT_EQ(FullColumns(*gauge), 0);
}

TEST_F(GaugeTest, CapacityGaugeDrivesTheOverflowGauge)
{
    CSkinProgress* capacity = MakeGauge(17, 442, 518);
    auto* overflow = new COverflowGauge(537, 442, Solid(88, 20, kFull), Solid(88, 20, kEmpty), &window_);
    overflow->Reset();
    overflow->SetRange(10);
    capacity->m_linked = overflow;
    capacity->SetRange(100'000);
    window_.show();

    const struct {
        std::uint64_t position;  // of 100'000
        int overflow;
    } cases[] = {
        // clang-format off
        {50'000, 0}, {100'000, 0},
        {100'500, 1},   // 0.5 % over is raised to 1
        {101'000, 1}, {103'500, 3},
        {110'000, 10}, {150'000, 10}, {1'000'000, 10},
        {99'000, 0},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        capacity->SetPos(c.position);
        QCoreApplication::processEvents();
        EXPECT_EQ(capacity->OverflowValue(), c.overflow);
        EXPECT_DOUBLE_EQ(overflow->Fraction(), c.overflow / 10.0);
        EXPECT_EQ(FullColumns(*capacity), c.position >= 100'000 ? 518 : static_cast<int>(508 * (c.position / 100'000.0) + 5));
        const int columns = c.overflow == 0 ? 0 : c.overflow == 10 ? 88
                                                                   : static_cast<int>(78 * (c.overflow / 10.0) + 5);
        EXPECT_EQ(FullColumns(*overflow), columns);
    }
    window_.hide();
}

}  // namespace
