#pragma once
// The pictures of the skin as the generator paints them, each under its resource key: the bitmap
// number ("197") or the button picture's name ("OK_UP").

#include <QImage>
#include <QRect>
#include <QString>

#include <utility>
#include <vector>

namespace skingen {

class SkinSet {
public:
    void Add(const QString& key, const QImage& image) { images_.emplace_back(key, image); }
    // The picture under `key`; the generator paints hosts before what sits on them, so a missing
    // key is a fault of the generator itself.
    const QImage& Get(const QString& key) const;
    // The part of window or panel `hostKey` that a control placed at `place` covers: painting a
    // control over it makes the control's rounded corners blend into its host.
    QImage Crop(const QString& hostKey, const QRect& place) const { return Get(hostKey).copy(place); }
    const std::vector<std::pair<QString, QImage>>& Images() const { return images_; }

private:
    std::vector<std::pair<QString, QImage>> images_;
};

void PaintWindowBackgrounds(SkinSet& set);
void PaintListBackgrounds(SkinSet& set);
void PaintButtons(SkinSet& set);
void PaintImageStrips(SkinSet& set);
void PaintGauges(SkinSet& set);
void PaintScrollBarPieces(SkinSet& set);
void PaintIcons(SkinSet& set);

}  // namespace skingen
