#pragma once
// The skin: every picture the windows are painted from, by the bitmap number the windows use
// (197, the message box's background) or by the button picture's name ("OK_UP"). The pictures are
// painted by tools/skingen at build time and compiled into the program as Qt resources.
//
// Images can be read on any thread; pixmaps only on the UI thread.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace orvane::ui {

// The picture numbered `id`, or a null image when the skin has none.
QImage SkinImage(int id);
// The picture named `name` ("CANCEL_UP2"), or a null image when the skin has none.
QImage SkinImage(const QString& name);
QPixmap SkinPixmap(int id);
QPixmap SkinPixmap(const QString& name);
// The application icon at 16, 32, 48 and 256 pixels.
QIcon SkinIcon();
// The resource path of a picture (":/skin/197.png"), for code that loads it itself.
QString SkinResourcePath(const QString& key);

}  // namespace orvane::ui
