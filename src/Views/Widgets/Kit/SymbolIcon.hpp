#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

namespace veltro {

// The project's own symbols, drawn with painter paths from a few base glyphs and modifiers
// (".fill", ".circle", ".slash", ".badge.plus", ".badge.minus", …). An unknown name draws a visible
// fallback glyph and logs an error when the icon is made.
class SymbolIcon {
public:
    SymbolIcon(QString name, QColor color, int pixelSize);

    bool isKnown() const { return known_; }
    const QString& name() const { return name_; }
    QImage image() const;
    QPixmap pixmap() const { return QPixmap::fromImage(image()); }
    // An icon drawn at whatever size a widget asks for; disabled states draw faded.
    QIcon icon() const;

    static bool isKnownName(const QString& name);
    // Every name the views use.
    static QStringList names();
    // Draws the symbol into `box` (square, centred) without logging.
    static void paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& color);

private:
    QString name_;
    QColor color_;
    int pixelSize_;
    bool known_;
};

}  // namespace veltro
