/*
 * Draws symbols from dotted names such as "speaker.slash.fill" as vector shapes, at whatever size
 * is asked for. parse() splits a name into a base glyph and its modifiers, render() maps the
 * 24-unit grid onto a transparent image, and drawParsed() composes enclosure, glyph, slash and
 * badge in that order. Some parts are erased from what was drawn before them, so the order of
 * drawing matters. icon() and paint() hand their rendering to DrawnIcon under a key of name and
 * colour, while image() renders on each call. A name that cannot be resolved is logged on
 * construction and drawn as a dashed box with a question mark.
 */
#include "Views/Widgets/Kit/SymbolIcon.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include "Platform/Core/Logger.hpp"
#include "Views/Support/DrawnIcon.hpp"

namespace veltro {

namespace {

// Glyphs are drawn on a 24-unit grid; strokes are 2 units wide with round ends.
constexpr double kGrid = 24.0;
// Given in grid units, so it scales with the icon: 2 units are 1 pixel in a 12-pixel image.
constexpr double kStroke = 2.0;

// The two paths are painted separately, the first with a pen and no brush, the second with a brush
// and no pen. A shape moved from stroke to fill therefore loses the unit of line width outside its
// edge.
struct Glyph {
    QPainterPath stroke;
    QPainterPath fill;
};

using Builder = std::function<void(Glyph&, bool filled)>;

// The path stays open, so its two ends get the pen's round caps. An empty list gives an empty
// path.
QPainterPath polyline(std::initializer_list<QPointF> points) {
    QPainterPath p;
    bool first = true;
    for (const auto& pt : points) {
        if (first)
            p.moveTo(pt);
        else
            p.lineTo(pt);
        first = false;
    }
    return p;
}

QPainterPath polygon(std::initializer_list<QPointF> points) {
    QPainterPath p = polyline(points);
    // Closing joins the last corner to the first; merely returning to the first point would leave
    // two line ends there.
    p.closeSubpath();
    return p;
}

QPainterPath circle(QPointF centre, double radius) {
    QPainterPath p;
    p.addEllipse(centre, radius, radius);
    return p;
}

QPainterPath roundedRect(QRectF r, double radius) {
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

// An arc of the circle around `centre`, angles in degrees counterclockwise from three o'clock.
QPainterPath arc(QPointF centre, double radius, double startDegrees, double sweepDegrees) {
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath p;
    // Starts the path on the arc itself; without it arcTo() would draw a line from the origin to
    // the arc. A negative sweep runs clockwise.
    p.arcMoveTo(box, startDegrees);
    p.arcTo(box, startDegrees, sweepDegrees);
    return p;
}

// For the part of a glyph that ".fill" turns solid. Details that should stay lines are added to
// the stroke directly.
void solidOrOutline(Glyph& g, const QPainterPath& shape, bool filled) {
    if (filled)
        g.fill.addPath(shape);
    else
        g.stroke.addPath(shape);
}

QPainterPath speakerBody() { return polygon({{2, 9}, {5.5, 9}, {10, 4.5}, {10, 19.5}, {5.5, 15}, {2, 15}}); }

// The top edge is left open from x 8 to x 16, where the arrows of the two glyphs that use it pass
// through.
QPainterPath boxOpenTop() { return polyline({{8, 9}, {5, 9}, {5, 21}, {19, 21}, {19, 9}, {16, 9}}); }

QPainterPath gear() {
    QPainterPath p;
    constexpr int kTeeth = 8;
    for (int i = 0; i < kTeeth * 4; ++i) {
        // Each tooth takes four points, two on the outer radius and two on the inner, at equal
        // angles of 11.25 degrees. The half-step offset puts the first two at -5.6 and +5.6
        // degrees, so a tooth is centred on the horizontal axis.
        const double angle = (i - 0.5) * std::numbers::pi / (kTeeth * 2);
        const double radius = (i % 4 < 2) ? 10.0 : 7.5;
        const QPointF pt(12 + radius * std::cos(angle), 12 + radius * std::sin(angle));
        if (i == 0)
            p.moveTo(pt);
        else
            p.lineTo(pt);
    }
    p.closeSubpath();
    return p;
}

void exclamation(Glyph& g, bool) {
    g.stroke.addPath(polyline({{12, 5}, {12, 13.5}}));
    g.fill.addPath(circle({12, 18.2}, 1.5));
}

// Built on the first call and kept for the life of the program, so the reference stays valid.
// parse() strips ".fill", ".slash" and the badge suffixes before it looks here, so a key ending in
// one of those would not be found. A builder that ignores its flag draws the same glyph with and
// without ".fill".
const std::map<QString, Builder>& glyphs() {
    static const std::map<QString, Builder> table = {
        {"arrow.up", [](Glyph& g, bool) {
             g.stroke.addPath(polyline({{12, 20}, {12, 4}}));
             g.stroke.addPath(polyline({{6, 10}, {12, 4}, {18, 10}}));
         }},
        {"arrow.down", [](Glyph& g, bool) {
             g.stroke.addPath(polyline({{12, 4}, {12, 20}}));
             g.stroke.addPath(polyline({{6, 14}, {12, 20}, {18, 14}}));
         }},
        {"arrow.counterclockwise", [](Glyph& g, bool) {
             // The arc starts at 100 degrees, about (10.7, 5.6), and runs clockwise to 160
             // degrees, leaving a gap of 60 at the upper left. The arrowhead's tip sits on that
             // start, so the two must move together.
             g.stroke.addPath(arc({12, 13}, 7.5, 100, -300));
             g.stroke.addPath(polyline({{14.5, 2.5}, {10.7, 5.6}, {14.5, 9}}));
         }},
        {"arrow.left.arrow.right", [](Glyph& g, bool) {
             g.stroke.addPath(polyline({{20, 8}, {4, 8}}));
             g.stroke.addPath(polyline({{8, 4}, {4, 8}, {8, 12}}));
             g.stroke.addPath(polyline({{4, 16}, {20, 16}}));
             g.stroke.addPath(polyline({{16, 12}, {20, 16}, {16, 20}}));
         }},
        {"arrow.up.arrow.down", [](Glyph& g, bool) {
             g.stroke.addPath(polyline({{8, 20}, {8, 4}}));
             g.stroke.addPath(polyline({{4, 8}, {8, 4}, {12, 8}}));
             g.stroke.addPath(polyline({{16, 4}, {16, 20}}));
             g.stroke.addPath(polyline({{12, 16}, {16, 20}, {20, 16}}));
         }},
        {"arrow.triangle.branch", [](Glyph& g, bool) {
             g.stroke.addPath(polyline({{12, 21}, {12, 13}, {6, 6}}));
             g.stroke.addPath(polyline({{12, 13}, {18, 6}}));
             g.fill.addPath(polygon({{3.5, 3}, {9.5, 4.5}, {5, 9}}));
             g.fill.addPath(polygon({{20.5, 3}, {14.5, 4.5}, {19, 9}}));
         }},
        {"books.vertical", [](Glyph& g, bool filled) {
             solidOrOutline(g, roundedRect({3, 4, 5, 16}, 1), filled);
             solidOrOutline(g, roundedRect({9.5, 4, 5, 16}, 1), filled);
             // The leaning book stays an outline in the filled form too.
             g.stroke.addPath(polygon({{16, 5.5}, {20, 4.5}, {22, 19}, {18, 20}}));
         }},
        {"cable.connector", [](Glyph& g, bool filled) {
             solidOrOutline(g, roundedRect({7, 6, 10, 8}, 1.5), filled);
             g.stroke.addPath(polyline({{10, 2}, {10, 6}}));
             g.stroke.addPath(polyline({{14, 2}, {14, 6}}));
             g.stroke.addPath(polyline({{12, 14}, {12, 22}}));
         }},
        {"checkmark", [](Glyph& g, bool) { g.stroke.addPath(polyline({{5, 12.5}, {10, 17.5}, {19, 6.5}})); }},
        {"chevron.left", [](Glyph& g, bool) { g.stroke.addPath(polyline({{15, 4}, {8, 12}, {15, 20}})); }},
        {"chevron.right", [](Glyph& g, bool) { g.stroke.addPath(polyline({{9, 4}, {16, 12}, {9, 20}})); }},
        {"circle", [](Glyph& g, bool filled) { solidOrOutline(g, circle({12, 12}, 9), filled); }},
        {"clock", [](Glyph& g, bool) {
             g.stroke.addPath(circle({12, 12}, 9.5));
             g.stroke.addPath(polyline({{12, 6.5}, {12, 12}, {16, 14.5}}));
         }},
        {"doc", [](Glyph& g, bool filled) {
             solidOrOutline(g, polygon({{5, 2.5}, {14, 2.5}, {19, 7.5}, {19, 21.5}, {5, 21.5}}), filled);
             g.stroke.addPath(polyline({{14, 2.5}, {14, 7.5}, {19, 7.5}}));
         }},
        {"doc.on.doc", [](Glyph& g, bool) {
             // The rear page is an open line that stops where the front page would cover it, so
             // nothing has to be erased.
             g.stroke.addPath(polyline({{8, 5}, {8, 2}, {20, 2}, {20, 17}, {16, 17}}));
             g.stroke.addPath(roundedRect({4, 6, 12, 16}, 1.5));
         }},
        {"exclamationmark", exclamation},
        {"folder", [](Glyph& g, bool filled) {
             solidOrOutline(g, polygon({{2.5, 5}, {9, 5}, {11, 7.5}, {21.5, 7.5}, {21.5, 19.5}, {2.5, 19.5}}), filled);
         }},
        {"gearshape", [](Glyph& g, bool) {
             g.stroke.addPath(gear());
             g.stroke.addPath(circle({12, 12}, 3));
         }},
        {"info", [](Glyph& g, bool) {
             g.stroke.addPath(polyline({{12, 10.5}, {12, 18}}));
             g.fill.addPath(circle({12, 6.2}, 1.5));
         }},
        {"keyboard", [](Glyph& g, bool) {
             g.stroke.addPath(roundedRect({2, 6, 20, 13}, 2));
             for (double x : {6.0, 10.0, 14.0, 18.0}) g.fill.addPath(roundedRect({x - 1, 9, 2, 2}, 0.5));
             g.stroke.addPath(polyline({{7.5, 15.5}, {16.5, 15.5}}));
         }},
        {"lock", [](Glyph& g, bool filled) {
             solidOrOutline(g, roundedRect({5, 11, 14, 10}, 2), filled);
             QPainterPath shackle = polyline({{8, 11}, {8, 8}});
             // Half a turn clockwise from the left leg at (8, 8) over the top to (16, 8), where
             // the right leg goes down to the body.
             shackle.arcTo(QRectF(8, 4, 8, 8), 180, -180);
             shackle.lineTo(16, 11);
             g.stroke.addPath(shackle);
         }},
        {"lock.open", [](Glyph& g, bool) {
             g.stroke.addPath(roundedRect({3, 11, 14, 10}, 2));
             QPainterPath shackle = polyline({{13, 11}, {13, 7}});
             shackle.arcTo(QRectF(13, 3, 8, 8), 180, -180);
             // The right leg ends at y 9, above the body's top at 11, and at x 21, outside its
             // right edge at 17, which is what makes the lock look open.
             shackle.lineTo(21, 9);
             g.stroke.addPath(shackle);
         }},
        {"mic", [](Glyph& g, bool filled) {
             solidOrOutline(g, roundedRect({9, 2, 6, 12}, 3), filled);
             // The lower half of a circle; its lowest point, (12, 17), is where the stand begins.
             g.stroke.addPath(arc({12, 11}, 6, 0, -180));
             g.stroke.addPath(polyline({{12, 17}, {12, 21}}));
             g.stroke.addPath(polyline({{8, 21}, {16, 21}}));
         }},
        {"minus", [](Glyph& g, bool) { g.stroke.addPath(polyline({{6, 12}, {18, 12}})); }},
        {"music.note", [](Glyph& g, bool) {
             g.stroke.addPath(polyline({{15, 17}, {15, 3.5}, {20, 6}}));
             QPainterPath head;
             // The head reaches x 15.4, just past the stem at 15, so the two join without a gap.
             head.addEllipse(QPointF(11.8, 17.5), 3.6, 2.9);
             g.fill.addPath(head);
         }},
        {"pencil", [](Glyph& g, bool) {
             g.stroke.addPath(polygon({{16, 3}, {21, 8}, {9, 20}, {4, 20}, {4, 15}}));
             g.stroke.addPath(polyline({{13.5, 5.5}, {18.5, 10.5}}));
         }},
        {"play", [](Glyph& g, bool filled) { solidOrOutline(g, polygon({{7, 4}, {19.5, 12}, {7, 20}}), filled); }},
        {"plus", [](Glyph& g, bool) {
             g.stroke.addPath(polyline({{12, 5}, {12, 19}}));
             g.stroke.addPath(polyline({{5, 12}, {19, 12}}));
         }},
        {"plus.square.on.square", [](Glyph& g, bool) {
             g.stroke.addPath(polyline({{8, 5}, {8, 2}, {22, 2}, {22, 16}, {19, 16}}));
             g.stroke.addPath(roundedRect({2, 6, 16, 16}, 2));
             g.stroke.addPath(polyline({{10, 10}, {10, 18}}));
             g.stroke.addPath(polyline({{6, 14}, {14, 14}}));
         }},
        {"questionmark", [](Glyph& g, bool) {
             QPainterPath p;
             const QRectF box(7.5, 3, 9, 9);
             p.arcMoveTo(box, 170);
             // Runs clockwise from the left over the top to about (12.8, 11.9), and the line then
             // leads to the foot at (12, 15).
             p.arcTo(box, 170, -250);
             p.lineTo(12, 15);
             g.stroke.addPath(p);
             g.fill.addPath(circle({12, 19.3}, 1.5));
         }},
        {"slider.horizontal.3", [](Glyph& g, bool) {
             const double ys[] = {6, 12, 18};
             const double knobs[] = {15, 8, 13};
             for (int i = 0; i < 3; ++i) {
                 g.stroke.addPath(polyline({{3, ys[i]}, {21, ys[i]}}));
                 g.fill.addPath(circle({knobs[i], ys[i]}, 2.6));
             }
         }},
        {"speaker", [](Glyph& g, bool filled) { solidOrOutline(g, speakerBody(), filled); }},
        {"speaker.wave.1", [](Glyph& g, bool filled) {
             solidOrOutline(g, speakerBody(), filled);
             // Spans 50 degrees above and below the horizontal, centred on the speaker's wide edge
             // at x 10. The waves stay lines when the body is filled.
             g.stroke.addPath(arc({10, 12}, 4.5, -50, 100));
         }},
        {"speaker.wave.2", [](Glyph& g, bool filled) {
             solidOrOutline(g, speakerBody(), filled);
             g.stroke.addPath(arc({10, 12}, 4.5, -50, 100));
             g.stroke.addPath(arc({10, 12}, 9, -50, 100));
         }},
        {"square.and.arrow.up", [](Glyph& g, bool) {
             g.stroke.addPath(boxOpenTop());
             g.stroke.addPath(polyline({{12, 15}, {12, 2.5}}));
             g.stroke.addPath(polyline({{8, 6.5}, {12, 2.5}, {16, 6.5}}));
         }},
        {"square.and.arrow.down", [](Glyph& g, bool) {
             g.stroke.addPath(boxOpenTop());
             g.stroke.addPath(polyline({{12, 2.5}, {12, 15}}));
             g.stroke.addPath(polyline({{8, 11}, {12, 15}, {16, 11}}));
         }},
        {"square.and.arrow.down.on.square", [](Glyph& g, bool) {
             g.stroke.addPath(polyline({{7, 9}, {3, 9}, {3, 19}, {17, 19}, {17, 9}, {14, 9}}));
             // The rear box shows only along its right and bottom edges, clear of the front one.
             g.stroke.addPath(polyline({{20, 12}, {21.5, 12}, {21.5, 22}, {7, 22}}));
             g.stroke.addPath(polyline({{10, 2}, {10, 14}}));
             g.stroke.addPath(polyline({{6.5, 10.5}, {10, 14}, {13.5, 10.5}}));
         }},
        {"square.stack.3d.up", [](Glyph& g, bool filled) {
             solidOrOutline(g, polygon({{12, 3}, {21, 7.5}, {12, 12}, {3, 7.5}}), filled);
             // The lower layers show only their front edges, each 4.5 units below the one above.
             g.stroke.addPath(polyline({{3, 12}, {12, 16.5}, {21, 12}}));
             g.stroke.addPath(polyline({{3, 16.5}, {12, 21}, {21, 16.5}}));
         }},
        {"stop", [](Glyph& g, bool filled) { solidOrOutline(g, roundedRect({5.5, 5.5, 13, 13}, 2), filled); }},
        {"trash", [](Glyph& g, bool) {
             g.stroke.addPath(polyline({{3.5, 6}, {20.5, 6}}));
             g.stroke.addPath(polyline({{9, 6}, {9, 3}, {15, 3}, {15, 6}}));
             g.stroke.addPath(polyline({{6, 6}, {7, 21}, {17, 21}, {18, 6}}));
             g.stroke.addPath(polyline({{10, 10}, {10, 17}}));
             g.stroke.addPath(polyline({{14, 10}, {14, 17}}));
         }},
        {"wand.and.stars", [](Glyph& g, bool) {
             g.stroke.addPath(polyline({{3.5, 20.5}, {15, 9}}));
             for (QPointF s : {QPointF(18.5, 4.5), QPointF(9.5, 4), QPointF(20, 14)}) {
                 g.stroke.addPath(polyline({{s.x() - 2, s.y()}, {s.x() + 2, s.y()}}));
                 g.stroke.addPath(polyline({{s.x(), s.y() - 2}, {s.x(), s.y() + 2}}));
             }
         }},
        {"waveform", [](Glyph& g, bool) {
             const double heights[] = {4, 10, 16, 20, 13, 8, 4};
             // Bars stand 3 units apart and are centred on y 12. The tallest, at x 12, runs from 2
             // to 22.
             for (int i = 0; i < 7; ++i) {
                 const double x = 3 + 3 * i;
                 g.stroke.addPath(polyline({{x, 12 - heights[i] / 2}, {x, 12 + heights[i] / 2}}));
             }
         }},
        {"waveform.path.ecg", [](Glyph& g, bool) {
             g.stroke.addPath(polyline({{2, 12}, {7, 12}, {9.5, 5}, {12.5, 19}, {15, 9}, {17, 12}, {22, 12}}));
         }},
        {"xmark", [](Glyph& g, bool) {
             g.stroke.addPath(polyline({{6, 6}, {18, 18}}));
             g.stroke.addPath(polyline({{18, 6}, {6, 18}}));
         }},
    };
    return table;
}

enum class Enclosure { None, Circle, Octagon, Triangle, Diamond };
enum class SymbolBadge { None, Plus, Minus };

// The base is a key of glyphs() only when known is true; drawGlyph() relies on that.
struct Parsed {
    QString base;
    bool filled = false;
    bool slash = false;
    Enclosure enclosure = Enclosure::None;
    SymbolBadge badge = SymbolBadge::None;
    bool known = false;
};

bool stripSuffix(QString& name, const QString& suffix) {
    // The name must be longer than the suffix, so stripping cannot leave it empty. On failure the
    // name is unchanged.
    if (name.size() <= suffix.size() || !name.endsWith(suffix)) return false;
    name.chop(suffix.size());
    return true;
}

// Suffixes are taken from the end in a fixed order: fill, slash, badge, enclosure.
// "speaker.slash.fill" becomes a filled, slashed "speaker", but in "speaker.fill.slash" the
// ".fill" is not last when it is looked for, so the name stays unknown.
Parsed parse(const QString& name) {
    Parsed p;
    QString rest = name;
    p.filled = stripSuffix(rest, QStringLiteral(".fill"));
    p.slash = stripSuffix(rest, QStringLiteral(".slash"));
    if (stripSuffix(rest, QStringLiteral(".badge.plus")))
        p.badge = SymbolBadge::Plus;
    else if (stripSuffix(rest, QStringLiteral(".badge.minus")))
        p.badge = SymbolBadge::Minus;
    // A name the table holds as it stands is not split, so a glyph may have a name of its own that
    // ends in ".circle" or the like. Otherwise one enclosure at most is removed:
    // "arrow.down.circle" gives "arrow.down" in a circle.
    if (glyphs().count(rest) == 0) {
        if (stripSuffix(rest, QStringLiteral(".circle")))
            p.enclosure = Enclosure::Circle;
        else if (stripSuffix(rest, QStringLiteral(".octagon")))
            p.enclosure = Enclosure::Octagon;
        else if (stripSuffix(rest, QStringLiteral(".triangle")))
            p.enclosure = Enclosure::Triangle;
        else if (stripSuffix(rest, QStringLiteral(".diamond")))
            p.enclosure = Enclosure::Diamond;
    }
    p.base = rest;
    p.known = glyphs().count(rest) != 0;
    return p;
}

// The shapes stay between 1.5 and 22.5 on the grid, so the 1.6-unit outline, which adds 0.8 on
// each side, is not clipped.
QPainterPath enclosureShape(Enclosure e) {
    switch (e) {
        case Enclosure::Circle: return circle({12, 12}, 10.5);
        case Enclosure::Octagon: {
            QPainterPath p;
            for (int i = 0; i < 8; ++i) {
                // The half step puts the corners at 22.5, 67.5 degrees and so on, which makes the
                // top, bottom and sides flat.
                const double angle = (i + 0.5) * std::numbers::pi / 4;
                const QPointF pt(12 + 10.8 * std::cos(angle), 12 + 10.8 * std::sin(angle));
                if (i == 0)
                    p.moveTo(pt);
                else
                    p.lineTo(pt);
            }
            p.closeSubpath();
            return p;
        }
        case Enclosure::Triangle: {
            QPainterPath p = polygon({{12, 2}, {22.5, 21}, {1.5, 21}});
            return p;
        }
        case Enclosure::Diamond: return polygon({{12, 1.5}, {22.5, 12}, {12, 22.5}, {1.5, 12}});
        case Enclosure::None: break;
    }
    return {};
}

// Round caps carry a line past its end points by half the pen width, which the glyph coordinates
// must leave room for.
QPen glyphPen(const QColor& color, double width = kStroke) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawGlyph(QPainter& p, const QString& base, bool filled, const QColor& color) {
    Glyph g;
    // The lookup throws for a name the table lacks, so callers pass a known base.
    glyphs().at(base)(g, filled);
    p.setPen(glyphPen(color));
    p.setBrush(Qt::NoBrush);
    p.drawPath(g.stroke);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(g.fill);
}

// Draws `base` shrunk by `scale` around `centre` of the grid.
void drawInner(QPainter& p, const QString& base, bool filled, const QColor& color, QPointF centre, double scale) {
    // The transforms apply to the glyph from the last to the first: its middle goes to the origin,
    // is scaled, then moved to the given centre. At scale 0.5 around (12, 14.5), the point (12, 4)
    // lands on (12, 10.5). The pen shrinks too, from 2 units to 1.
    p.save();
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-12, -12);
    drawGlyph(p, base, filled, color);
    p.restore();
}

// The box and its thinner pen are drawn at full size, the question mark at 0.6 inside it. That
// base is fixed and present in the table, so the lookup cannot fail here.
void drawFallback(QPainter& p, const QColor& color) {
    QPen pen = glyphPen(color, 1.5);
    pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 3, 18, 18), 3, 3);
    drawInner(p, QStringLiteral("questionmark"), false, color, {12, 12}, 0.6);
}

