// ui-shots: the program's windows on a real X display (xcb), for people to look at and for tests
// to probe.
//
//   ui-shots OUTDIR    saves a PNG of every window built so far, each over a plain desktop so its
//                      rounded corners show, and one sheet of every hover button in each look
//   ui-shots --probe   checks on the display: the corners of a skinned window let the desktop
//                      through while its edges do not; with xdotool, a real drag moves the window
//                      and a real pointer lights and clicks a button
//
// Run it under scripts/with-xvfb.sh with QT_QPA_PLATFORM=xcb (scripts/screenshots.sh does). Exit
// status 0 when everything was saved or every check passed, 1 otherwise, 2 on bad use.

#include "app/progress_dlg.h"
#include "ui/hover_bitmap_button.h"
#include "ui/message_box.h"
#include "ui/message_box_service.h"
#include "ui/skin.h"
#include "ui/skinned_dialog.h"
#include "ui/string_table.h"

#include "probe_util.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

// The application's windows (ui-shots-app.cpp, ui-shots-conversion.cpp, ui_shots_compilation.cpp).
void SaveAppWindowShots(const std::function<void(QWidget*, const QString&)>& shoot);
int SaveConversionDialogShots(const QString& outDir);
int SaveCompilationListShots(const QString& outDir);
int SaveMainWindowShots(const QString& outDir);

using namespace orvane::ui;
using namespace probe;

