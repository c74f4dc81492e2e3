/*
 * Draws the application icon, a rounded gradient square with a white wave and three bars, either
 * as a raster image or as SVG text. Both outputs read the same constants, so a changed coordinate
 * or colour reaches both. The layer order (ground, wave, bars) and the stroke style are written
 * out in each function and must be kept in step by hand. icon() renders the raster form on demand
 * as the fallback for the theme's icon.
 */
#include "App/AppIcon.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPoint>
#include <QSize>
#include <QString>

#include <algorithm>

#include "Views/Support/DrawnIcon.hpp"

namespace veltro::appicon {

namespace {

// One set of shapes on a 512-unit canvas, drawn by Qt and written as SVG.
constexpr int kCanvas = 512;
// Leaves a ground square of 512 - 2 * 16 = 480 units, spanning 16 to 496.
constexpr int kInset = 16;
constexpr int kCorner = 108;
constexpr const char* kTopColour = "#2f6fd6";
constexpr const char* kBottomColour = "#183a78";

struct Point {
    int x, y;
};
struct Cubic {
    Point c1, c2, end;
};
constexpr Point kWaveStart{72, 200};
// Each segment starts where the previous one ended. The control points on both sides of a join lie
// level with it and 40 units away, as in 120, 160, 200 at y 104, so the curve passes through
// without a kink; move them together.
constexpr Cubic kWave[] = {{{112, 200}, {120, 104}, {160, 104}},
                           {{200, 104}, {208, 280}, {248, 280}},
                           {{288, 280}, {296, 152}, {336, 152}},
                           {{376, 152}, {384, 224}, {440, 224}}};
constexpr int kWaveWidth = 30;

// The output buses' level bars.
struct Bar {
    int x, y, width, height;
    const char* colour;
};
constexpr int kBarCorner = 14;
// The bars share a baseline: y + height is 448 for each. They stand 48 units apart, with 112 units
// left free on either side.
constexpr Bar kBars[] = {{112, 352, 64, 96, "#ffd24a"}, {224, 328, 64, 120, "#5fe08a"}, {336, 376, 64, 72, "#ff7a59"}};

std::string n(int value) { return std::to_string(value); }
std::string point(Point p) { return n(p.x) + " " + n(p.y); }

}  // namespace

QImage image(int size) {
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the corners outside the rounded square are
    // never painted.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is in canvas units: at size 64 the factor is 0.125, so the 30-unit stroke
    // becomes 3.75 pixels.
    p.scale(size / double(kCanvas), size / double(kCanvas));

    QLinearGradient ground(0, kInset, 0, kCanvas - kInset);
    ground.setColorAt(0, QColor(kTopColour));
    ground.setColorAt(1, QColor(kBottomColour));
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    const int side = kCanvas - 2 * kInset;
    p.drawRoundedRect(QRectF(kInset, kInset, side, side), kCorner, kCorner);

    QPainterPath wave(QPointF(kWaveStart.x, kWaveStart.y));
    for (const Cubic& c : kWave) wave.cubicTo(c.c1.x, c.c1.y, c.c2.x, c.c2.y, c.end.x, c.end.y);
    // The ground's gradient brush is still set and would otherwise fill the area under the open
    // wave.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, kWaveWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(wave);

    // Without this the wave's thick white pen would outline the bars.
    p.setPen(Qt::NoPen);
    for (const Bar& bar : kBars) {
        p.setBrush(QColor(bar.colour));
        p.drawRoundedRect(QRectF(bar.x, bar.y, bar.width, bar.height), kBarCorner, kBarCorner);
    }
    return out;
}

std::string svgText() {
    const std::string side = n(kCanvas - 2 * kInset);
    std::string wave = "M" + point(kWaveStart);
    // Builds path data such as "M72 200 C112 200 120 104 160 104", with absolute coordinates as in
    // image().
    for (const Cubic& c : kWave) wave += " C" + point(c.c1) + " " + point(c.c2) + " " + point(c.end);
    // The gradient's 0 to 1 is relative to the rectangle's own box, which matches the span from
    // kInset to kCanvas - kInset in image().
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + n(kCanvas) + "\" height=\"" + n(kCanvas) +
                      "\" viewBox=\"0 0 " + n(kCanvas) + " " + n(kCanvas) + "\">\n"
                      "  <defs>\n"
                      "    <linearGradient id=\"ground\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
                      "      <stop offset=\"0\" stop-color=\"" + kTopColour + "\"/>\n"
                      "      <stop offset=\"1\" stop-color=\"" + kBottomColour + "\"/>\n"
                      "    </linearGradient>\n"
                      "  </defs>\n"
                      "  <rect x=\"" + n(kInset) + "\" y=\"" + n(kInset) + "\" width=\"" + side + "\" height=\"" + side +
                      "\" rx=\"" + n(kCorner) + "\" fill=\"url(#ground)\"/>\n"
                      "  <path d=\"" + wave + "\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"" + n(kWaveWidth) +
                      "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n";
    for (const Bar& bar : kBars)
        svg += "  <rect x=\"" + n(bar.x) + "\" y=\"" + n(bar.y) + "\" width=\"" + n(bar.width) + "\" height=\"" +
               n(bar.height) + "\" rx=\"" + n(kBarCorner) + "\" fill=\"" + bar.colour + "\"/>\n";
    return svg + "</svg>\n";
}

QIcon icon() {
    // Drawn at the size it is asked for, when it is asked: nothing is drawn for sizes no one shows (a
    // tray icon needs one small size, a window's title a few).
    return QIcon::fromTheme(QString::fromLatin1(kName), DrawnIcon::make(QStringLiteral("veltro-app"), [](QSize pixels, QIcon::Mode) {
        QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        // A request that is not square gets the largest centred square: 48 by 32 draws 32 pixels
        // at offset (8, 0), with the sides left transparent.
        const int side = std::min(pixels.width(), pixels.height());
        QPainter painter(&out);
        painter.drawImage(QPoint((pixels.width() - side) / 2, (pixels.height() - side) / 2), image(side));
        return out;
    }));
}

}  // namespace veltro::appicon
