// ui-kit-demo: one window with every control of the user-interface kit, its texts from the
// shipped text table: hover buttons that open each kind of message box, a compilation-style list
// with its scroll bar and tooltips, the command list, an output-style list with children, its
// scroll bar and tooltips, two partner choice lists and a third one, and the gauges.
//
//   ui-kit-demo                 shows the window until it is closed
//   ui-kit-demo --probe [OUTDIR]
//                               drives the window with real input (xdotool) on an X display and
//                               checks what it does: a wheel turn over the compilation list
//                               scrolls one row a notch, a click on a choice moves the mark (and
//                               clears the partner's), a pointer resting on a row shows that
//                               row's tooltip and the tooltip follows it to the next row, a
//                               double click on an expand box toggles it twice. With OUTDIR it
//                               saves a PNG at each step.
//
// Run the probe under scripts/with-xvfb.sh with QT_QPA_PLATFORM=xcb. Exit status 0 when every
// check passed, 1 otherwise, 2 on bad use.

#include "platform/app_messages.h"
#include "ui/balloon_tip.h"
#include "ui/choice_list.h"
#include "ui/drag_tree_list.h"
#include "ui/hover_bitmap_button.h"
#include "ui/message_box.h"
#include "ui/message_box_service.h"
#include "ui/skin.h"
#include "ui/skin_progress.h"
#include "ui/skin_scroll_bar.h"
#include "ui/skinned_dialog.h"
#include "ui/skinned_message_box_service.h"
#include "ui/string_table.h"

#include "probe_util.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <vector>

using orvane::platform::AppMessage;

using namespace orvane::ui;
using namespace probe;

namespace {

// Where the second panel (the conversion dialog's picture) starts in the window.
constexpr int kPanelX = 655;

// ---- The lists, as the program's windows configure them.

// The compilation list's look: names, a convert button picture, sizes; tooltips give the path.
class CompilationList : public CDragTreeList {
public:
    // The bar is the one KitDemo makes first; KitDemo later passes this list to the bar's own
    // Create, so each of the two holds the other.
    explicit CompilationList(CSkinScrollBar* bar) : CDragTreeList(bar, 148, 131, 131)
    {
        SetGeometry(ListGeometry::Compilation());
        SetKeepSelectionOnClick(false);
        // Both image lists are cut from the same skin picture into 55 by 15 cells, and
        // SetImageLists gets the list's own set and base set 0.
        ownImages_ = CImageList(SkinImage(131), 55, 15);
        BaseImageList(0) = CImageList(SkinImage(131), 55, 15);
        SetImageLists(&ownImages_, &BaseImageList(0));
    }
    int GetItemImage(const TreeItem* item) const override
    {
        // A row's picture is its data value when that is zero or more, and -1 otherwise. With
        // KitDemo's rows, i = 4 gives (4 % 3) * 3 = 3, and i = 0, 10 and 20 give -1.
        return item->data >= 0 ? static_cast<int>(item->data) : -1;
    }
    QRect GetHitRect(const TreeItem* item) const override
    {
        if (!IsValidItem(item) || !item->onScreen)
            return QRect();
        // The points are inclusive, so a row whose y is 0 takes clicks from y 3 to 19. The
        // rightmost 20 pixels of the list take none. Rows that are off screen or not valid give an
        // empty rect.
        return QRect(QPoint(0, item->y + 3), QPoint(width() - 20, item->y + 3 + 16));
    }
    QString GetItemToolTip(QPoint point) override
    {
        TreeItem* item = HitTest(point);
        // With no row under the point the text is empty. Otherwise it is the fixed folder plus the
        // row's text, which the probe rebuilds the same way to compare.
        return item != nullptr ? QStringLiteral("/home/user/Media/") + item->text : QString();
    }
};

// The command list: three commands run on the press.
class CommandList : public CDragTreeList {
public:
    // This list has no scroll bar, so nullptr goes where the other lists pass their bar.
    CommandList() : CDragTreeList(nullptr, 153, 150, 149)
    {
        SetGeometry(ListGeometry::Command());
        ownImages_ = CImageList(SkinImage(150), 16, 16);
        BaseImageList(0) = CImageList(SkinImage(149), 16, 16);
        SetImageLists(&ownImages_, &BaseImageList(0));
    }
    void Fill()
    {
        // The three pointers stay null until Fill runs. Until then GetItemImage gives -1 for every
        // row and a press opens no box.
        add = InsertItem(TableText(157), QString());
        remove = InsertItem(TableText(158), QString());
        clear = InsertItem(TableText(159), QString());
    }
    int GetItemImage(const TreeItem* item) const override
    {
        // Only the three command rows get pictures (cells 4, 6 and 7); any other row gets -1.
        return item == add ? 4 : item == remove ? 6
                             : item == clear    ? 7
                                                : -1;
    }
    QRect GetHitRect(const TreeItem* item) const override
    {
        if (!IsValidItem(item) || !item->onScreen)
            return QRect();
        // The list is created at (10, 100) in the window, so the probe's press at window point
        // (60, 133) reaches here as list point (50, 33), which is 27 plus 6 into a row's hit rect.
        return QRect(0, item->y + 27, width(), 16);
    }
    void OnLButtonDown(QPoint point) override
    {
        // The base list handles the press first. Only then is the row under the point looked up to
        // choose a box, and the box itself is deferred.
        CDragTreeList::OnLButtonDown(point);
        TreeItem* row = HitTest(point);
        if (row == add)
            BoxLater(176, MB_OKCANCEL);
        else if (row == remove)
            BoxLater(123, MB_YESNO);
        else if (row == clear)
            BoxLater(130, MB_YESNO);
    }

