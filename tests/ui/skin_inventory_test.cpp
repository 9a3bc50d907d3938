// The skin holds every picture the windows ask for, at the size each window is laid out for; the
// image strips are keyed on pure red with solid glyphs; the generator gives the same bytes twice.

#include "test_util.h"
#include "ui/skin.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace orvane::ui;

namespace {

struct Expected {
    QString key;
    int width;
    int height;
};

std::vector<Expected> Inventory()
{
    std::vector<Expected> all;
    const auto ids = [&all](std::initializer_list<int> list, int w, int h) {
        for (int id : list)
            all.push_back({QString::number(id), w, h});
    };
    const auto buttons = [&all](std::initializer_list<const char*> bases, int w, int h,
                                const char* suffix = "") {
        for (const char* base : bases) {
            for (const char* look : {"_UP", "_OVER", "_DOWN"})
                all.push_back({QLatin1String(base) + QLatin1String(look) + QLatin1String(suffix), w, h});
        }
    };
    // Hover buttons.
    buttons({"OK", "OK2", "YES", "NO", "COPYFILE_SINGLE", "COPYFILE", "CDIMAGE", "PROGRESS_CANCEL",
             "PROGRESS_CLOSE"},
            108, 30);
    buttons({"CANCEL"}, 108, 30, "2");
    buttons({"CANCEL", "CONVERT", "CONV_CLOSE"}, 108, 29);
    buttons({"CREATE", "ABORT"}, 131, 35);
    buttons({"HELP", "MINIMISE", "CLOSE"}, 23, 23);
    // Window backgrounds.
    ids({197, 1045}, 441, 203);
    ids({182}, 441, 489);
    ids({158}, 645, 480);
    ids({1041}, 441, 240);
    ids({217}, 280, 146);
    // List backgrounds.
    ids({148}, 464, 297);
    ids({153}, 152, 113);  // room for the longest command label
    ids({157}, 141, 143);
    ids({181, 180}, 159, 92);
    ids({179}, 348, 92);
    ids({1044, 229}, 190, 92);
    // Image strips.
    ids({150, 149}, 192, 16);
    ids({131}, 495, 15);
    // Gauges.
    ids({134, 135}, 518, 20);
    ids({177, 178}, 88, 20);
    ids({190, 191, 1043, 1042}, 345, 20);
    // Scroll-bar pieces.
    ids({136, 147, 146, 145}, 16, 19);
    ids({137}, 16, 259);
    ids({154}, 16, 82);
    ids({143, 140, 142, 139, 141, 138}, 16, 2);
    return all;
}

const QRgb kKey = qRgb(255, 0, 0);

TEST(SkinInventory, EveryPictureExistsAtItsSize)
{
    const std::vector<Expected> all = Inventory();
    EXPECT_EQ(all.size(), 91u);
    for (const Expected& e : all) {
        const QImage image = SkinImage(e.key);
        ASSERT_FALSE(image.isNull()) << e.key.toStdString();
        EXPECT_EQ(image.size(), QSize(e.width, e.height)) << e.key.toStdString();
        EXPECT_FALSE(image.hasAlphaChannel()) << e.key.toStdString();
    }
    // By number as by name.
    EXPECT_EQ(SkinImage(197), SkinImage(QStringLiteral("197")));
    EXPECT_TRUE(SkinImage(999).isNull());
    EXPECT_TRUE(SkinImage(QStringLiteral("OK_DISABLED")).isNull());
    for (int size : {16, 32, 48, 256})
        EXPECT_EQ(SkinImage(QStringLiteral("icon_%1").arg(size)).size(), QSize(size, size));
}

// Counts the key pixels and the others inside one cell.
struct CellCount {
    int key = 0;
    int solid = 0;
};

CellCount Count(const QImage& strip, const QRect& cell)
{
    CellCount count;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x)
            (strip.pixel(x, y) == kKey ? count.key : count.solid)++;
    }
    return count;
}

TEST(SkinInventory, StripsAreKeyedOnRedWithSolidGlyphs)
{
    for (int id : {150, 149}) {
        const QImage strip = SkinImage(id).convertToFormat(QImage::Format_RGB32);
        for (int cell = 0; cell < 12; ++cell) {
            const CellCount count = Count(strip, QRect(16 * cell, 0, 16, 16));
            EXPECT_GT(count.key, 0) << id << " cell " << cell;
            // Cell 2 is the unused one; every other cell holds a picture.
            if (cell == 2)
                EXPECT_EQ(count.solid, 0) << id;
            else
                EXPECT_GT(count.solid, 20) << id << " cell " << cell;
        }
        // Corners of the cells are transparent.
        EXPECT_EQ(strip.pixel(0, 0), kKey);
        EXPECT_EQ(strip.pixel(191, 15), kKey);
    }
    // The faded strip keeps the normal one's shapes.
    const QImage normal = SkinImage(150).convertToFormat(QImage::Format_RGB32);
    const QImage faded = SkinImage(149).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 192; ++x)
            ASSERT_EQ(normal.pixel(x, y) == kKey, faded.pixel(x, y) == kKey) << x << "," << y;
    }
}

TEST(SkinInventory, ConvertButtonsAreSolidAndNeverKeyRed)
{
    const QImage strip = SkinImage(131).convertToFormat(QImage::Format_RGB32);
    for (int cell = 0; cell < 9; ++cell) {
        const QRect outer(55 * cell, 0, 55, 15);
        // Rounded ends: the corners are the key.
        EXPECT_EQ(strip.pixel(outer.left(), 0), kKey) << cell;
        EXPECT_EQ(strip.pixel(outer.right(), 14), kKey) << cell;
        // The body of every button, the red ones included, holds no key pixel at all.
        const CellCount inside = Count(strip, outer.adjusted(5, 2, -5, -2));
        EXPECT_EQ(inside.key, 0) << cell;
    }
    // The red buttons are red, yet never the key red.
    for (int cell = 3; cell < 6; ++cell) {
        const QColor c = strip.pixelColor(55 * cell + 6, 7);
        EXPECT_GT(c.red(), c.green() + 60) << cell;
        EXPECT_NE(c.rgb(), kKey) << cell;
    }
}

QByteArray FolderDigest(const QString& dir)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QStringList names = QDir(dir).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        QFile file(dir + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        hash.addData(name.toUtf8());
        hash.addData(file.readAll());
    }
    return hash.result();
}

TEST(SkinInventory, GeneratorGivesTheSameBytesTwice)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString tool = QString::fromStdString(orvane::test::BinaryDir() + "/tools/skingen");
    for (const char* run : {"a", "b"}) {
        QProcess process;
        process.start(tool, {temp.filePath(QLatin1String(run))});
        ASSERT_TRUE(process.waitForFinished(60'000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }
    const QByteArray a = FolderDigest(temp.filePath(QStringLiteral("a")));
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a, FolderDigest(temp.filePath(QStringLiteral("b"))));
    // The build's own copy is the same as well.
    EXPECT_EQ(a, FolderDigest(QString::fromStdString(orvane::test::BinaryDir() + "/skin")));
    EXPECT_EQ(QDir(temp.filePath(QStringLiteral("a"))).entryList(QDir::Files).size(), 96);
}

}  // namespace
