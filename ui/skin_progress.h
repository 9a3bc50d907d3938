#pragma once
// Gauges drawn from two pictures of the same size: the full picture shows the part done, the empty
// picture the rest.
//
// The main window's capacity gauge shows how much of the target the compilation fills. A second,
// small gauge linked to it shows by how much the compilation exceeds the target: 0 up to 100 %,
// above it one step per whole percent over, at least 1 and at most 10. Capacities are 64-bit KB
// counts, so targets of any size fill the gauge correctly.

#include <QPixmap>
#include <QWidget>

#include <cstdint>

namespace orvane::ui {

class CSkinProgress : public QWidget {
public:
    // The gauge goes to (x, y) of its parent with the empty picture's size when reset.
    CSkinProgress(int x, int y, const QPixmap& full, const QPixmap& empty, QWidget* parent = nullptr);
    ~CSkinProgress() override;

    // Places and sizes the gauge and empties it.
    void Reset();
    // Stores the range; the part done stays as it was.
    void SetRange(std::uint64_t range);
    // The part done becomes position / range, drawn at once; nothing happens while the range is 0.
    void SetPos(std::uint64_t position);

    double Fraction() const { return fraction_; }
    std::uint64_t Range() const { return range_; }
    // The number of columns, from the left, that show the full picture.
    int FilledWidth() const;
    // The value the linked gauge gets: 0 up to a fraction of 1, else 1 to 10 for the part above 1
    // (in hundredths, at least 1, at most 10).
    int OverflowValue() const;

    // The gauge that shows the overflow of this one, or none; set by the owner.
    CSkinProgress* m_linked = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void SetPosition(std::uint64_t position, bool now);

    QPixmap full_;
    QPixmap empty_;
    int x_ = 0;
    int y_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::uint64_t range_ = 0;
    double fraction_ = 0;
    bool leftToRight_ = false;
};

// The small gauge that shows how far its partner goes beyond the full mark.
class COverflowGauge : public CSkinProgress {
public:
    using CSkinProgress::CSkinProgress;
    ~COverflowGauge() override;
};

}  // namespace orvane::ui