namespace {

// Nobody answers boxes here: a box (a missing text table) is printed and answered the safe way.
class PrintedBoxes final : public MessageBoxService {
public:
    int Show(const QString& text, unsigned type) override
    {
        std::fprintf(stderr, "box: %s\n", text.toLocal8Bit().constData());
        return SafeDefaultAnswer(type);
    }
};

// Shows `w` and waits until the display has drawn it.
void ShowAndWait(QWidget* w)
{
    w->show();
    WaitExposed(w);
}

// A full-screen plain desktop behind the windows.
std::unique_ptr<QWidget> Desktop(const QColor& colour)
{
    auto desktop = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
    QPalette palette;
    palette.setColor(QPalette::Window, colour);
    desktop->setPalette(palette);
    desktop->setAutoFillBackground(true);
    desktop->setGeometry(QGuiApplication::primaryScreen()->geometry());
    ShowAndWait(desktop.get());
    return desktop;
}

// ---- Demonstration windows: the backgrounds of windows not built yet, with the pictures that
// will sit on them placed where their windows put them, so the skin can be judged whole.

QLabel* Place(QWidget* parent, const QPixmap& pixmap, QPoint at)
{
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setGeometry(QRect(at, pixmap.size()));
    return label;
}

QPixmap Cell(int strip, int index, int width, int height)
{
    QPixmap cells = SkinPixmap(strip);
    cells.setMask(cells.createMaskFromColor(QColor(255, 0, 0)));
    return cells.copy(index * width, 0, width, height);
}

// A list background with rows of text (grey 90) and, for choice lists, their marks.
QPixmap ListPicture(int background, const QStringList& rows, int top, int rowHeight, int textX,
                    int markIndex = -1, int chosen = 0, int imageX = 5)
{
    QPixmap pixmap = SkinPixmap(background);
    QPainter p(&pixmap);
    QFont font = p.font();
    font.setPointSizeF(8);
    p.setFont(font);
    for (int i = 0; i < rows.size(); ++i) {
        const int y = top + i * rowHeight;
        if (markIndex >= 0) {
            const int cell = markIndex == 9 ? (i == chosen ? 10 : 9) : markIndex + i;
            p.drawPixmap(imageX, y + (rowHeight - 16) / 2, Cell(150, cell, 16, 16));
        }
        p.setPen(QColor(90, 90, 90));
        p.drawText(QRect(textX, y, pixmap.width() - textX - 4, rowHeight), Qt::AlignVCenter, rows[i]);
    }
    return pixmap;
}

// A vertical scroll bar from its pieces: arrows, track, and a thumb of `thumb` pixels at `at`.
QPixmap ScrollBar(int track, int thumbTop, int thumb)
{
    const QPixmap trackPicture = SkinPixmap(track);
    QPixmap bar(16, 19 + trackPicture.height() + 19);
    QPainter p(&bar);
    p.drawPixmap(0, 0, SkinPixmap(136));
    p.drawPixmap(0, 19, trackPicture);
    p.drawPixmap(0, 19 + trackPicture.height(), SkinPixmap(146));
    p.drawPixmap(0, 19 + thumbTop, SkinPixmap(143));
    for (int y = 2; y < thumb - 2; y += 2)
        p.drawPixmap(0, 19 + thumbTop + y, SkinPixmap(142));
    p.drawPixmap(0, 19 + thumbTop + thumb - 2, SkinPixmap(141));
    return bar;
}

// A gauge `fraction` full: the full picture's columns up to the fill, the empty one's after.
QPixmap Gauge(int full, int empty, double fraction)
{
    QPixmap pixmap = SkinPixmap(empty);
    const int w = pixmap.width();
    const int filled = fraction <= 0 ? 0 : fraction >= 1 ? w
                                                         : static_cast<int>((w - 10) * fraction + 5);
    // (A source width of 0 would mean the whole picture to drawPixmap.)
    if (filled > 0) {
        QPainter p(&pixmap);
        p.drawPixmap(0, 0, SkinPixmap(full), 0, 0, filled, pixmap.height());
    }
    return pixmap;
}

CHoverBitmapButton* Button(QWidget* parent, const QString& base, QPoint at, const QString& suffix = {})
{
    auto* button = new CHoverBitmapButton(base + QStringLiteral("_UP") + suffix,
                                          base + QStringLiteral("_OVER") + suffix,
                                          base + QStringLiteral("_DOWN") + suffix, QString(), parent);
    button->LoadSkinBitmaps();
    button->setGeometry(QRect(at, button->sizeHint()));
    return button;
}

QLabel* Text(QWidget* parent, const QString& text, const QRect& r, const QColor& colour,
             const QColor& fill = QColor())
{
    auto* label = new QLabel(text, parent);
    CSkinnedDialog::ApplyTextLook(label);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    if (fill.isValid()) {
        palette.setColor(QPalette::Window, fill);
        label->setAutoFillBackground(true);
    }
    label->setPalette(palette);
    label->setFont(CSkinnedDialog::MakeDialogFont(g_strDialogFont));
    label->setGeometry(r);
    return label;
}

std::unique_ptr<CSkinnedDialog> MainDemo()
{
    auto w = std::make_unique<CSkinnedDialog>();
    w->LoadBackground(158);
    Text(w.get(), QStringLiteral(" ") + TableText(109), QRect(5, 43, 300, 16), Qt::white, QColor(88, 104, 118));
    Place(w.get(), ListPicture(153, {TableText(157), TableText(158), TableText(159)}, 27, 20, 28, 4), {10, 100});
    Place(w.get(), ListPicture(157, {TableText(161), TableText(162), TableText(163)}, 25, 16, 53, 8, 0, 18), {10, 221});
    Place(w.get(), ScrollBar(154, 10, 40), {133, 244});
    QPixmap files = SkinPixmap(148);
    {
        QPainter p(&files);
        QFont font = p.font();
        font.setPointSizeF(8);
        p.setFont(font);
        const char* names[] = {"autoexec.elf", "holiday.avi", "theme.mp3", "sunset.jpg", "clip.mpg", "Media"};
        const int images[] = {-1, 0, 3, 6, 8, -1};
        for (int i = 0; i < 6; ++i) {
            const int y = 3 + i * 18;
            if (i == 2)
                p.fillRect(QRect(1, y, 445, 18), QColor(214, 228, 244));
            p.setPen(i == 2 ? QColor(0, 0, 0) : QColor(90, 90, 90));
            p.drawText(QRect(10, y, 300, 18), Qt::AlignVCenter, QLatin1String(names[i]));
            if (images[i] >= 0)
                p.drawPixmap(321, y + 1, Cell(131, images[i], 55, 15));
            p.drawText(QRect(390, y, 60, 18), Qt::AlignVCenter, QStringLiteral("%1 KB").arg(1200 * (i + 1)));
        }
    }
    Place(w.get(), files, {170, 116});
    Place(w.get(), ScrollBar(137, 0, 120), {617, 116});
    Place(w.get(), Gauge(134, 135, 0.62), {17, 442});
    Place(w.get(), Gauge(177, 178, 0), {537, 442});
    Button(w.get(), QStringLiteral("CREATE"), {15, 373});
    Button(w.get(), QStringLiteral("HELP"), {560, 10});
    Button(w.get(), QStringLiteral("MINIMISE"), {585, 10});
    Button(w.get(), QStringLiteral("CLOSE"), {610, 10});
    return w;
}

std::unique_ptr<CSkinnedDialog> ConversionDemo()
{
    auto w = std::make_unique<CSkinnedDialog>();
    w->LoadBackground(182);
    const QStringList presets = {TableText(164), TableText(166), TableText(165)};
    Text(w.get(), QStringLiteral("/home/user/Videos/holiday.mpg"), QRect(30, 71, 360, 17), Qt::black, Qt::white);
    Text(w.get(), QStringLiteral("/home/user/Videos/holiday_c.avi"), QRect(30, 110, 360, 17), Qt::black, Qt::white);
    Place(w.get(), ListPicture(181, presets, 25, 16, 31, 9, 0), {46, 159});
    Place(w.get(), ListPicture(180, presets, 25, 16, 31, 9, -1), {234, 159});
    Place(w.get(), ListPicture(179, presets, 25, 16, 31, 9, 1), {46, 280});
    Button(w.get(), QStringLiteral("CONV_CLOSE"), {105, 399});
    Button(w.get(), QStringLiteral("CONVERT"), {227, 399});
    Place(w.get(), Gauge(190, 191, 0.35), {47, 457});
    return w;
}

std::unique_ptr<CSkinnedDialog> SpeedDemo()
{
    auto w = std::make_unique<CSkinnedDialog>();
    w->LoadBackground(1045);
    Place(w.get(), ListPicture(1044, {TableText(167), TableText(168), TableText(169)}, 25, 16, 31, 9, 0), {21, 40});
    Place(w.get(), ListPicture(229, {TableText(170), TableText(171), TableText(172)}, 25, 16, 31, 9, 1), {226, 40});
    Button(w.get(), QStringLiteral("OK2"), {106, 136});
    Button(w.get(), QStringLiteral("CANCEL"), {227, 136}, QStringLiteral("2"));
    return w;
}

std::unique_ptr<CSkinnedDialog> ProgressDemo()
{
    auto w = std::make_unique<CSkinnedDialog>();
    w->LoadBackground(1041);
    Text(w.get(), QStringLiteral(" ") + TableText(157), QRect(33, 75, 300, 16), Qt::black, Qt::white);
    Button(w.get(), QStringLiteral("PROGRESS_CANCEL"), {165, 139});
    Place(w.get(), Gauge(1043, 1042, 0.3), {47, 199});
    return w;
}

std::unique_ptr<CSkinnedDialog> SplashDemo()
{
    auto w = std::make_unique<CSkinnedDialog>();
    w->LoadBackground(217);
    w->SetDraggable(false);
    return w;
}

// Every hover button in its three looks, one set a row, each on the window it belongs to.
QImage ButtonSheet()
{
    struct Set {
        const char* base;
        const char* suffix;
    };
    // clang-format off
    const Set sets[] = {{"OK", ""}, {"OK2", ""}, {"CANCEL", "2"}, {"YES", ""}, {"NO", ""},
                        {"COPYFILE_SINGLE", ""}, {"COPYFILE", ""}, {"CDIMAGE", ""},
                        {"PROGRESS_CANCEL", ""}, {"PROGRESS_CLOSE", ""}, {"CANCEL", ""},
                        {"CONVERT", ""}, {"CONV_CLOSE", ""}, {"CREATE", ""}, {"ABORT", ""},
                        {"HELP", ""}, {"MINIMISE", ""}, {"CLOSE", ""}};
    // clang-format on
    const int rowHeight = 45;
    QImage sheet(190 + 3 * 150, 30 + rowHeight * int(std::size(sets)), QImage::Format_RGB32);
    sheet.fill(QColor(236, 240, 245));
    QPainter p(&sheet);
    p.setPen(QColor(60, 60, 60));
    const char* looks[] = {"UP", "OVER", "DOWN"};
    for (int look = 0; look < 3; ++look)
        p.drawText(QPointF(190 + 150 * look, 18), QLatin1String(looks[look]));
    for (int row = 0; row < int(std::size(sets)); ++row) {
        const QString base = QLatin1String(sets[row].base);
        const QString suffix = QLatin1String(sets[row].suffix);
        const int y = 30 + row * rowHeight;
        p.drawText(QPointF(10, y + 20), base + QStringLiteral(" ") + suffix);
        for (int look = 0; look < 3; ++look) {
            QWidget host;
            CHoverBitmapButton* button = Button(&host, base, {0, 0}, suffix);
            host.resize(button->size());
            if (look == 1) {
                // The real path: a move on the button lights it.
                QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton,
                                 Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(button, &move);
            } else if (look == 2) {
                button->setDown(true);
            }
            p.drawPixmap(190 + 150 * look, y, button->grab());
        }
    }
    return sheet;
}

int SaveShots(const QString& outDir)
{
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "ui-shots: cannot create %s\n", outDir.toLocal8Bit().constData());
        return 1;
    }
    const auto desktop = Desktop(QColor(58, 64, 72));
    const auto shoot = [&](QWidget* w, const QString& name) {
        ShowAndWait(w);
        // Boxes place themselves when shown; bring every window to one place.
        w->move(40, 40);
        Pump(150);
        const QImage shot = GrabScreen(QRect(24, 24, w->width() + 32, w->height() + 32));
        const bool saved = shot.save(outDir + QLatin1Char('/') + name + QStringLiteral(".png"));
        Check(saved, QStringLiteral("saved %1.png").arg(name));
        w->hide();
        Pump(50);
    };

    struct Demo {
        const char* name;
        std::function<std::unique_ptr<CSkinnedDialog>()> make;
    };
    const Demo demos[] = {{"demo-main-window", MainDemo}, {"demo-conversion-dialog", ConversionDemo}, {"demo-speed-dialog", SpeedDemo}, {"demo-progress-dialog", ProgressDemo}, {"demo-splash", SplashDemo}};
    for (const Demo& demo : demos) {
        const auto w = demo.make();
        shoot(w.get(), QLatin1String(demo.name));
    }

    struct Box {
        const char* name;
        QString text;
        unsigned type;
        bool burnMethod;
    };
    const Box boxes[] = {
        {"message-box-ok", TableText(109), MB_OK, false},
        {"message-box-okcancel", TableText(176), MB_OKCANCEL, false},
        {"message-box-yesno", TableText(123), MB_YESNO, false},
        {"message-box-flags", TableText(110), 0x30, false},
        {"message-box-version", QStringLiteral("Orvane Creator version 1.0 (1.53i)"), MB_OK, false},
        // A box naming a file under its text: another user's lock file this user may delete, and
        // a converted file that could not be put in place, with why.
        {"message-box-claim-left-removable",
         CMessageBox::ListText(TableText(222), {{QStringLiteral("/media/stick/.orvane-creator.lock"), TableText(0)}}, QString()),
         MB_OK, false},
        {"message-box-not-placed",
         CMessageBox::ListText(TableText(105), {{QStringLiteral("/media/stick/Music/song.mp3"), TableText(211)}}, QString()),
         MB_OK, false},
        // A name longer than a line, on the lines the box has: one long file name, and a path of
        // many folders, broken after a '/'.
        {"message-box-not-placed-long-name",
         CMessageBox::ListText(TableText(105),
                               {{QStringLiteral("/media/stick/") + QString(170, QLatin1Char('y')) + QStringLiteral(".avi"),
                                 TableText(214)}},
                               QString()),
         MB_OK, false},
        {"message-box-not-placed-long-path",
         CMessageBox::ListText(TableText(105),
                               {{QStringLiteral("/media/stick/Videos/Family/2026 Summer holidays by the sea/"
                                                "Day 3 - the boat trip to the islands/Afternoon on the beach with everyone/"
                                                "clip of the children building a sandcastle.avi"),
                                 TableText(214)}},
                               QString()),
         MB_OK, false},
        {"burn-method-box", TableText(148), 1, true},
        {"burn-method-box-single", TableText(148), 0, true},
    };
    for (const Box& box : boxes) {
        std::unique_ptr<CMessageBoxBase> w;
        if (box.burnMethod)
            w = std::make_unique<CBurnMethodBox>(nullptr, box.text, box.type);
        else
            w = std::make_unique<CMessageBox>(nullptr, box.text, box.type);
        w->setWindowModality(Qt::NonModal);
        shoot(w.get(), QLatin1String(box.name));
    }

    SaveAppWindowShots(shoot);

    const bool saved = ButtonSheet().save(outDir + QStringLiteral("/hover-buttons.png"));
    Check(saved, QStringLiteral("saved hover-buttons.png"));
    return g_failures == 0 ? 0 : 1;
}

