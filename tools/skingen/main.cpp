// Paints the program's skin: every window and list background, hover-button picture, image strip,
// gauge, scroll-bar piece and the application icon, as PNG files in one folder, with the Qt
// resource file that lists them under the prefix "/skin".
//
//   skingen OUTDIR [--montage FILE]
//
// Nothing is read but the DejaVu Sans face, so two runs give the same bytes. --montage also writes
// one sheet showing every picture with its key, to look the skin over at a glance.

#include "tools/skingen/skin_set.h"
#include "tools/skingen/skin_style.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace skingen {

const QImage& SkinSet::Get(const QString& key) const
{
    for (const auto& [name, image] : images_) {
        if (name == key)
            return image;
    }
    throw std::logic_error("skingen: picture " + key.toStdString() + " painted before its host");
}

}  // namespace skingen

namespace {

int Fail(const QString& message)
{
    std::fprintf(stderr, "skingen: %s\n", message.toLocal8Bit().constData());
    return 1;
}

bool LoadFaces()
{
    const char* files[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"};
    for (const char* file : files) {
        const QString path = QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(file);
        if (QFontDatabase::addApplicationFont(path) < 0)
            return false;
    }
    return true;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QImage Montage(const skingen::SkinSet& set)
{
    const int width = 1500;
    const int gap = 14;
    const int label = 14;
    // Lay the pictures out in rows, left to right.
    int x = gap, y = gap, rowHeight = 0;
    std::vector<QPoint> places;
    for (const auto& [key, image] : set.Images()) {
        if (x + image.width() > width - gap && x > gap) {
            x = gap;
            y += rowHeight + label + gap;
            rowHeight = 0;
        }
        places.emplace_back(x, y);
        x += std::max(image.width(), 70) + gap;
        rowHeight = std::max(rowHeight, image.height());
    }
    QImage sheet(width, y + rowHeight + label + gap, QImage::Format_RGB32);
    sheet.fill(QColor(200, 204, 210));
    QPainter p(&sheet);
    p.setFont(skingen::Face(10, false));
    p.setPen(QColor(40, 40, 40));
    for (size_t i = 0; i < places.size(); ++i) {
        const auto& [key, image] = set.Images()[i];
        p.drawImage(places[i], image);
        p.drawText(QPointF(places[i].x(), places[i].y() + image.height() + 11), key);
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv)
{
    // Painting text needs the GUI library but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QString outDir;
    QString montage;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--montage") && i + 1 < args.size())
            montage = args[++i];
        else if (outDir.isEmpty() && !args[i].startsWith(QLatin1Char('-')))
            outDir = args[i];
        else
            outDir.clear(), i = args.size();
    }
    if (outDir.isEmpty()) {
        std::fprintf(stderr, "usage: skingen OUTDIR [--montage FILE]\n");
        return 2;
    }
    if (!LoadFaces())
        return Fail(QStringLiteral("the DejaVu Sans face (fonts-dejavu-core) is not installed"));
    if (!QDir().mkpath(outDir))
        return Fail(QStringLiteral("cannot create %1").arg(outDir));

    skingen::SkinSet set;
    // Hosts first: buttons, lists and gauges are painted over the windows they sit on.
    skingen::PaintWindowBackgrounds(set);
    skingen::PaintListBackgrounds(set);
    skingen::PaintButtons(set);
    skingen::PaintImageStrips(set);
    skingen::PaintGauges(set);
    skingen::PaintScrollBarPieces(set);
    skingen::PaintIcons(set);

    QByteArray qrc = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/skin\">\n";
    for (const auto& [key, image] : set.Images()) {
        const QString name = key + QStringLiteral(".png");
        if (!image.save(outDir + QLatin1Char('/') + name, "PNG"))
            return Fail(QStringLiteral("cannot write %1/%2").arg(outDir, name));
        qrc += "  <file>" + name.toUtf8() + "</file>\n";
    }
    qrc += "</qresource>\n</RCC>\n";
    if (!WriteFile(outDir + QStringLiteral("/skin.qrc"), qrc))
        return Fail(QStringLiteral("cannot write %1/skin.qrc").arg(outDir));
    if (!montage.isEmpty() && !Montage(set).save(montage, "PNG"))
        return Fail(QStringLiteral("cannot write %1").arg(montage));
    return 0;
}
