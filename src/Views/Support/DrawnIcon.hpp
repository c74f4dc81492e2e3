#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>

namespace veltro {

// Icons drawn on demand at the size and mode they are shown in, their renders kept in Qt's pixmap
// cache under a key naming what is drawn. Showing a state again reuses its render however often
// its icon is made anew; an icon made from a new pixmap each time would leave one cache entry per
// making (Qt keys its icon renders by the pixmap's identity), which grows until the cache is full.
class DrawnIcon {
public:
    // Draws what `key` names at `pixels` device pixels in `mode`.
    using Draw = std::function<QImage(QSize pixels, QIcon::Mode mode)>;

    // The icon of what `key` names; every icon made with the same key must draw the same.
    static QIcon make(const QString& key, Draw draw);
    // The render of `key` at `pixels` in `mode`: from the cache, else drawn and kept.
    static QPixmap pixmap(const QString& key, QSize pixels, QIcon::Mode mode, const Draw& draw);
};

}  // namespace veltro