// Draws onto a transparent layer on the 24-unit grid; parts are cut out with DestinationOut.
void drawParsed(QPainter& p, const Parsed& parsed, const QColor& color) {
    if (!parsed.known) {
        drawFallback(p, color);
        return;
    }
    // DestinationOut looks at the alpha of what is drawn and not at its colour; full alpha erases
    // completely.
    const QColor cut(0, 0, 0, 255);
    if (parsed.badge != SymbolBadge::None) {
        p.save();
        // Scaling from the top left corner squeezes the symbol into 20.4 units and frees the lower
        // right for the badge.
        p.scale(0.85, 0.85);
    }
    if (parsed.enclosure != Enclosure::None) {
        const QPainterPath shape = enclosureShape(parsed.enclosure);
        // A triangle's centre of mass lies below the middle of its box, here at about y 14.7, and
        // it has less room inside, so the glyph sits lower and smaller.
        const QPointF centre = parsed.enclosure == Enclosure::Triangle ? QPointF(12, 14.5) : QPointF(12, 12);
        const double scale = parsed.enclosure == Enclosure::Triangle ? 0.5 : 0.55;
        if (parsed.filled) {
            p.fillPath(shape, color);
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            // The glyph is erased from the solid shape, so whatever lies behind the icon shows
            // through it. It is drawn in its filled form, which makes the hole solid where the
            // glyph has such a form.
            drawInner(p, parsed.base, true, cut, centre, scale);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            p.strokePath(shape, glyphPen(color, 1.6));
            drawInner(p, parsed.base, false, color, centre, scale);
        }
    } else {
        drawGlyph(p, parsed.base, parsed.filled, color);
    }
    // Undone before the slash and the badge, which are drawn in full grid units.
    if (parsed.badge != SymbolBadge::None) p.restore();
    if (parsed.slash) {
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // A band 5 units wide is erased before the 2-unit line is drawn, leaving a gap of 1.5 on
        // each side that keeps the slash apart from the glyph.
        p.strokePath(polyline({{3, 3}, {21, 21}}), glyphPen(cut, kStroke * 2.5));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.strokePath(polyline({{3, 3}, {21, 21}}), glyphPen(color));
    }
    if (parsed.badge != SymbolBadge::None) {
        const QPointF at(18, 18);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // The erased disc is 1.2 units larger in radius than the badge, which leaves a clear ring
        // around it. Coming after the slash, it clears that line as well.
        p.fillPath(circle(at, 6.5), cut);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.fillPath(circle(at, 5.3), color);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        // The sign is cut out of the disc, not painted on it. Plus and minus share this bar, and
        // plus adds the upright one.
        p.strokePath(polyline({{at.x() - 2.8, at.y()}, {at.x() + 2.8, at.y()}}), glyphPen(cut, 1.6));
        if (parsed.badge == SymbolBadge::Plus)
            p.strokePath(polyline({{at.x(), at.y() - 2.8}, {at.x(), at.y() + 2.8}}), glyphPen(cut, 1.6));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

QImage render(const Parsed& parsed, const QColor& color, QSize size);

// Views paint the same few symbols many times a second: their renders are kept by name and colour.
QString symbolKey(const QString& name, const QColor& color) {
    // The colour goes in as eight hex digits with alpha first, so opaque red ends the key in
    // "ffff0000" and colours that differ only in alpha get separate keys. Size and mode are not
    // part of the key; DrawnIcon receives them separately.
    return QStringLiteral("veltro-symbol:%1:%2").arg(name).arg(color.rgba(), 8, 16, QLatin1Char('0'));
}

QImage render(const Parsed& parsed, const QColor& color, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the cut-outs need real transparency underneath.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double side = std::min(size.width(), size.height());
    // The square grid is centred in an oblong size: 40 by 24 pixels gives a side of 24 and a shift
    // of 8. Shifting before scaling keeps the offset in pixels.
    p.translate((size.width() - side) / 2, (size.height() - side) / 2);
    p.scale(side / kGrid, side / kGrid);
    drawParsed(p, parsed, color);
    return image;
}

}  // namespace

// The parameter has been moved from by the time known_ is worked out, so the member is parsed
// instead. A size below 1 is raised to 1, as an empty image could not be painted on.
SymbolIcon::SymbolIcon(QString name, QColor color, int pixelSize)
    : name_(std::move(name)), color_(color), pixelSize_(std::max(pixelSize, 1)), known_(parse(name_).known) {
    if (!known_) Logger("Views").error("unknown symbol \"" + name_.toStdString() + "\": drawn as the fallback");
}

QImage SymbolIcon::image() const { return render(parse(name_), color_, QSize(pixelSize_, pixelSize_)); }

QIcon SymbolIcon::icon() const {
    // Disabled states draw faded.
    return DrawnIcon::make(symbolKey(name_, color_), [name = name_, color = color_](QSize pixels, QIcon::Mode mode) {
        QColor c = color;
        // The fade multiplies the colour's own alpha, so an opaque colour drops to 0.4 and a
        // half-transparent one to 0.2.
        if (mode == QIcon::Disabled) c.setAlphaF(c.alphaF() * 0.4f);
        return render(parse(name), c, pixels);
    });
}

// Accepts whatever parse() can resolve, which is more than names() lists: "minus.diamond.fill" is
// known though it is not listed.
bool SymbolIcon::isKnownName(const QString& name) { return parse(name).known; }

// Kept by hand, apart from the glyph table; a new glyph or combination does not appear here by
// itself.
QStringList SymbolIcon::names() {
    return {
        "arrow.counterclockwise", "arrow.down.circle", "arrow.down.circle.fill", "arrow.left.arrow.right",
        "arrow.triangle.branch", "arrow.up", "arrow.up.arrow.down", "books.vertical", "cable.connector.slash",
        "checkmark", "checkmark.circle", "checkmark.circle.fill", "chevron.left", "chevron.right", "circle.fill",
        "clock", "doc", "doc.on.doc", "exclamationmark.circle.fill", "exclamationmark.octagon.fill",
        "exclamationmark.triangle", "exclamationmark.triangle.fill", "folder", "gearshape", "info.circle",
        "keyboard", "lock.fill", "lock.open", "mic.slash", "minus.diamond", "music.note", "pencil",
        "play.circle.fill", "play.fill", "plus", "plus.circle", "plus.square.on.square", "questionmark",
        "slider.horizontal.3", "speaker.slash", "speaker.slash.fill", "speaker.wave.1", "speaker.wave.2",
        "speaker.wave.2.fill", "square.and.arrow.down", "square.and.arrow.down.on.square", "square.and.arrow.up",
        "square.stack.3d.up", "square.stack.3d.up.slash", "stop.circle.fill", "stop.fill", "trash",
        "wand.and.stars", "waveform", "waveform.badge.minus", "waveform.badge.plus", "waveform.circle",
        "waveform.circle.fill", "waveform.path.ecg", "xmark",
    };
}

void SymbolIcon::paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& color) {
    // Fractional sizes are rounded up, so a box 15.2 wide is rendered at 16 and drawn slightly
    // reduced, not enlarged. An empty box draws nothing.
    const QSize size(static_cast<int>(std::ceil(box.width())), static_cast<int>(std::ceil(box.height())));
    if (size.isEmpty()) return;
    const QPixmap pixmap = DrawnIcon::pixmap(symbolKey(name, color), size, QIcon::Normal,
                                             [&](QSize pixels, QIcon::Mode) { return render(parse(name), color, pixels); });
    painter.drawPixmap(box, pixmap, QRectF(0, 0, size.width(), size.height()));
}

}  // namespace veltro