    // Opens the box after the press has been handled: a modal loop must not run inside a mouse
    // handler.
    void BoxLater(int textNumber, unsigned type)
    {
        // With this list as the timer's context, the box is not opened if the list is gone by the
        // next pass of the event loop.
        QTimer::singleShot(0, this, [textNumber, type] { AppMessageBoxText(textNumber, type); });
    }

    TreeItem* add = nullptr;
    TreeItem* remove = nullptr;
    TreeItem* clear = nullptr;
};

// The output target list: three fixed items with drives beneath two of them; one check mark.
class OutputList : public CDragTreeList {
public:
    // The list takes a scroll bar like the compilation list and uses the same image pair as the
    // command list.
    explicit OutputList(CSkinScrollBar* bar) : CDragTreeList(bar, 157, 150, 149)
    {
        SetGeometry(ListGeometry::Output());
        SetCheckClicks(true);
        ownImages_ = CImageList(SkinImage(150), 16, 16);
        BaseImageList(0) = CImageList(SkinImage(149), 16, 16);
        SetImageLists(&ownImages_, &BaseImageList(0));
    }
    void Fill()
    {
        // Fill keeps the three top rows for the picture, tooltip and check tests. The drive rows
        // are children of disc and usb and are not kept.
        folder = InsertItem(TableText(161), QString());
        disc = InsertItem(TableText(162), QString());
        usb = InsertItem(TableText(163), QString());
        InsertItem(QStringLiteral("/dev/sr0"), QString(), disc);
        InsertItem(QStringLiteral("/media/user/STICK"), QString(), usb);
        InsertItem(QStringLiteral("/media/user/CARD"), QString(), usb);
        // Only usb is opened here. This goes through the Expand override with kExpandExpand, so it
        // does not add to toggles.
        Expand(usb, kExpandExpand);
        RecalcLayout();
        Refresh();
    }
    int GetItemImage(const TreeItem* item) const override
    {
        // Only the three top rows get a picture (cells 8, 3 and 5); the drive rows get -1.
        return item == folder ? 8 : item == disc ? 3
                                : item == usb    ? 5
                                                 : -1;
    }
    // Every row, children included, shows state cell 9 except the one checked row, which shows 10.
    int GetStateImage(const TreeItem* item) const override { return item == checked ? 10 : 9; }
    QRect GetHitRect(const TreeItem* item) const override
    {
        if (!IsValidItem(item) || !item->onScreen)
            return QRect();
        return QRect(0, item->y + geometry_.topMargin, width(), 16);
    }
    QRect GetCheckRect(const TreeItem* item) const override
    {
        const QRect mark = CDragTreeList::GetCheckRect(item);
        // The base's check rect is kept at its left, top and bottom but stretched to the list's
        // last column, so a click anywhere right of the mark counts. An empty rect stays empty.
        return mark.isEmpty() ? mark : QRect(mark.topLeft(), QPoint(width() - 1, mark.bottom()));
    }
    // Only one row is checked at a time. A click on the checked row clears it, for example checked
    // == folder and a click on folder gives nullptr, while a click on usb moves the check to usb.
    void OnItemClicked(TreeItem* item) override { checked = checked == item ? nullptr : item; }
    QString GetItemToolTip(QPoint point) override
    {
        TreeItem* item = HitTest(point);
        // The two group rows and empty space give no tip. The folder row gives a fixed text, and
        // each drive row gives its path with fixed capacity and free figures on lines split by
        // "\r\n".
        if (item == nullptr || item == disc || item == usb)
            return QString();
        if (item == folder)
            return QStringLiteral("No Drive Selected");
        return item->text + QStringLiteral(" \r\nDrive Capacity %1KB\r\nDrive Free Space %2KB").arg(7864320).arg(5242880);
    }
    int Expand(TreeItem* item, int code) override
    {
        // Only toggle requests are counted. The probe sets toggles to 0 before its double click
        // and expects 2.
        if (code == kExpandToggle)
            ++toggles;
        return CDragTreeList::Expand(item, code);
    }

