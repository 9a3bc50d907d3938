// The skinned message box and burn-method box: buttons, places and answers per type; keys and
// close requests; the font face; a box a worker asks for is built on the UI thread.

#include "ui/hover_bitmap_button.h"
#include "ui/message_box.h"
#include "ui/skin.h"
#include "ui/skinned_message_box_service.h"
#include "ui/string_table.h"

#include "gui_test_app.h"

#include <QLabel>
#include <QTest>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

using namespace orvane::ui;

namespace {

constexpr int kIds[] = {1030, 1032, 1012, 1028, 994};

class MessageBoxTest : public GuiTest {
protected:
    void TearDown() override { SetMessageBoxService(nullptr); }

    // Runs `act` on the box once it is showing modally; returns what Show() gave.
    static int WithBox(CMessageBoxBase& box, const std::function<void(CMessageBoxBase&)>& act)
    {
        QTimer::singleShot(0, &box, [&box, act] {
            EXPECT_EQ(QApplication::activeModalWidget(), &box);
            act(box);
        });
        return box.Show();
    }
    static void Click(CMessageBoxBase& box, int id)
    {
        CHoverBitmapButton* button = box.Button(id);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible()) << id;
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(54, 15));
    }
};

struct Layout {
    unsigned type;
    std::vector<std::pair<int, int>> shown;  // id, x
};

TEST_F(MessageBoxTest, TypesGiveTheirButtonsPlacesAndAnswers)
{
    const Layout layouts[] = {
        {0x0, {{1030, 166}}},
        {0x1, {{1032, 106}, {1012, 227}}},
        {0x4, {{1028, 106}, {994, 227}}},
        {0x24, {{1030, 166}}},  // Yes/No with an icon flag: not exactly 4
        {0x31, {{1030, 166}}},
        {0x40, {{1030, 166}}},
        {0x2, {{1030, 166}}},
        {0x3, {{1030, 166}}},
    };
    const std::map<int, int> answers = {{1030, 1}, {1032, 1}, {1012, 2}, {1028, 6}, {994, 7}};
    for (const Layout& layout : layouts) {
        for (const auto& shown : layout.shown) {
            const int pressed = shown.first;  // a name a lambda can capture (clang 14 can't capture a binding)
            CMessageBox box(nullptr, QStringLiteral("question"), layout.type);
            const int answer = WithBox(box, [&](CMessageBoxBase& b) {
                EXPECT_EQ(b.size(), QSize(441, 203));
                for (int id : kIds) {
                    const auto it = std::find_if(layout.shown.begin(), layout.shown.end(),
                                                 [id](const auto& s) { return s.first == id; });
                    const bool expected = it != layout.shown.end();
                    EXPECT_EQ(b.Button(id)->isVisible(), expected) << layout.type << " " << id;
                    if (expected) {
                        EXPECT_EQ(b.Button(id)->geometry(), QRect(it->second, 136, 108, 30)) << id;
                    }
                }
                EXPECT_EQ(b.TextLabel()->geometry(), QRect(25, 44, 385, 83));
                Click(b, pressed);
            });
            EXPECT_EQ(answer, answers.at(pressed)) << "type " << layout.type << " button " << pressed;
        }
    }
}

TEST_F(MessageBoxTest, ButtonsShowTheirSkinPictures)
{
    const std::pair<int, const char*> message[] = {
        {1030, "OK_UP"}, {1032, "OK2_UP"}, {1012, "CANCEL_UP2"}, {1028, "YES_UP"}, {994, "NO_UP"}};
    // clang-format off
    const std::pair<int, const char*> burn[] = {{1030, "COPYFILE_SINGLE_UP"}, {1032, "COPYFILE_UP"},
                                                {1012, "CDIMAGE_UP"}, {1028, "YES_UP"}, {994, "NO_UP"}};
    // clang-format on
    CMessageBox box(nullptr, QString(), 1);
    CBurnMethodBox burnBox(nullptr, QString(), 1);
    const auto same = [](CHoverBitmapButton* button, const char* name) {
        const QImage shown = button->CurrentBitmap().toImage();
        return shown == SkinImage(QLatin1String(name)).convertToFormat(shown.format());
    };
    for (const auto& [id, name] : message)
        EXPECT_TRUE(same(box.Button(id), name)) << name;
    for (const auto& [id, name] : burn)
        EXPECT_TRUE(same(burnBox.Button(id), name)) << name;
}

