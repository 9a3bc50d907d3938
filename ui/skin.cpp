#include "ui/skin.h"

#include <mutex>

// The resources live in the static library; registering them from here also keeps the linker
// from dropping them. (Q_INIT_RESOURCE declares its function where it stands: not in a namespace.)
static void RegisterSkinResources()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(skin); });
}

namespace orvane::ui {

QString SkinResourcePath(const QString& key)
{
    RegisterSkinResources();
    return QStringLiteral(":/skin/") + key + QStringLiteral(".png");
}

QImage SkinImage(int id)
{
    return SkinImage(QString::number(id));
}

QImage SkinImage(const QString& name)
{
    QImage image;
    image.load(SkinResourcePath(name), "PNG");
    return image;
}

QPixmap SkinPixmap(int id)
{
    return SkinPixmap(QString::number(id));
}

QPixmap SkinPixmap(const QString& name)
{
    // QPixmap's loading keeps what it loaded in the pixmap cache.
    QPixmap pixmap;
    pixmap.load(SkinResourcePath(name), "PNG");
    return pixmap;
}

QIcon SkinIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 256})
        icon.addFile(SkinResourcePath(QStringLiteral("icon_%1").arg(size)), QSize(size, size));
    return icon;
}

}  // namespace orvane::ui