    TreeItem* folder = nullptr;
    TreeItem* disc = nullptr;
    TreeItem* usb = nullptr;
    TreeItem* checked = nullptr;
    // This counts kExpandToggle calls since the probe last reset it.
    int toggles = 0;
};

// ---- The window.

class KitDemo : public QWidget, public orvane::platform::AppMessageHandler {
public:
    // The window is a top-level widget with no frame, so the skin pictures draw all of it, close
    // and minimise buttons included.
    KitDemo() : QWidget(nullptr, Qt::FramelessWindowHint)
    {
        main_ = SkinPixmap(158);
        panel_ = SkinPixmap(182);
        // The width places the panel at kPanelX, and the height is the taller of the two pictures.
        // If main is 480 high and panel 520, the window is 520 high, and paintEvent fills what
        // main leaves bare.
        setFixedSize(kPanelX + panel_.width(), std::max(main_.height(), panel_.height()));
        setWindowTitle(QStringLiteral("ui-kit-demo"));
        setWindowIcon(SkinIcon());

        // The leading space matches what OnAppMessage writes. PlainText keeps table texts from
        // being read as rich text.
        status_ = new QLabel(QStringLiteral(" ") + TableText(109), this);
        status_->setTextFormat(Qt::PlainText);
        status_->setGeometry(5, 43, 300, 16);
        QPalette palette = status_->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Window, QColor(88, 104, 118));
        status_->setPalette(palette);
        // Without autoFillBackground the label would not paint its Window colour.
        status_->setAutoFillBackground(true);
        status_->setFont(CSkinnedDialog::MakeDialogFont(g_strDialogFont));

        // The main window's side: command list, output list, compilation list, gauges, buttons.
        commands_.Create(1001, this, 10, 100);
        // commands_ is a member object, not a pointer, so only Create and Fill are needed; Fill
        // runs after Create.
        commands_.Fill();

        // Order matters: the bar exists before the list that takes it, the list is created before
        // the bar's Create that takes the list, and raise keeps the bar above the list among
        // siblings.
        outputBar_ = std::make_unique<CSkinScrollBar>(SkinScrollBarImagesOnTrack(154));
        output_ = std::make_unique<OutputList>(outputBar_.get());
        output_->Create(1002, this, 10, 221);
        outputBar_->Create(1003, this, output_.get(), 133, 244);
        outputBar_->raise();
        output_->Fill();
        output_->SetToolTipsEnabled(true);

