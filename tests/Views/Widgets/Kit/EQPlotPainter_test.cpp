/*
 * Checks the painting of EQ plots with Qt by rendering into images and reading the pixels back. A
 * small host widget paints the grid, then the filled area and the stroked curve, from outlines
 * converted to painter paths. The tests look at the grid's colour and extent, the placing of
 * labels at different text sizes, the handling of non-finite responses, and whether the curve runs
 * above or below 0 dB where the bands say it should. Appearance and font scale come from ViewTheme
 * and must be set before a grid is built or painted.
 */
#include <QColor>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QRectF>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <variant>
#include <span>
#include <vector>

#include "Models/EQBand.hpp"
#include "Models/FontScale.hpp"
#include "Views/Widgets/Kit/EQPlotPainter.hpp"
#include "Views/Support/ViewHarness.hpp"

namespace veltro::testing {
namespace {

// A host as the EQ plots are: the grid for a given size, then a filled area and a stroked line of
// the summed response, clipped to the plot.
class PlotHost final : public QWidget {
public:
    // The grid size is separate from the widget's own size, so a test can show that the grid keeps
    // to the size it was given.
    PlotHost(EQBands bands, QSizeF gridSize) : bands_(std::move(bands)), gridSize_(gridSize) {}
    void setGridSize(QSizeF size) { gridSize_ = size; }
    void setShowShapes(bool show) { showShapes_ = show; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const Appearance appearance = ViewTheme::appearanceOf(this);
        EQPlotPainter::paintGrid(painter, EQGrid(gridSize_.width(), gridSize_.height()), appearance);
        if (!showShapes_) return;
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The outlines are not clamped to the plot, so a strong boost would otherwise be painted
        // past its edge.
        painter.setClipRect(rect());
        const QColor accent = ViewTheme::color(ColorRole::Accent, appearance);
        QColor fill = accent;
        fill.setAlphaF(0.18f);
        // The shapes take the widget's size, not the grid's. Curve and grid line up only when the
        // two are equal.
        painter.fillPath(EQPlotPainter::path(EQResponseArea(bands_, width(), height()).outline()), fill);
        painter.strokePath(EQPlotPainter::path(EQResponseCurve(bands_, width(), height()).outline()), QPen(accent, 2.0));
    }

private:
    EQBands bands_;
    QSizeF gridSize_;
    bool showShapes_ = true;
};

EQBands speakerBands() {
    return {makeEQBand(EQBandType::HighPass, 35.0f, 0.707f, 0.0f), makeEQBand(EQBandType::LowShelf, 90.0f, 0.7f, 4.0f),
            makeEQBand(EQBandType::Peaking, 420.0f, 2.0f, -6.0f), makeEQBand(EQBandType::Peaking, 2500.0f, 1.2f, 3.0f),
            makeEQBand(EQBandType::HighShelf, 9000.0f, 0.7f, -3.5f)};
}

QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the tests read alpha to tell what was painted.
    image.fill(Qt::transparent);
    // Passing only DrawChildren leaves out the window background, so unpainted pixels stay
    // transparent.
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// The centre of the painted pixels inside `box`.
QPointF inkCentre(const QImage& image, const QRect& box) {
    int n = 0;
    // The bounds start inside out, so the first painted pixel sets all four. Pixels with an alpha
    // of 40 or less are taken as the faint fringe of antialiasing and ignored.
    int left = box.right(), right = box.left(), top = box.bottom(), bottom = box.top();
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (qAlpha(image.pixel(x, y)) > 40) {
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
                ++n;
            }
    // No ink gives a point outside the image, which fails the comparison with a label's centre.
    if (n == 0) return {-1, -1};
    // A pixel covers the span from x to x + 1, hence the added 1: ink in columns 10 to 13 has its
    // centre at 12.0.
    return {(left + right + 1) / 2.0, (top + bottom + 1) / 2.0};
}

class EQPlotPainterTest : public ViewTest {};

TEST_F(EQPlotPainterTest, GridInThePrimaryColourOfTheWidgetsAppearanceOnATransparentGround) {
    for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        SCOPED_TRACE(appearance == Appearance::Dark ? "dark" : "light");
        // At height 301 the 0 dB line (1.5 px over y = 150.5) covers the pixel row 150 whole.
        PlotHost host({}, QSizeF(400, 301));
        host.setShowShapes(false);
        host.resize(400, 301);
        ViewTheme::applyAppearance(&host, appearance);
        // With straight alpha the colour channels are not scaled by the 40 percent opacity, so red
        // can be compared directly.
        const QImage image = render(host).convertToFormat(QImage::Format_ARGB32);
        const QColor expected = ViewTheme::color(ColorRole::Primary, appearance, 0.40);
        const QColor onLine = QColor::fromRgba(image.pixel(200, 150));
        EXPECT_NEAR(onLine.red(), expected.red(), 2);
        EXPECT_NEAR(onLine.alpha(), expected.alpha(), 2);
        EXPECT_EQ(qAlpha(image.pixel(200, 120)), 0) << "between the lines nothing is filled";
        EXPECT_EQ(qAlpha(image.pixel(2, 150)), 0) << "the gain lines start at x = 24";
    }
}

TEST_F(EQPlotPainterTest, GridDrawsAtItsOwnSizeAndCentresItsLabels) {
    // The grid is smaller than the 500 by 400 widget, which leaves empty room on the right and
    // below in which stray ink would show.
    PlotHost host({}, QSizeF(300, 200));
    host.setShowShapes(false);
    host.resize(500, 400);
    const QImage image = render(host);
    for (int y = 0; y < 400; ++y) EXPECT_EQ(qAlpha(image.pixel(400, y)), 0) << "beyond the grid's width, y " << y;
    for (int x = 0; x < 500; ++x) EXPECT_EQ(qAlpha(image.pixel(x, 250)), 0) << "below the grid's height, x " << x;

    // "+24" around (12, 8), "0" around (12, 100), "1k" around (x(1000), 194): ink centred to a pixel.
    const double x1k = 300 * (3.0 - std::log10(20.0)) / 3.0;
    const struct {
        QRect box;
        QPointF centre;
    } labels[] = {
        {QRect(0, 0, 24, 16), QPointF(12, 8)},
        {QRect(0, 92, 24, 16), QPointF(12, 100)},
        {QRect(static_cast<int>(x1k) - 10, 188, 20, 12), QPointF(x1k, 194)},
    };
    // Ink is measured, not the text box, and glyphs do not fill their box evenly. This is why the
    // vertical tolerance is a little wider.
    for (const auto& label : labels) {
        const QPointF ink = inkCentre(image, label.box);
        EXPECT_NEAR(ink.x(), label.centre.x(), 1.0) << label.box.x() << "," << label.box.y();
        EXPECT_NEAR(ink.y(), label.centre.y(), 1.5) << label.box.x() << "," << label.box.y();
    }
}

TEST_F(EQPlotPainterTest, PathKeepsEveryPointOfANonFiniteResponse) {
    const EQBands bands = {makeEQBand(EQBandType::Peaking, 1000.0f, 1.0f, 0.0f)};
    // The width of 40 used below asks for 33 frequencies, so the indices 4, 12 and 25 exist.
    const auto response = [](std::span<const EQBand>, double, const std::vector<float>& freqs) {
        std::vector<float> out(freqs.size(), 3.0f);
        out[4] = std::numeric_limits<float>::quiet_NaN();
        out[12] = -std::numeric_limits<float>::infinity();
        out[25] = std::numeric_limits<float>::infinity();
        return std::optional<std::vector<float>>(out);
    };
    const QPainterPath line = EQPlotPainter::path(EQResponseCurve(bands, 40, 100, 48000, response).outline());
    const QPainterPath area = EQPlotPainter::path(EQResponseArea(bands, 40, 100, 48000, response).outline());
    // One move and 32 lines. A skipped non-finite point would lower the count.
    ASSERT_EQ(line.elementCount(), 33);
    ASSERT_EQ(area.elementCount(), 33 + 2 + 1) << "the curve, two corners and the closing segment";
    for (const QPainterPath* path : {&line, &area}) {
        for (int i = 0; i < path->elementCount(); ++i) {
            const auto e = path->elementAt(i);
            EXPECT_TRUE(std::isfinite(e.x) && std::isfinite(e.y)) << i;
        }
    }
    // NaN is drawn at 0 dB, half of the height of 100, and its x of 5 shows that the point kept
    // its place.
    EXPECT_EQ(line.elementAt(4).y, 50.0);
    EXPECT_EQ(line.elementAt(4).x, 4.0 / 32 * 40);

    // A refused response: the flat line, and an area that covers nothing.
    const auto refusing = [](std::span<const EQBand>, double, const std::vector<float>&) {
        return std::optional<std::vector<float>>();
    };
    const QPainterPath empty = EQPlotPainter::path(EQResponseArea(bands, 40, 100, 48000, refusing).outline());
    // All points lie at half the height, so the closed path has width but no height.
    EXPECT_EQ(empty.boundingRect().height(), 0.0);
    EXPECT_TRUE(EQPlotPainter::path(EQOutline{}).isEmpty());
}

// The labels grow with the text size, and so does the room kept for them: at every text size each
// label's box lies inside the plot, and nothing is drawn beyond its edges.
TEST_F(EQPlotPainterTest, GridLabelsLieInsideThePlotAtEveryTextSize) {
    // The font scale is shared by all widgets. Restoring it in a destructor also works when the
    // test is left early, so later tests do not inherit the large text.
    struct NormalAgain {
        ~NormalAgain() { ViewTheme::setFontScale(FontScale::normal); }
    } normalAgain;
    // Top and bottom are the gain range in decibels. The last plot has an uneven range, with 0 dB
    // away from the middle.
    const struct {
        double width, height;
        int top, bottom;
    } plots[] = {{400, 300, 24, -24}, {600, 150, 24, -24}, {160, 200, 24, -24}, {500, 240, 12, -72}};
    for (const FontScale scale : {FontScale::normal, FontScale::large}) {
        // Set before the grid is built, because the room kept for labels depends on the current
        // text size.
        ViewTheme::setFontScale(scale);
        for (const auto& plot : plots) {
            SCOPED_TRACE(::testing::Message() << rawValue(scale) << " " << plot.width << "x" << plot.height << " "
                                              << plot.top << ".." << plot.bottom);
            const EQGrid grid = EQPlotPainter::grid(plot.width, plot.height, plot.top, plot.bottom);
            const QRectF inside(0.0, 0.0, plot.width, plot.height);
            for (const auto& item : grid.plan()) {
                const auto* label = std::get_if<EQGrid::Label>(&item);
                // The plan mixes labels with other items, and only labels have a text box to
                // check.
                if (label == nullptr) continue;
                const QRectF box = EQPlotPainter::labelBox(*label);
                EXPECT_TRUE(inside.contains(box)) << label->text << " at " << box.x() << "," << box.y() << " "
                                                  << box.width() << "x" << box.height();
            }
            // Drawn with room around the plot: no ink there, beyond the half of a line drawn on an edge.
            constexpr int kMargin = 12;
            QImage image(static_cast<int>(plot.width) + 2 * kMargin, static_cast<int>(plot.height) + 2 * kMargin,
                         QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                // The inner block ends the painter before the pixels are read.
                QPainter painter(&image);
                // Shifts the plot inwards, so anything drawn past its edges lands in the margin
                // instead of being cut off by the image.
                painter.translate(kMargin, kMargin);
                EQPlotPainter::paintGrid(painter, grid, Appearance::Light);
            }
            // Counts ink more than one pixel outside the plot, judged at pixel centres. A 1.5 px
            // line lying on the edge reaches 0.75 px out, so it touches only the first row beyond,
            // whose centre is 0.5 px out.
            int outside = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (!inside.translated(kMargin, kMargin).adjusted(-1, -1, 1, 1).contains(QPointF(x + 0.5, y + 0.5)) &&
                        qAlpha(image.pixel(x, y)) > 0)
                        ++outside;
            EXPECT_EQ(outside, 0);
        }
    }
}

// The middle row of the curve's stroke (pixels of the accent colour) in column `x`; -1 without one.
double strokeRow(const QImage& image, int x, const QColor& accent) {
    int sum = 0, n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QColor c = QColor::fromRgba(image.pixel(x, y));
        // Full opacity separates the stroke from the 18 percent fill in the same colour, and the
        // tolerance of 8 per channel allows for small rounding differences.
        if (c.alpha() == 255 && std::abs(c.red() - accent.red()) <= 8 && std::abs(c.green() - accent.green()) <= 8 &&
            std::abs(c.blue() - accent.blue()) <= 8)
            sum += y, ++n;
    }
    return n == 0 ? -1.0 : static_cast<double>(sum) / n;
}

