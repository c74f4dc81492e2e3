/*
 * Turns a key and a drawing function into an icon whose engine renders at the asked size. Both
 * painting and pixmap requests end in one cached lookup, so engines with equal keys share renders.
 */
#include "Views/Support/DrawnIcon.hpp"

#include <QIconEngine>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmapCache>
#include <QRect>

#include <cmath>
#include <utility>

namespace veltro {

namespace {

class DrawnIconEngine final : public QIconEngine {
public:
    DrawnIconEngine(QString key, DrawnIcon::Draw draw) : key_(std::move(key)), draw_(std::move(draw)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        if (rect.isEmpty()) return;
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        // Rounded up so a fractional ratio never renders too small: 17 logical pixels at 1.25 give
        // 21.25, so 22.
        const QSize pixels(static_cast<int>(std::ceil(rect.width() * ratio)),
                           static_cast<int>(std::ceil(rect.height() * ratio)));
        painter->drawPixmap(rect, DrawnIcon::pixmap(key_, pixels, mode, draw_));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return DrawnIcon::pixmap(key_, size, mode, draw_);
    }
    // The copy keeps the key, so it finds the renders already cached.
    QIconEngine* clone() const override { return new DrawnIconEngine(key_, draw_); }
    QString key() const override { return QStringLiteral("veltro-drawn"); }

private:
    QString key_;
    DrawnIcon::Draw draw_;
};

}  // namespace

// The QIcon takes ownership of the engine.
QIcon DrawnIcon::make(const QString& key, Draw draw) { return QIcon(new DrawnIconEngine(key, std::move(draw))); }

QPixmap DrawnIcon::pixmap(const QString& key, QSize pixels, QIcon::Mode mode, const Draw& draw) {
    // An empty size yields a null pixmap without calling draw.
    if (pixels.isEmpty()) return {};
    const QString cacheKey =
        QStringLiteral("%1:%2x%3:%4").arg(key).arg(pixels.width()).arg(pixels.height()).arg(static_cast<int>(mode));
    QPixmap pixmap;
    // Qt may evict entries at any time, so a miss simply draws again.
    if (!QPixmapCache::find(cacheKey, &pixmap)) {
        pixmap = QPixmap::fromImage(draw(pixels, mode));
        QPixmapCache::insert(cacheKey, pixmap);
    }
    return pixmap;
}

}  // namespace veltro