TEST_F(MessageBoxTest, EscapeAndCloseRequestsNeverEndTheBoxEnterOnlyInTypeZero)
{
    for (unsigned type : {0u, 1u, 4u, 0x24u}) {
        CMessageBox box(nullptr, QStringLiteral("text"), type);
        const int answer = WithBox(box, [type](CMessageBoxBase& b) {
            QTest::keyClick(&b, Qt::Key_Escape);
            EXPECT_TRUE(b.isVisible()) << type;
            EXPECT_FALSE(b.close()) << type;
            EXPECT_TRUE(b.isVisible()) << type;
            QTest::keyClick(&b, Qt::Key_Return);
            if (type == 0) {
                EXPECT_FALSE(b.isVisible());
                return;
            }
            QTest::keyClick(&b, Qt::Key_Enter);
            EXPECT_TRUE(b.isVisible()) << type;
            Click(b, type == 1 ? 1012 : type == 4 ? 994
                                                  : 1030);
        });
        const int expected = type == 0 ? 0 : type == 1 ? 2
                                         : type == 4   ? 7
                                                       : 1;
        EXPECT_EQ(answer, expected) << type;
    }
}

TEST_F(MessageBoxTest, BurnMethodBoxAnswersCopyOrImage)
{
    for (const auto& [button, expected] : {std::pair{1032, 1}, std::pair{1012, 2}}) {
        CBurnMethodBox box(nullptr, QStringLiteral("copy or image?"), 1);
        EXPECT_EQ(WithBox(box, [id = button](CMessageBoxBase& b) { Click(b, id); }), expected);
    }
    // Type 0: the single copy button, and Enter ends it with no answer.
    CBurnMethodBox single(nullptr, QString(), 0);
    EXPECT_EQ(WithBox(single, [](CMessageBoxBase& b) {
                  EXPECT_TRUE(b.Button(1030)->isVisible());
                  QTest::keyClick(&b, Qt::Key_Enter);
              }),
              0);
}