// ---- Probes on the real display.

bool RunXdotool(const QStringList& args)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), args);
    // Keep the event loop going while the tool moves the pointer: the window must answer.
    QDeadlineTimer deadline(10'000);
    while (xdotool.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        xdotool.waitForFinished(5);
    }
    Pump(100);
    return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// A box that opened before the progress dialog came up (a job that fails at once) stays above
// it, with no window manager to keep it there: a real click where its OK shows answers it.
void ProbeBoxOverALaterWindow()
{
    CSkinnedDialog owner;
    owner.LoadBackground(158);
    ShowAndWait(&owner);
    orvane::app::CProgressDlg progress(&owner);
    CMessageBox box(nullptr, QStringLiteral("probe: a box above a later window"), MB_OK);
    QTimer::singleShot(0, &box, [&] {
        WaitExposed(&box);
        progress.ShowCentred();
        WaitExposed(&progress);
        // Right over the progress dialog, its OK where the dialog's Cancel is.
        box.move(progress.pos());
        Pump(200);
        CHoverBitmapButton* ok = box.Button(1030);
        const QPoint centre = ok->mapToGlobal(ok->rect().center());
        Check(RunXdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "sleep",
                          "0.2", "click", "1", "sleep", "0.3"}),
              QStringLiteral("xdotool click on the box over the progress dialog"));
        Check(!box.isVisible() && box.Result() == IDOK,
              QStringLiteral("the box stayed above the window that came up after it: the click answered it"));
        if (box.isVisible())
            box.Button(1030)->click();
    });
    box.Show();
    progress.hide();
}

