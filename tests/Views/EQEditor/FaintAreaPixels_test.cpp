#include <gtest/gtest.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Views/EQEditor/Core/EQBandPalette.hpp"
#include "Views/EQEditor/FaintAreaPixels.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Widgets/Kit/Core/EQResponseShapes.hpp"

namespace veltro {
namespace {

using Outline = std::vector<PointF>;

struct Layers {
    std::vector<Outline> outlines;
    std::vector<QColor> colors;

    std::vector<FaintAreaLayer> view() const {
        std::vector<FaintAreaLayer> out;
        for (std::size_t i = 0; i < outlines.size(); ++i) out.push_back({&outlines[i], colors[i]});
        return out;
    }
};

// The painter's own fills of the layers, one by one, without antialiasing.
void fillOneByOne(QPainter& painter, const Layers& layers) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (std::size_t i = 0; i < layers.outlines.size(); ++i) {
        QPainterPath path;
        const Outline& o = layers.outlines[i];
        path.moveTo(o[0].x, o[0].y);
        for (std::size_t k = 1; k < o.size(); ++k) path.lineTo(o[k].x, o[k].y);
        path.closeSubpath();
        painter.fillPath(path, layers.colors[i]);
    }
    painter.restore();
}

// How a painter is set up: device pixels per unit, an offset in units and an optional clip.
struct PainterSetup {
    double scale;
    QPointF offset;
    std::optional<QRectF> clip;
};

QImage paintedBy(QSize size, const PainterSetup& setup, const std::function<void(QPainter&)>& paint) {
    QImage image(size * setup.scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(setup.scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(setup.offset);
    if (setup.clip) painter.setClipRect(*setup.clip);
    paint(painter);
    return image;
}

// The pixels that differ and the first of them.
std::string differences(const QImage& a, const QImage& b) {
    int count = 0;
    std::string first;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (p == q) continue;
            if (count++ == 0) {
                first = " first at (" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(p) +
                        " vs " + std::to_string(q);
            }
        }
    }
    return std::to_string(count) + " pixels differ" + first;
}

// Areas of responses as the EQ graph draws them: noisy, steep, reaching far off the plot.
Layers responseAreas(std::mt19937& random, int count, double width, double height) {
    Layers layers;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int segments = std::max(static_cast<int>(width / 2.0), 32);
    for (int i = 0; i < count; ++i) {
        std::vector<float> db(static_cast<std::size_t>(segments) + 1);
        const float centre = unit(random), reach = 0.02f + 0.3f * unit(random), gain = 40.0f * (unit(random) - 0.5f);
        const int kind = i % 5;
        for (std::size_t k = 0; k < db.size(); ++k) {
            const float at = static_cast<float>(k) / static_cast<float>(segments);
            const float d = (at - centre) / reach;
            float value = gain * std::exp(-d * d);
            if (kind == 1) value = gain / (1.0f + std::exp(d * 8.0f));                 // a shelf
            if (kind == 2 && std::abs(d) < 0.05f) value = -INFINITY;                   // a notch's depth
            if (kind == 3) value = std::abs(d) < 0.5f ? value : -1000.0f;             // a band pass
            if (kind == 4) value += 0.4f * (unit(random) - 0.5f);                     // noise at 0 dB
            db[k] = value;
        }
        layers.outlines.push_back(eqAreaOutline(db, width, height).points);
        QColor color = ViewTheme::color(PlanColor::named(colorForBand(static_cast<std::size_t>(i)), 0.12), Appearance::Dark);
        if (i % 7 == 6) color.setAlphaF(unit(random));
        layers.colors.push_back(color);
    }
    return layers;
}

// Polygons of random points: crossing themselves, with upright, level and repeated edges, and
// corners halfway between the 64ths of a pixel the painter rounds them to.
Layers randomPolygons(std::mt19937& random, int count, double width, double height) {
    Layers layers;
    std::uniform_real_distribution<double> x(-0.2 * width, 1.2 * width), y(-0.2 * height, 1.2 * height);
    std::uniform_int_distribution<int> corners(3, 12), channel(0, 255);
    for (int i = 0; i < count; ++i) {
        Outline o;
        const int n = corners(random);
        for (int k = 0; k < n; ++k) {
            PointF p{x(random), y(random)};
            if (k > 0 && k % 4 == 0) p.x = o.back().x;
            if (k > 0 && k % 5 == 0) p.y = o.back().y;
            if (k % 3 == 0) p = {std::round(p.x * 2.0) / 2.0, std::round(p.y * 2.0) / 2.0};
            // Halfway between two 64ths of a device pixel at 1x.
            if (k % 3 == 1) p = {std::round(p.x * 64.0) / 64.0 + 1.0 / 128.0, std::round(p.y * 64.0) / 64.0 - 1.0 / 128.0};
            o.push_back(p);
        }
        layers.outlines.push_back(o);
        layers.colors.push_back(QColor(channel(random), channel(random), channel(random), channel(random)));
    }
    return layers;
}

// Onto a transparent image the composed layers are the painter's fills to the bit: EQ response
// areas and random polygons, at 1x to 3x, offset so that they run over every side of the image,
// clipped or not, more layers than one group of 64.
TEST(FaintAreaPixels, ComposedLayersAreThePaintersFillsOnATransparentImage) {
    std::mt19937 random(7);
    const QSize size(173, 91);
    const PainterSetup setups[] = {
        {1.0, {0, 0}, std::nullopt},        {2.0, {0, 0}, std::nullopt},
        {3.0, {-7, 5}, std::nullopt},       {2.0, {11, -23}, QRectF(9, 4, 120, 60)},
        {1.0, {-40, -30}, QRectF(-3, 2, 150.5, 70.25)},
    };
    for (int round = 0; round < 6; ++round) {
        for (const auto& setup : setups) {
            const std::vector<std::pair<const char*, Layers>> cases = {
                {"response areas", responseAreas(random, round == 0 ? 70 : 12, 190.0 + 10.0 * round, 80.0)},
                {"random polygons", randomPolygons(random, 9, 173.0, 91.0)},
            };
            for (const auto& [name, layers] : cases) {
                const QImage expected = paintedBy(size, setup, [&](QPainter& p) { fillOneByOne(p, layers); });
                bool composed = false;
                const QImage actual =
                    paintedBy(size, setup, [&](QPainter& p) { composed = paintFaintAreas(p, layers.view()); });
                ASSERT_TRUE(composed);
                EXPECT_EQ(expected, actual) << name << " at " << setup.scale << "x, round " << round << ": "
                                            << differences(expected, actual);
            }
        }
    }
}

// Outlines reaching far beyond the image (the -1000 dB of a response that falls away, on a tall
// plot) still give the painter's fills.
TEST(FaintAreaPixels, OutlinesReachingFarOffTheImageGiveThePaintersFills) {
    std::mt19937 random(5);
    for (const double scale : {1.0, 2.0}) {
        const Layers layers = responseAreas(random, 10, 400.0, 8000.0);
        const PainterSetup setup{scale, {-100.0, -3950.0}, std::nullopt};
        const QImage expected = paintedBy(QSize(200, 100), setup, [&](QPainter& p) { fillOneByOne(p, layers); });
        bool composed = false;
        const QImage actual =
            paintedBy(QSize(200, 100), setup, [&](QPainter& p) { composed = paintFaintAreas(p, layers.view()); });
        ASSERT_TRUE(composed);
        EXPECT_EQ(expected, actual) << scale << "x: " << differences(expected, actual);
    }
}

// One area alone is the painter's fill to the bit on any background: over a picture, at 1x to
// 3x, offset and clipped, and rendered as part of a widget.
TEST(FaintAreaPixels, OneAreaIsThePaintersFillOnAnyBackground) {
    std::mt19937 random(13);
    const QSize size(173, 91);
    const auto background = [&](QPainter& p) {
        p.save();
        p.resetTransform();
        p.setClipping(false);
        QLinearGradient gradient(0, 0, 300, 200);
        gradient.setColorAt(0, QColor(20, 200, 90));
        gradient.setColorAt(1, QColor(240, 30, 120, 160));
        p.fillRect(QRect(0, 0, 600, 300), gradient);
        p.restore();
    };
    const PainterSetup setups[] = {
        {1.0, {0, 0}, std::nullopt},
        {2.0, {11, -23}, QRectF(9, 4, 120, 60)},
        {3.0, {-7, 5}, std::nullopt},
    };
    for (int round = 0; round < 4; ++round) {
        for (const auto& setup : setups) {
            Layers layers = round % 2 == 0 ? responseAreas(random, 1, 190.0, 80.0) : randomPolygons(random, 1, 173.0, 91.0);
            const QImage expected = paintedBy(size, setup, [&](QPainter& p) {
                background(p);
                fillOneByOne(p, layers);
            });
            bool filled = false;
            const QImage actual = paintedBy(size, setup, [&](QPainter& p) {
                background(p);
                filled = fillFaintArea(p, layers.view().front());
            });
            ASSERT_TRUE(filled);
            EXPECT_EQ(expected, actual) << setup.scale << "x, round " << round << ": " << differences(expected, actual);
        }
    }
}

// A widget drawn into part of an image: the painter's engine sees only the widget's part.
class LayerWidget final : public QWidget {
public:
    std::function<void(QPainter&)> draw;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(rect());
        draw(painter);
    }
};