TEST_F(MessageBoxTest, TextIsPlainCentredAndMayBeEmpty)
{
    CMessageBox box(nullptr, QStringLiteral("<b>a.avi</b>"), 0);
    EXPECT_EQ(box.TextLabel()->text(), QStringLiteral("<b>a.avi</b>"));
    EXPECT_EQ(box.TextLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(box.TextLabel()->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(box.TextLabel()->palette().color(QPalette::WindowText), QColor(60, 60, 60));

    CMessageBox empty(nullptr, QString(), 0);
    EXPECT_EQ(WithBox(empty, [](CMessageBoxBase& b) {
                  EXPECT_TRUE(b.isVisible());
                  Click(b, 1030);
              }),
              1);
}

// The label of a box with `text`, as it draws itself.
QImage LabelPicture(const QString& text)
{
    CMessageBox box(nullptr, text, 0);
    return box.TextLabel()->grab().toImage();
}

// The text without its invisible format characters (direction marks, overrides, isolates).
QString Visible(const QString& text)
{
    QString visible;
    for (QChar c : text)
        if (c.category() != QChar::Other_Format)
            visible += c;
    return visible;
}

TEST_F(MessageBoxTest, ANameCantChangeHowTheOtherLinesOfItsBoxRead)
{
    // A list box as drawn with an ordinary third line and with a name holding direction
    // characters there: every other line is drawn the same, pixel for pixel, and the name still
    // shows its own characters.
    const QString plain = QStringLiteral("/media/clip one.avi");
    const auto text = [](const QString& third) {
        return CMessageBox::ListText(QStringLiteral("Heading line"),
                                     {{QStringLiteral("/media/first.avi"), QString()},
                                      {third, QString()},
                                      {QStringLiteral("/media/after it.avi"), QString()},
                                      {QStringLiteral("/media/last 12.avi"), QString()}},
                                     QStringLiteral("more: "));
    };
    const QImage reference = LabelPicture(text(plain));
    ASSERT_FALSE(reference.isNull());
    const int lineHeight = QFontMetrics(CMessageBox::TextFont()).lineSpacing();
    // The rows of `picture` that differ from the reference.
    const auto changedRows = [&](const QImage& picture) {
        std::vector<int> changed;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixel(x, y) != reference.pixel(x, y)) {
                    changed.push_back(y);
                    break;
                }
        return changed;
    };
    const auto inThirdLine = [&](int y) { return y >= 2 * lineHeight - 1 && y <= 3 * lineHeight; };
    // The comparison sees a name drawn otherwise, and only on its own line.
    const std::vector<int> another = changedRows(LabelPicture(text(QStringLiteral("/media/clip two.avi"))));
    ASSERT_FALSE(another.empty());
    for (int y : another)
        EXPECT_TRUE(inThirdLine(y)) << "row " << y << " of lines " << lineHeight;
    const struct {
        const char* what;
        QString name;
    } cases[] = {
        {"right-to-left override", QStringLiteral("/media/clip \u202Eone.avi")},
        {"right-to-left embedding", QStringLiteral("/media/clip \u202Bone.avi")},
        {"left-to-right override", QStringLiteral("/media/clip \u202Done.avi")},
        {"right-to-left isolate left open", QStringLiteral("/media/clip \u2067one.avi")},
        {"an isolate's end, then an override", QStringLiteral("/media/clip \u2069\u202Eone.avi")},
        {"right-to-left mark", QStringLiteral("/media/clip one.avi\u200F")},
        {"Arabic letter mark", QStringLiteral("/media/clip one.avi\u061C")},
        {"right-to-left letters", QStringLiteral("/media/\u05E9\u05DC\u05D5\u05DD \u0645.avi")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString listed = text(c.name);
        const QStringList lines = listed.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 5) << listed.toStdString();
        EXPECT_EQ(Visible(lines[2]), Visible(c.name));
        const QImage picture = LabelPicture(listed);
        ASSERT_EQ(picture.size(), reference.size());
        // The name's line is the third: rows of the others are as drawn with the plain name.
        for (int y : changedRows(picture))
            EXPECT_TRUE(inThirdLine(y)) << "row " << y << " of lines " << lineHeight;
    }
}

// Whether the characters of `text` from `from` to `to` are laid out one after the other from left
// to right (`ltr`) or from right to left, as the box's label lays out its text (its lines apart).
bool ReadsInOrder(const QString& text, qsizetype from, qsizetype to, bool ltr)
{
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(lines, CMessageBox::TextFont());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(1e6);
    layout.endLayout();
    for (qsizetype i = from; i + 1 < to; ++i) {
        const QTextLine line = layout.lineForTextPosition(static_cast<int>(i));
        const qreal here = line.cursorToX(static_cast<int>(i)), next = line.cursorToX(static_cast<int>(i + 1));
        if (ltr ? next <= here : next >= here)
            return false;
    }
    return true;
}

// A path whose folder's name holds direction characters: that name is kept to itself (isolated),
// and nothing else of the path is, so what comes after it (the name of a file the program put in
// the folder) reads as written, while the folder's name reads as it does elsewhere.
TEST_F(MessageBoxTest, APathsNamesAreKeptEachToItselfAndTheRestReadsAsWritten)
{
    const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
    const struct {
        const char* what;
        QString before, name, after;
        // Where in the name its characters start to be drawn from right to left; -1: nowhere.
        qsizetype turnsAt;
    } cases[] = {
        {"an override", QStringLiteral("/media/"), QStringLiteral("T6\u202Egpj.exe"), QStringLiteral("/.orvane-creator.lock"), 3},
        {"right-to-left letters", QStringLiteral("/media/"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD"), QStringLiteral("/clip 12.avi"), 0},
        {"an embedding left open", QStringLiteral("/media/"), QStringLiteral("T6\u202Bab"), QStringLiteral("/sub/clip.avi"), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = CMessageBox::ListText(QStringLiteral("Heading line"), {{c.before + c.name + c.after, QString()}}, QString());
        const QString line = text.section(QLatin1Char('\n'), 1);
        EXPECT_EQ(line.toStdString(), (c.before + fsi + c.name + pdi + c.after).toStdString());
        const qsizetype start = text.indexOf(QLatin1Char('\n')) + 1;
        const qsizetype name = start + c.before.size() + 1, after = name + c.name.size() + 1;
        EXPECT_TRUE(ReadsInOrder(text, start, start + c.before.size(), true));
        EXPECT_TRUE(ReadsInOrder(text, after, text.size(), true));
        // From the turned run's second character: the cursor before its first stands at the edge
        // the run shares with what comes before it.
        if (c.turnsAt >= 0) {
            EXPECT_TRUE(ReadsInOrder(text, name + c.turnsAt + 1, name + c.name.size(), false));
        }
    }
}

TEST_F(MessageBoxTest, ALongNameTakesTheLinesTheBoxHasBeforeItIsCut)
{
    // A box naming one file under why, as a converted file that could not be put in place is
    // named: a name longer than a line goes on over the lines the box has, whole where they hold
    // it; one longer than all of them loses its front and fills them. No line is wider than the
    // box, and the box holds the whole text. A path's lines break after a '/' where a folder's
    // name fits the next line. (Run again at a desktop scale of 2.)
    const QString heading = QStringLiteral("Heading line"), why = QStringLiteral("Why under it");
    const QString ellipsis(QChar(0x2026));
    const QFont font = CMessageBox::TextFont();
    const QFontMetrics metrics(font);
    const auto folders = [](int count) {
        QString path = QStringLiteral("/media/stick/");
        for (int i = 1; i <= count; ++i)
            path += QStringLiteral("Folder %1 of the music library/").arg(i);
        return path + QStringLiteral("clip.avi");
    };
    const struct {
        const char* what;
        QString name;
        bool whole;
        bool atFolders;  // every line but the last ends with a '/'
    } cases[] = {
        {"a name of 170 characters", QStringLiteral("/media/stick/") + QString(170, QLatin1Char('y')) + QStringLiteral(".avi"), true, false},
        {"a name longer than the box holds", QStringLiteral("/media/stick/") + QString(2000, QLatin1Char('y')) + QStringLiteral(".avi"), false, false},
        {"a path of five folders", folders(5), true, true},
        {"a path of many folders, longer than the box holds", folders(60), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = CMessageBox::ListText(heading, {{c.name, why}}, QString());
        EXPECT_TRUE(CMessageBoxBase::TextFits(text, font)) << text.toStdString();
        const QStringList lines = text.split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 3) << text.toStdString();
        EXPECT_EQ(lines[0], heading);
        EXPECT_EQ(lines[1], why);
        const QStringList nameLines = lines.mid(2);
        EXPECT_GT(nameLines.size(), 1) << text.toStdString();
        for (const QString& line : nameLines)
            EXPECT_LE(metrics.horizontalAdvance(line), CMessageBoxBase::TextRect().width()) << line.toStdString();
        if (c.atFolders) {
            for (qsizetype i = 0; i + 1 < nameLines.size(); ++i)
                EXPECT_TRUE(Visible(nameLines[i]).endsWith(QLatin1Char('/'))) << text.toStdString();
        }
        const QString shown = Visible(nameLines.join(QString()));
        if (c.whole) {
            EXPECT_EQ(shown, c.name);
        } else {
            ASSERT_TRUE(shown.startsWith(ellipsis)) << shown.toStdString();
            EXPECT_TRUE(c.name.endsWith(shown.mid(1))) << shown.toStdString();
            // The box has no line left for more of it.
            EXPECT_FALSE(CMessageBoxBase::TextFits(text + QLatin1Char('\n') + QLatin1Char('y'), font));
        }
    }
}

TEST_F(MessageBoxTest, FontFaceRule)
{
    EXPECT_EQ(CMessageBox::FaceName(QStringLiteral("MS Shell Dlg")), QStringLiteral("System"));
    EXPECT_EQ(CMessageBox::FaceName(QStringLiteral("ms shell DLG")), QStringLiteral("System"));
    EXPECT_EQ(CMessageBox::FaceName(QStringLiteral("IPAGothic")), QStringLiteral("IPAGothic"));

    const QString saved = g_strDialogFont;
    g_strDialogFont = QStringLiteral("MS Shell Dlg");
    CMessageBox message(nullptr, QString(), 0);
    CBurnMethodBox burn(nullptr, QString(), 0);
    EXPECT_EQ(message.TextLabel()->font().family(), QStringLiteral("System"));
    EXPECT_EQ(burn.TextLabel()->font().family(), QStringLiteral("MS Shell Dlg"));
    EXPECT_DOUBLE_EQ(message.TextLabel()->font().pointSizeF(), 8.5);
    g_strDialogFont = QStringLiteral("IPAGothic");
    CMessageBox other(nullptr, QString(), 0);
    EXPECT_EQ(other.TextLabel()->font().family(), QStringLiteral("IPAGothic"));
    g_strDialogFont = saved;
}

// What happens to the windows, in order: "show NAME" when a window appears, "raise NAME" when one
// is raised. Made after the boxes' own watch, it hears of each raise before the boxes answer it.
class WindowLog : public QObject {
public:
    WindowLog() { QCoreApplication::instance()->installEventFilter(this); }
    ~WindowLog() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const auto* w = qobject_cast<QWidget*>(watched);
        if (w != nullptr && w->isWindow() && !w->objectName().isEmpty()) {
            if (event->type() == QEvent::Show)
                log.push_back("show " + w->objectName().toStdString());
            else if (event->type() == QEvent::ZOrderChange)
                log.push_back("raise " + w->objectName().toStdString());
        }
        return false;
    }
    // Whether `later` comes after the last "show"/"raise" `earlier`.
    bool After(const std::string& later, const std::string& earlier) const
    {
        const auto a = std::find(log.rbegin(), log.rend(), later);
        const auto b = std::find(log.rbegin(), log.rend(), earlier);
        return a != log.rend() && b != log.rend() && a < b;
    }
    std::vector<std::string> log;
};

TEST_F(MessageBoxTest, ABoxStandsAboveEveryOtherWindowEvenOneThatCameLater)
{
    // The main window, and its progress dialog that comes up only after a box has opened (a job
    // that fails at once).
    QWidget main(nullptr, Qt::Window | Qt::FramelessWindowHint);
    main.setObjectName(QStringLiteral("main"));
    main.resize(300, 200);
    main.show();
    QWidget progress(&main, Qt::Tool | Qt::FramelessWindowHint);
    progress.setObjectName(QStringLiteral("progress"));
    progress.resize(200, 100);
    std::optional<WindowLog> windows;

    CMessageBox first(nullptr, QStringLiteral("first"), MB_OK);
    first.setObjectName(QStringLiteral("first"));
    CMessageBox second(nullptr, QStringLiteral("second"), MB_OK);
    second.setObjectName(QStringLiteral("second"));
    WithBox(first, [&](CMessageBoxBase& b) {
        // Watching from here on, each raise logged as it happens.
        windows.emplace();
        EXPECT_EQ(b.StandsAbove(), &main);
        EXPECT_EQ(b.windowHandle()->transientParent(), main.windowHandle());
        progress.show();
        QCoreApplication::processEvents();
        // Back on top once the later window is up, and now transient for it.
        EXPECT_TRUE(windows->After("raise first", "show progress"));
        EXPECT_EQ(b.StandsAbove(), &progress);
        EXPECT_EQ(b.windowHandle()->transientParent(), progress.windowHandle());

        // A box over the box: it stands above the first one, and stays above it when the boxes
        // go back on top after another window was raised.
        WithBox(second, [&](CMessageBoxBase& inner) {
            EXPECT_EQ(inner.StandsAbove(), &b);
            EXPECT_EQ(inner.windowHandle()->transientParent(), b.windowHandle());
            progress.raise();
            QCoreApplication::processEvents();
            EXPECT_TRUE(windows->After("raise first", "raise progress")) << ::testing::PrintToString(windows->log);
            EXPECT_TRUE(windows->After("raise second", "raise first"));
            Click(inner, 1030);
        });
        Click(b, 1030);
    });
    // Once the boxes are gone, nothing is raised for them any more.
    const std::size_t before = windows->log.size();
    progress.raise();
    QCoreApplication::processEvents();
    EXPECT_EQ(windows->log.size(), before + 1);
}

// Through the service: a worker's box is built and shown by the UI thread, and the worker gets
// the button pressed.
TEST_F(MessageBoxTest, AWorkersBoxIsTheSkinnedBoxOnTheUiThread)
{
    InstallSkinnedMessageBoxes();
    QThread* builtOn = nullptr;
    QTimer answerer;
    answerer.setInterval(5);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<CMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        builtOn = box->thread();
        EXPECT_EQ(QThread::currentThread(), QApplication::instance()->thread());
        EXPECT_EQ(box->TextLabel()->text(), QStringLiteral("remove?"));
        QTest::mouseClick(box->Button(994), Qt::LeftButton, {}, QPoint(54, 15));
    });
    answerer.start();

    std::atomic<int> answer{-1};
    std::thread worker([&answer] { answer = AppMessageBox(QStringLiteral("remove?"), MB_YESNO); });
    QDeadlineTimer guard(30'000);
    while (answer == -1 && !guard.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(builtOn, QApplication::instance()->thread());
}

}  // namespace