int Probe()
{
    const QColor desktopColour(255, 0, 255);
    const auto desktop = Desktop(desktopColour);
    const QImage picture = SkinImage(197).convertToFormat(QImage::Format_RGB32);

    CMessageBox box(nullptr, QStringLiteral("probe"), MB_OK);
    box.setWindowModality(Qt::NonModal);
    ShowAndWait(&box);
    box.move(100, 100);
    Pump(150);
    const auto probeAt = [&](QPoint origin) {
        const QImage shot = GrabScreen(QRect(origin, box.size())).convertToFormat(QImage::Format_RGB32);
        const int w = box.width(), h = box.height();
        for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
            Check(shot.pixelColor(corner) == desktopColour,
                  QStringLiteral("corner (%1,%2) shows the desktop").arg(corner.x()).arg(corner.y()));
        for (const QPoint inside : {QPoint(w / 2, 0), QPoint(0, h / 2), QPoint(w / 2, h - 1),
                                    QPoint(w - 1, h / 2), QPoint(5, 5)})
            Check(shot.pixel(inside) == picture.pixel(inside),
                  QStringLiteral("(%1,%2) shows the window's picture").arg(inside.x()).arg(inside.y()));
    };
    probeAt(QPoint(100, 100));

    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        const bool ci = !qEnvironmentVariableIsEmpty("CI");
        std::fprintf(ci ? stderr : stdout, "%s: xdotool is not installed; real input not probed\n",
                     ci ? "FAILED" : "skipped");
        return g_failures == 0 && !ci ? 0 : 1;
    }

    // A real drag on the box's title band moves it by the drag.
    Check(RunXdotool({"mousemove", "300", "110", "sleep", "0.1", "mousedown", "1", "sleep", "0.1",
                      "mousemove", "320", "130", "sleep", "0.1", "mousemove", "340", "150", "sleep",
                      "0.1", "mouseup", "1"}),
          QStringLiteral("xdotool drag"));
    Check(box.pos() == QPoint(140, 140),
          QStringLiteral("the drag moved the box to (140,140); it is at (%1,%2)").arg(box.x()).arg(box.y()));
    Pump(150);
    probeAt(box.pos());

    // The pointer on the OK button lights it, a click answers the box.
    CHoverBitmapButton* ok = box.Button(1030);
    const QPoint centre = ok->mapToGlobal(ok->rect().center());
    Check(RunXdotool({"mousemove", QString::number(centre.x() - 3), QString::number(centre.y()),
                      "sleep", "0.1", "mousemove", QString::number(centre.x()),
                      QString::number(centre.y()), "sleep", "0.2"}),
          QStringLiteral("xdotool move onto OK"));
    Check(ok->IsHovering(), QStringLiteral("OK is lit under the pointer"));
    const QImage lit = GrabScreen(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())).convertToFormat(QImage::Format_RGB32);
    const QImage over = SkinImage(QStringLiteral("OK_OVER")).convertToFormat(QImage::Format_RGB32);
    Check(lit.pixel(10, 15) == over.pixel(10, 15), QStringLiteral("the screen shows OK_OVER"));
    Check(RunXdotool({"click", "1", "sleep", "0.2"}), QStringLiteral("xdotool click"));
    Check(!box.isVisible() && box.Result() == IDOK, QStringLiteral("the click answered OK"));

    ProbeBoxOverALaterWindow();
    return g_failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Each verdict line reaches the reader even if the process ends abruptly.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: ui-shots OUTDIR | ui-shots --probe\n");
        return 2;
    }
    if (!QGuiApplication::platformName().startsWith(QLatin1String("xcb")))
        std::fprintf(stderr, "ui-shots: the %s platform may not honour window shapes; use xcb\n",
                     QGuiApplication::platformName().toLocal8Bit().constData());
    PrintedBoxes printed;
    SetMessageBoxService(&printed);
    g_strProgramFolder = QCoreApplication::applicationDirPath();
    g_strDialogFont = QStringLiteral("MS Shell Dlg");
    if (const QString failure = CStringTableLoader().LoadStringTable(g_strProgramFolder + QStringLiteral("/StringTable.dat"));
        !failure.isEmpty())
        AppMessageBox(failure);
    return args[1] == QStringLiteral("--probe")
               ? Probe()
               : SaveShots(args[1]) | (SaveConversionDialogShots(args[1]) != 0) | SaveCompilationListShots(args[1]) |
                     SaveMainWindowShots(args[1]);
}