TEST(FaintAreaPixels, AWidgetRenderedIntoPartOfAnImageGetsThePaintersFills) {
    std::mt19937 random(11);
    for (const double scale : {1.0, 2.0}) {
        Layers layers = responseAreas(random, 20, 140.0, 60.0);
        const Layers more = randomPolygons(random, 6, 140.0, 60.0);
        layers.outlines.insert(layers.outlines.end(), more.outlines.begin(), more.outlines.end());
        layers.colors.insert(layers.colors.end(), more.colors.begin(), more.colors.end());
        LayerWidget widget;
        widget.setAttribute(Qt::WA_NoSystemBackground);
        widget.resize(140, 60);
        const auto rendered = [&](const std::function<void(QPainter&)>& draw) {
            widget.draw = draw;
            QImage image(QSize(200, 100) * scale, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            widget.render(&image, QPoint(23, 17), QRegion(), QWidget::DrawChildren);
            return image;
        };
        bool composed = false;
        const QImage expected = rendered([&](QPainter& p) { fillOneByOne(p, layers); });
        const QImage actual = rendered([&](QPainter& p) { composed = paintFaintAreas(p, layers.view()); });
        ASSERT_TRUE(composed);
        EXPECT_EQ(expected, actual) << scale << "x: " << differences(expected, actual);
    }
}

// A painter that does not map onto whole pixels is left to fill the shapes itself.
TEST(FaintAreaPixels, PaintsNothingWhereThePainterIsNotOnWholePixels) {
    std::mt19937 random(3);
    const Layers layers = responseAreas(random, 3, 100.0, 50.0);
    for (const PainterSetup& setup : {PainterSetup{1.5, {0, 0}, std::nullopt}, PainterSetup{1.0, {0.5, 0}, std::nullopt}}) {
        bool composed = true;
        const QImage image =
            paintedBy(QSize(100, 50), setup, [&](QPainter& p) { composed = paintFaintAreas(p, layers.view()); });
        EXPECT_FALSE(composed) << setup.scale;
        QImage blank(image.size(), image.format());
        blank.setDevicePixelRatio(image.devicePixelRatio());
        blank.fill(Qt::transparent);
        EXPECT_EQ(image, blank);
    }
}

}  // namespace
}  // namespace veltro