TEST_F(EQPlotPainterTest, Captures) {
    for (const QSize size : {QSize(600, 300), QSize(600, 150)}) {
        QWidget frame;
        frame.setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(&frame);
        layout->setContentsMargins(8, 8, 8, 8);
        // The layout gives the host to the frame as its parent, so the frame on the stack deletes
        // it.
        auto* host = new PlotHost(speakerBands(), size);
        host->setFixedSize(size);
        layout->addWidget(host);
        capture(&frame, QStringLiteral("EQPlot-%1x%2").arg(size.width()).arg(size.height()));

        // The curve in the accent colour: above the 0 dB line at the shelf's boost (90 Hz) and the
        // presence boost (2.5 kHz), below it at the cut (420 Hz).
        EXPECT_EQ(host->geometry(), QRect(QPoint(8, 8), size));
        for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
            SCOPED_TRACE(appearance == Appearance::Dark ? "dark" : "light");
            ViewTheme::applyAppearance(host, appearance);
            const QImage image = render(*host).convertToFormat(QImage::Format_ARGB32);
            const QColor accent = ViewTheme::color(ColorRole::Accent, appearance);
            const double middle = size.height() / 2.0;
            // The same mapping as the plot's: at a width of 600, 90 Hz falls in column 130, 420 Hz
            // in 264 and 2.5 kHz in 419.
            const auto column = [&](double hz) { return static_cast<int>(size.width() * std::log10(hz / 20.0) / 3.0); };
            const struct {
                double hz;
                bool above;
            } points[] = {{90.0, true}, {420.0, false}, {2500.0, true}};
            for (const auto& point : points) {
                const double row = strokeRow(image, column(point.hz), accent);
                // Must come before the comparisons: the -1 for a missing stroke would otherwise
                // pass as a curve far above the middle.
                ASSERT_GE(row, 0.0) << point.hz << " Hz: no curve";
                // The curve must clear the middle by more than two rows. At a height of 150 one
                // decibel is 3.125 rows, so that is about 0.64 dB.
                EXPECT_EQ(row < middle - 2.0, point.above) << point.hz << " Hz at row " << row;
                EXPECT_EQ(row > middle + 2.0, !point.above) << point.hz << " Hz at row " << row;
            }
        }
    }
}

}  // namespace
}  // namespace veltro::testing