        filesBar_ = std::make_unique<CSkinScrollBar>(SkinScrollBarImagesOnTrack(137));
        files_ = std::make_unique<CompilationList>(filesBar_.get());
        files_->Create(1004, this, 170, 116);
        filesBar_->Create(1005, this, files_.get(), 617, 116);
        filesBar_->raise();
        // The 30 rows cycle through the ten names. i = 0 gives "01 autoexec.elf" at "1200 KB", and
        // i = 5 gives "06 interview.avi" at "7200 KB", which is the row the probe's tooltip check
        // expects.
        const char* names[] = {"autoexec.elf", "holiday.avi", "theme.mp3", "sunset.jpg", "clip.mpg",
                               "interview.avi", "march.mp3", "harbour.jpg", "birthday.mpg", "rain.mp3"};
        for (int i = 0; i < 30; ++i) {
            const QString name = QStringLiteral("%1 %2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(QLatin1String(names[i % 10]));
            // The last two arguments get the same value: -1 for every tenth row (i = 0, 10, 20),
            // else (i % 3) * 3. For example, i = 4 gives 3 and i = 5 gives 6.
            files_->InsertItem(name, QStringLiteral("%1 KB").arg(1200 * (i + 1)), i % 10 == 0 ? -1 : (i % 3) * 3, i % 10 == 0 ? -1 : (i % 3) * 3);
        }
        files_->SetToolTipsEnabled(true);
        files_->RegisterDropTarget();

        gauge_ = new CSkinProgress(17, 442, SkinPixmap(134), SkinPixmap(135), this);
        overflow_ = new COverflowGauge(537, 442, SkinPixmap(177), SkinPixmap(178), this);
        // The main gauge is given the overflow gauge through m_linked before both are reset and
        // their ranges set.
        gauge_->m_linked = overflow_;
        gauge_->Reset();
        overflow_->Reset();
        overflow_->SetRange(10);
        gauge_->SetRange(700'000);
        // 434,000 of 700,000 fills the gauge to 0.62.
        gauge_->SetPos(434'000);

        // CREATE opens the burn-method box. The other boxes go through AppMessageBoxText.
        Button(QStringLiteral("CREATE"), {15, 373}, [this] { BoxLater(this, 148, MB_OKCANCEL, true); });
        Button(QStringLiteral("HELP"), {560, 10}, [this] { BoxLater(this, 109, MB_OK); });
        Button(QStringLiteral("MINIMISE"), {585, 10}, [this] { showMinimized(); });
        Button(QStringLiteral("CLOSE"), {610, 10}, [this] { close(); });

        // The conversion dialog's side: its two paths, two partner lists and a third, and its
        // gauge.
        Field(QStringLiteral("/home/user/Media/02 holiday.avi"), QRect(kPanelX + 30, 71, 360, 17));
        Field(QStringLiteral("/home/user/Media/02 holiday_c.avi"), QRect(kPanelX + 30, 110, 360, 17));
        // The presets are in table order 164, 166, 165, so row 2 of either list carries text 165,
        // which is what the probe expects the status line to show after its click.
        const QStringList presets = {TableText(164), TableText(166), TableText(165)};
        cbr_ = std::make_unique<CChoiceList>(nullptr, 181, 150, 149);
        vbr_ = std::make_unique<CChoiceList>(nullptr, 180, 150, 149);
        size_ = std::make_unique<CScreenSizeList>(nullptr, 179, 150, 149);
        cbr_->Create(1006, this, kPanelX + 46, 159);
        vbr_->Create(1007, this, kPanelX + 234, 159);
        size_->Create(1008, this, kPanelX + 46, 280);
        cbr_->SetChoices(presets);
        vbr_->SetChoices(presets);
        size_->SetChoices({QStringLiteral("320 x 240"), QStringLiteral("640 x 480"), QStringLiteral("720 x 480")});
        // The two lists name each other as partners. vbr starts cleared, so the probe's first
        // check finds cbr's row 0 chosen and vbr's row 2 empty.
        cbr_->m_partner = vbr_.get();
        vbr_->m_partner = cbr_.get();
        vbr_->ClearSelection();
        conversion_ = new CSkinProgress(kPanelX + 47, 457, SkinPixmap(190), SkinPixmap(191), this);
        conversion_->Reset();
        conversion_->SetRange(100);
        // The conversion gauge starts at 35 of 100.
        conversion_->SetPos(35);
        Button(QStringLiteral("CONV_CLOSE"), {kPanelX + 105, 399}, [this] { BoxLater(this, 107, MB_YESNO); });
        Button(QStringLiteral("CONVERT"), {kPanelX + 227, 399}, [this] {
            // Each press flips the gauge. At 35 the fraction is 0.35, so it is set to 100. At 100
            // it is 1.0, so it is set back to 0.
            conversion_->SetPos(conversion_->Fraction() >= 0.99 ? 0 : 100);
        });
    }

    std::intptr_t OnAppMessage(const AppMessage& message) override
    {
        // wParam carries the list that was clicked and lParam the index passed to its Choice. For
        // example, a click on vbr's row 2 puts " " plus TableText(165) in the status line.
        if (message.message == WM_CHOICE_CLICKED) {
            auto* list = orvane::platform::ParamPointer<CChoiceList>(message.wParam);
            status_->setText(QStringLiteral(" ") + list->GetItemText(list->Choice(static_cast<int>(message.lParam))));
        }
        // Every message gets 0, handled or not.
        return 0;
    }

    CompilationList& Files() { return *files_; }
    CSkinScrollBar& FilesBar() { return *filesBar_; }
    OutputList& Output() { return *output_; }
    CChoiceList& Cbr() { return *cbr_; }
    CChoiceList& Vbr() { return *vbr_; }
    QLabel& Status() { return *status_; }

protected:
    // App messages go to OnAppMessage first. Any event that DispatchAppMessage does not take falls
    // through to QWidget::event.
    bool event(QEvent* e) override { return orvane::platform::DispatchAppMessage(e, *this) || QWidget::event(e); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The fill covers whatever part of the window is taller than main_ or panel_. The panel is
        // drawn last, so it lies over main_ wherever they meet.
        p.fillRect(rect(), QColor(58, 64, 72));
        p.drawPixmap(0, 0, main_);
        p.drawPixmap(kPanelX, 0, panel_);
    }

private:
    // The box is opened from a zero-delay timer, outside the click handler, and not at all if
    // context is gone by then. The burn-method box is built on the stack and lives only while Show
    // runs.
    static void BoxLater(QWidget* context, int textNumber, unsigned type, bool burnMethod = false)
    {
        QTimer::singleShot(0, context, [context, textNumber, type, burnMethod] {
            if (!burnMethod) {
                AppMessageBoxText(textNumber, type);
                return;
            }
            CBurnMethodBox box(context, TableText(textNumber), type);
            box.Show();
        });
    }
    void Field(const QString& text, const QRect& place)
    {
        // Each path is a child label in plain text and the dialog font, owned and deleted by the
        // window.
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setFont(CSkinnedDialog::MakeDialogFont(g_strDialogFont));
        label->setGeometry(place);
    }
    template <typename Action>
    void Button(const QString& base, QPoint at, Action action)
    {
        const QString suffix;
        // A button's up, over and down pictures come from its base name plus _UP, _OVER and _DOWN;
        // the fourth name is left empty.
        auto* button = new CHoverBitmapButton(base + QStringLiteral("_UP"), base + QStringLiteral("_OVER"),
                                              base + QStringLiteral("_DOWN"), QString(), this);
        button->LoadSkinBitmaps();
        // The geometry is set after LoadSkinBitmaps, so sizeHint is read once the pictures are
        // loaded.
        button->setGeometry(QRect(at, button->sizeHint()));
        connect(button, &QAbstractButton::clicked, this, action);
    }

    QPixmap main_, panel_;
    QLabel* status_ = nullptr;
    // The lists and bars are declared after commands_ and before the raw pointers. Being
    // unique_ptr members, they are deleted before QWidget's destructor reaches its children; a
    // deleted Qt child leaves its parent's list, so none is deleted twice.
    CommandList commands_;
    // The bars are declared before the lists, so members are destroyed in reverse order and each
    // list goes before its bar.
    std::unique_ptr<CSkinScrollBar> outputBar_, filesBar_;
    std::unique_ptr<OutputList> output_;
    std::unique_ptr<CompilationList> files_;
    std::unique_ptr<CChoiceList> cbr_, vbr_, size_;
    // The gauges and the status label are Qt children of the window, which owns and deletes them.
    CSkinProgress* gauge_ = nullptr;
    COverflowGauge* overflow_ = nullptr;
    CSkinProgress* conversion_ = nullptr;
};

// ---- The probe.

QString g_outDir;

// Events are pumped while xdotool runs, for at most 10 seconds. The 150 ms after it exits let the
// window handle the input it made before the caller checks anything.
bool RunXdotool(const QStringList& args)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), args);
    QDeadlineTimer deadline(10'000);
    while (xdotool.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        xdotool.waitForFinished(5);
    }
    Pump(150);
    // Success needs a normal exit with code 0.
    return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

bool MoveTo(QPoint global)
{
    return RunXdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

// With no OUTDIR nothing is saved. Otherwise each save counts as a check, so a failed write fails
// the run.
void Shot(const QString& name, const QRect& r)
{
    if (g_outDir.isEmpty())
        return;
    Check(GrabScreen(r).save(g_outDir + QLatin1Char('/') + name + QStringLiteral(".png")),
          QStringLiteral("saved %1.png").arg(name));
}

// The mark on `row` of `list` as the screen shows it: 9, 10, or -1.
int MarkOnScreen(CChoiceList& list, int row)
{
    // Row r's mark cell starts 5 pixels in and 25 + 16 * r down in the list. For example, row 2
    // starts at y 57, and the probe's click at y 65 is that cell's middle.
    const QPoint at = list.mapToGlobal(QPoint(5, 25 + 16 * row));
    const QImage screen = GrabScreen(QRect(at, QSize(16, 16))).convertToFormat(QImage::Format_RGB32);
    const CImageList marks(SkinImage(150), 16, 16);
    for (int mark : {CChoiceList::kMarkEmpty, CChoiceList::kMarkChosen}) {
        const QImage cell = marks.Cell(mark);
        bool same = true;
        for (int y = 0; y < 16 && same; ++y) {
            for (int x = 0; x < 16 && same; ++x) {
                // Only fully opaque cell pixels are compared. Their alpha is forced to 255 because
                // every RGB32 pixel of the grab reads with alpha 255.
                if (qAlpha(cell.pixel(x, y)) == 255)
                    same = screen.pixel(x, y) == (cell.pixel(x, y) | 0xff000000u);
            }
        }
        // The empty mark is tried before the chosen one, and the first one that matches is
        // returned. -1 means neither matched.
        if (same)
            return mark;
    }
    return -1;
}

// The message box on screen, if any.
CMessageBoxBase* ShownBox()
{
    // This gives the first visible top-level message box, of any kind.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = dynamic_cast<CMessageBoxBase*>(w); box != nullptr && box->isVisible())
            return box;
    }
    return nullptr;
}

int Probe(KitDemo& demo)
{
    // Placed at (10, 10), the window's global rect is taken once and reused for every screenshot.
    // The first shot has a 10 pixel margin on each side.
    demo.move(10, 10);
    demo.show();
    WaitExposed(&demo, 0);
    demo.activateWindow();
    Pump(300);
    const QRect window(demo.mapToGlobal(QPoint(0, 0)), demo.size());
    Shot(QStringLiteral("kit-demo"), window.adjusted(-10, -10, 10, 10));

    // Without xdotool only the first shot is checked. The run fails when CI is set and otherwise
    // passes if that save did.
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        const bool ci = !qEnvironmentVariableIsEmpty("CI");
        std::fprintf(ci ? stderr : stdout, "%s: xdotool is not installed; real input not probed\n",
                     ci ? "FAILED" : "skipped");
        return g_failures == 0 && !ci ? 0 : 1;
    }

    // The wheel over the compilation list: one row a notch, down and back up.
    CompilationList& files = demo.Files();
    const QPoint overFiles = files.mapToGlobal(QPoint(200, 100));
    Check(MoveTo(overFiles), QStringLiteral("xdotool move over the compilation list"));
    // xdotool button 5 is a wheel notch down and button 4 one up, so the expected positions go 1,
    // then 4, then 3.
    Check(RunXdotool({QStringLiteral("click"), QStringLiteral("5")}), QStringLiteral("xdotool wheel down"));
    Check(files.ScrollPosition() == 1 && demo.FilesBar().GetScrollPos() == 1,
          QStringLiteral("one notch down scrolled one row (at %1)").arg(files.ScrollPosition()));
    Check(RunXdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"),
                      QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("5")}),
          QStringLiteral("xdotool three notches down"));
    Check(files.ScrollPosition() == 4, QStringLiteral("three more notches scrolled three rows (at %1)").arg(files.ScrollPosition()));
    Check(RunXdotool({QStringLiteral("click"), QStringLiteral("4")}), QStringLiteral("xdotool wheel up"));
    Check(files.ScrollPosition() == 3, QStringLiteral("one notch up scrolled back one row (at %1)").arg(files.ScrollPosition()));
    Check(files.RowsShown().front()->row == 3, QStringLiteral("the list shows row 3 first"));
    Shot(QStringLiteral("kit-demo-scrolled"), window);

    // A click on a choice moves the mark there and clears the partner's.
    CChoiceList& vbr = demo.Vbr();
    CChoiceList& cbr = demo.Cbr();
    Check(MarkOnScreen(cbr, 0) == CChoiceList::kMarkChosen && MarkOnScreen(vbr, 2) == CChoiceList::kMarkEmpty,
          QStringLiteral("before: the first list's first row is chosen"));
    // The click lands in the middle of vbr's row 2 cell, at y 25 + 32 + 8 = 65.
    Check(MoveTo(vbr.mapToGlobal(QPoint(60, 25 + 16 * 2 + 8))), QStringLiteral("xdotool move onto a choice"));
    Check(RunXdotool({QStringLiteral("click"), QStringLiteral("1")}), QStringLiteral("xdotool click on the choice"));
    Pump(100);
    Check(vbr.GetSelection() == 2 && cbr.GetSelection() == -1, QStringLiteral("the click chose row 2 and cleared the partner"));
    Check(MarkOnScreen(vbr, 2) == CChoiceList::kMarkChosen, QStringLiteral("the screen shows the mark on row 2"));
    Check(MarkOnScreen(cbr, 0) == CChoiceList::kMarkEmpty, QStringLiteral("the partner's mark is empty on screen"));
    Check(demo.Status().text() == QStringLiteral(" ") + TableText(165), QStringLiteral("the window heard of the choice"));
    Shot(QStringLiteral("kit-demo-choice"), window);

    // A pointer resting on a row shows its tooltip; moving to another row, the tip follows.
    const auto rowCentre = [&](int row) {
        // Rows are taken as 18 pixels apart below a 3 pixel top. At scroll 3, row 5's centre is at
        // y 3 + 18 * 2 + 8 = 47 in the list.
        return files.mapToGlobal(QPoint(120, 3 + 18 * (row - static_cast<int>(files.ScrollPosition())) + 8));
    };
    Check(MoveTo(rowCentre(5)), QStringLiteral("xdotool move onto row 5"));
    // A small move after the jump gives the list further motion over the same row. The 900 ms pump
    // gives the tip time to show.
    Check(RunXdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("2"), QStringLiteral("0")}),
          QStringLiteral("xdotool small move"));
    Pump(900);
    CBalloonTip* tip = files.ToolTip();
    // Item 5 is "06 interview.avi", so the expected text is the media folder path ending in that
    // name. Item 7 later gives "08 harbour.jpg".
    const QString row5 = QStringLiteral("/home/user/Media/") + files.AllItems()[5]->text;
    Check(tip != nullptr && tip->isVisible() && tip->Text() == row5,
          QStringLiteral("the tooltip shows row 5's path (%1)").arg(tip != nullptr ? tip->Text() : QStringLiteral("none")));
    if (tip != nullptr && tip->isVisible()) {
        const QImage balloon = GrabScreen(tip->geometry()).convertToFormat(QImage::Format_RGB32);
        // This sampled pixel lies 4 in from the right and 5 up from the bottom of the balloon.
        Check(balloon.pixelColor(tip->width() - 4, tip->height() - 5) == CBalloonTip::kBackground,
              QStringLiteral("the balloon is painted in its colours on screen"));
        Shot(QStringLiteral("kit-demo-tooltip"), window.united(tip->geometry()));
    }
    Check(MoveTo(rowCentre(7)), QStringLiteral("xdotool move onto row 7"));
    Pump(900);
    const QString row7 = QStringLiteral("/home/user/Media/") + files.AllItems()[7]->text;
    Check(tip != nullptr && tip->isVisible() && tip->Text() == row7,
          QStringLiteral("the tooltip followed to row 7 (%1)").arg(tip != nullptr ? tip->Text() : QStringLiteral("none")));

    // A double click on an expand box toggles it twice, once for the first click and once for the
    // double click (this list's rows take clicks on their whole width, so the double click then
    // also opens or closes the row under the pointer).
    OutputList& output = demo.Output();
    // The double click aims at usb's expand box. toggles is cleared first, so only this click pair
    // is counted.
    const QRect box = output.GetExpandBoxRect(output.usb);
    output.toggles = 0;
    Check(MoveTo(output.mapToGlobal(box.center())), QStringLiteral("xdotool move onto the expand box"));
    Check(RunXdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                      QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}),
          QStringLiteral("xdotool double click"));
    Check(output.toggles == 2,
          QStringLiteral("the double click toggled the expand box twice (%1)").arg(output.toggles));
    Shot(QStringLiteral("kit-demo-output"), window);

    // The buttons and the command rows open their boxes: each box is shown with its text, saved,
    // and answered the safe way.
    struct BoxCase {
        const char* name;
        QPoint at;  // in the window
        int text;
        unsigned type;
    };
    // Each point is in window coordinates. (571, 21) lies on HELP at (560, 10), (60, 133) and (60,
    // 153) lie on the first two command rows, and (80, 390) lies on CREATE at (15, 373).
    const BoxCase boxes[] = {
        {"kit-demo-box-ok", {571, 21}, 109, MB_OK},
        {"kit-demo-box-okcancel", {60, 133}, 176, MB_OKCANCEL},
        {"kit-demo-box-yesno", {60, 153}, 123, MB_YESNO},
        {"kit-demo-box-burn-method", {80, 390}, 148, MB_OKCANCEL},
    };
    for (const BoxCase& c : boxes) {
        bool seen = false;
        QTimer finder;
        QElapsedTimer waited;
        waited.start();
        finder.setInterval(100);
        // Each box runs from a deferred call, so this 100 ms timer looks for it from the event
        // loop. It stops after 5 seconds with no box, and otherwise answers the box, which ends
        // it.
        QObject::connect(&finder, &QTimer::timeout, &demo, [&] {
            CMessageBoxBase* box = ShownBox();
            if (box == nullptr) {
                if (waited.elapsed() > 5000)
                    finder.stop();
                return;
            }
            finder.stop();
            // A box counts as seen only when both its text and its button set match the case.
            seen = box->TextLabel()->text() == TableText(c.text) && box->Mode() == c.type;
            Shot(QLatin1String(c.name), window.united(box->geometry()));
            // OK, Cancel or No.
            const int answer = c.type == MB_OKCANCEL ? 1012 : c.type == MB_YESNO ? 994
                                                                                 : 1030;
            box->Button(answer)->click();
        });
        finder.start();
        Check(MoveTo(demo.mapToGlobal(c.at)), QStringLiteral("xdotool move onto %1").arg(QLatin1String(c.name)));
        Check(RunXdotool({QStringLiteral("click"), QStringLiteral("1")}), QStringLiteral("xdotool click"));
        // The wait lasts until the finder stops, or for at most 6 seconds. The final check also
        // needs the box to be gone after 200 more ms.
        QDeadlineTimer deadline(6000);
        while (finder.isActive() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        Pump(200);
        Check(seen && ShownBox() == nullptr,
              QStringLiteral("%1: the box showed text %2 and was answered").arg(QLatin1String(c.name)).arg(c.text));
    }

    // The disabled look.
    output.setEnabled(false);
    files.setEnabled(false);
    Pump(200);
    Shot(QStringLiteral("kit-demo-disabled"), window);
    return g_failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Each check's line is out before the next step, whatever happens to the run.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList args = QCoreApplication::arguments();
    // Only "ui-kit-demo", "ui-kit-demo --probe" and "ui-kit-demo --probe OUTDIR" are accepted.
    // "ui-kit-demo x" and "--probe a b" both exit 2.
    const bool probe = args.size() >= 2 && args[1] == QStringLiteral("--probe");
    if ((args.size() > 1 && !probe) || args.size() > 3) {
        std::fprintf(stderr, "usage: ui-kit-demo [--probe [OUTDIR]]\n");
        return 2;
    }
    // These globals and the skinned boxes are set up before KitDemo, whose constructor reads table
    // texts and the dialog font.
    g_strProgramFolder = QCoreApplication::applicationDirPath();
    g_strDialogFont = QStringLiteral("MS Shell Dlg");
    InstallSkinnedMessageBoxes();
    // A string table that fails to load is reported in a box, and the program runs on anyway.
    if (const QString failure = CStringTableLoader().LoadStringTable(g_strProgramFolder + QStringLiteral("/StringTable.dat"));
        !failure.isEmpty())
        AppMessageBox(failure);
    KitDemo demo;
    if (!probe) {
        demo.show();
        return app.exec();
    }
    // OUTDIR is created, with any missing parents, before the probe saves into it. If it cannot be
    // made, the run ends with 1.
    if (args.size() == 3) {
        g_outDir = args[2];
        if (!QDir().mkpath(g_outDir)) {
            std::fprintf(stderr, "ui-kit-demo: cannot create %s\n", g_outDir.toLocal8Bit().constData());
            return 1;
        }
    }
    return Probe(demo);
}
