// What the tests see of the machine is the same on every desktop: a screen without scaling, at
// 96 dots an inch, whatever scale a HiDPI desktop sets in the environment, and the program's face
// drawn in DejaVu Sans, with IPAGothic for Japanese, whatever the locale. The sizes and the text the
// other tests measure depend on both. The system's words and its sort order are the C locale's in
// whatever language the developer works: tests compare a program's error text with their own, and
// listings in C order.

#include "gui_test_app.h"
#include "test_util.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include <QFontInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QScreen>
#include <QTextLayout>
#include <QWidget>

namespace {

class TestEnvironment : public GuiTest {};

TEST_F(TestEnvironment, ScreenIsNotScaled)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->devicePixelRatio(), 1.0);
    EXPECT_EQ(screen->logicalDotsPerInch(), 96.0);
    QWidget widget;
    widget.resize(120, 40);
    EXPECT_EQ(widget.grab().size(), QSize(120, 40));
}

// The faces the glyphs of `text` come from, in the program's face.
QStringList Faces(const QString& text)
{
    QTextLayout layout(text, QFont(orvane::ui::g_strDialogFont));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList faces;
    for (const QGlyphRun& run : layout.glyphRuns())
        faces << run.rawFont().familyName();
    return faces;
}

TEST_F(TestEnvironment, ProgramFaceIsDejaVuSansWithIpaGothicForJapanese)
{
    EXPECT_EQ(QFontInfo(QFont(orvane::ui::g_strDialogFont)).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(Faces(QStringLiteral("Compilation")), QStringList{QStringLiteral("DejaVu Sans")});
    // The face names itself in the locale's language where it has a name in it ("IPA" and the
    // Japanese for Gothic under a Japanese locale).
    const QStringList japanese = Faces(QStringLiteral("\u66f8\u304d\u8fbc\u307f"));
    ASSERT_EQ(japanese.size(), 1);
    EXPECT_TRUE(japanese.front().startsWith(QStringLiteral("IPA"))) << japanese.front().toStdString();
}

TEST_F(TestEnvironment, SystemWordsAndSortOrderAreTheCLocalesInAnyLanguage)
{
    // As every program takes its locale from the environment (the application object has too).
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
    EXPECT_STREQ(std::strerror(ENOENT), "No such file or directory");
    // A command the tests run: its own words and the system's.
    EXPECT_EQ(orvane::test::Shell("cat /nonexistent/orvane 2>&1").out,
              "cat: /nonexistent/orvane: No such file or directory\n");
    // Byte order, where a language's order would put the case pairs together and skip the "_".
    EXPECT_EQ(orvane::test::Shell("printf 'b\\na\\n_c\\nB\\nA\\n' | sort").out, "A\nB\n_c\na\nb\n");
}

}  // namespace
